#pragma once

#include <QString>

namespace t7k5 {

// Turns the port number of the window (1 for COM1) into the device to open.
// On Windows that is COMn. On POSIX systems it is looked up in the port map: a folder of symbolic
// links com1 .. com16, each pointing at a device (com4 -> /dev/ttyUSB0); a port with no link is
// /dev/ttyS<n-1>.
class PortNames {
public:
    explicit PortNames(QString portMapDir);

    // The port map folder: $T7K5_PORTS_DIR when set, else ports/ in the folder comm.set is kept in
    // (beside the program, or the user's configuration folder: see FindSettingsPlace).
    static QString defaultPortMapDir(const QString& settingsFolder);

    QString deviceFor(int portNumber) const;
    const QString& portMapDir() const { return dir_; }

private:
    QString dir_;
};

} // namespace t7k5
