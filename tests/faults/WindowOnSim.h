#pragma once

// The real window, as the program builds it, on a port map of its own whose COM4 is the simulated
// sensor started with the fault switches a test asks for.

#include "MainWindow.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "SimProcess.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace t7k5::faults {

struct WindowOnSim {
    QTemporaryDir dir;
    test::SimProcess sim;
    test::RecordingMessageBoxes boxes;
    std::unique_ptr<MainWindow> window;
    int com = 4; // the port the sensor is linked as and the window opens

    QString settingsPath() const { return dir.filePath(QStringLiteral("comm.set")); }

    // Starts the sensor at baud with options, then the window with comm.set "<com>,<baud>", which
    // opens that port at start-up. False when either could not be had.
    bool start(const QStringList& simOptions, int baud = 19200) {
        if (!dir.isValid())
            return false;
        QFile settings(settingsPath());
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        settings.write(QByteArray::number(com) + ',' + QByteArray::number(baud) + "\r\n");
        settings.close();
        if (!sim.start(QStringList{QStringLiteral("--ports"), dir.path(), QStringLiteral("--com"),
                                   QString::number(com), QStringLiteral("--baud"), QString::number(baud)} +
                       simOptions))
            return false;
        window = std::make_unique<MainWindow>(WindowConfig{settingsPath(), dir.path()}, &boxes);
        window->load();
        window->show();
        return window->serialPort().PortOpen();
    }

    void stop() {
        window.reset();
        sim.stop();
    }

    Controls& c() { return window->controls(); }
    WindowState& state() { return window->state(); }
    Form& form() { return window->form(); }
};

} // namespace t7k5::faults
