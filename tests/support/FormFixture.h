#pragma once

#include "Controls.h"
#include "Form.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "StatusIndicator.h"
#include "WindowState.h"

#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace t7k5::test {

// The handlers' world without the window's layout: a real control for every name in Controls
// (with the texts the window starts with after start-up), a real serial component on a port map of
// the test's own, recorded message boxes. No handler is bound; tests bind what they exercise.
class FormFixture {
public:
    FormFixture();

    // Links COMn to the peer's pseudo-terminal and opens it at rate through the serial component,
    // as the port selection would (threshold 1, input as bytes, CommOpened true). A device still
    // locked for a moment by another test is tried again a few times.
    bool openPortTo(PtyPeer& peer, int portNumber = 4, int rate = 9600);

    QWidget host;
    Controls controls;
    WindowState state;
    PortMap portMap;
    SerialPort port;
    RecordingMessageBoxes boxes;
    QTemporaryDir settingsDir;
    Form form;

private:
    std::unique_ptr<StatusIndicator> status_;
};

} // namespace t7k5::test
