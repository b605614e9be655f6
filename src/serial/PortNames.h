#pragma once

#include <QString>

namespace t7k5 {

// Turns the port number of the window (1 for COM1) into the device to open.
// On Windows that is COMn. On POSIX systems it is looked up in the port map: a folder of symbolic
// links com1 .. com16, each pointing at a device (com4 -> /dev/ttyUSB0); a port with no link is
// /dev/ttyS<n-1>. A link may instead hold a network line's name as its target text
// (com9 -> tcp://192.0.2.7:502): such a link names no file and is never followed.
class PortNames {
public:
    explicit PortNames(QString portMapDir);

    // The port map folder: $T7K5_PORTS_DIR when set, else ports/ in the folder comm.set is kept in
    // (beside the program, or the user's configuration folder: see FindSettingsPlace).
    static QString defaultPortMapDir(const QString& settingsFolder);

    // For a link that names a network line: that name, as the device it cannot open.
    QString deviceFor(int portNumber) const;
    // The network line the link comN names ("tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT": any target of
    // the form scheme://...), as it was written; empty for a port whose link names a device, or that
    // has none.
    QString networkLineFor(int portNumber) const;
    const QString& portMapDir() const { return dir_; }

private:
    QString dir_;
};

} // namespace t7k5
