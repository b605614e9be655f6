#pragma once

#include "Line.h"
#include "PortNames.h"
#include "SerialLine.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace t7k5 {

class TcpLine;

// The line behind the window's COMn: the serial device the port map links it to, or the network line an
// entry of the port map names instead (com9 -> tcp://HOST[:PORT], Modbus TCP to a gateway; com9 ->
// rtu+tcp://HOST:PORT, RTU frames to an Ethernet-to-RS-485 converter). To the serial component and to a
// traffic log it is one line whichever carries it, and a network line behaves as a serial port does:
// - it opens at once and connects in the background, since the window's thread never waits; the frame
//   written while it connects goes out once it is connected (only the last one: the window attends to
//   the reply of its last request alone);
// - a connection that cannot be made, or that ends, is a port that vanished: closed without a word,
//   found closed by the next request;
// - an entry that is no network line's name (tcp://, rtu+tcp://) is a port that cannot be opened.
class ComLine : public Line {
    Q_OBJECT
public:
    explicit ComLine(PortNames names, QObject* parent = nullptr);
    ~ComLine() override;

    // As SerialLine's: taken at the next open. A device path may name a network line too.
    void setPortNumber(int number);
    void setDevicePath(const QString& device);
    // What the next open opens: the device, or the network line's name.
    QString deviceName() const;

    // The serial line's rate, or for RTU over TCP the rate of the converter's line, for its silence.
    bool setRate(int rate);
    // The rate the open line runs at: read back from a serial device; a network line's is the one set.
    // 0 while closed.
    int deviceRate() const;

    bool open();
    void close();
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    int silenceBaud() const override;

    void readWaiting();
    void discardOutput();

    QString lastError() const;
    OpenFailure openFailure() const;
    // Whether the port opened last is a network line.
    bool isNetwork() const { return network_ != nullptr; }

Q_SIGNALS:
    // A serial device's line error, reported before the bytes that came with it.
    void lineError(t7k5::LineError error);

private:
    // The network line the next open opens, as the port map entry or the device path names it; empty
    // for a serial device.
    QString networkName() const;
    bool openNetwork(const QString& name);
    void dropNetwork();
    void connectedNow();

    PortNames names_;
    int portNumber_ = 1;
    QString devicePath_;
    SerialLine serial_;
    TcpLine* network_ = nullptr; // a child, while the port opened last is a network line
    QString networkName_;        // its name, as the user wrote it
    std::optional<QByteArray> held_;
    QString networkError_; // why the last network line could not be opened
};

} // namespace t7k5
