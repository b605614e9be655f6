#pragma once

#include <QProcess>
#include <QString>
#include <optional>

namespace t7k5::test {

// pymodbus's Modbus RTU server (pymodbus_rtu_server.py, a slave this project did not write) on one end of a
// socat pair of pseudo-terminals: a virtual null modem without line time. The other end is linked as a
// port map's comN, for a master under test; the server answers at once. Both end with the object.
class PymodbusSlave {
public:
    PymodbusSlave() = default;
    ~PymodbusSlave() { stop(); }
    PymodbusSlave(const PymodbusSlave&) = delete;
    PymodbusSlave& operator=(const PymodbusSlave&) = delete;

    // Why the pair or the server cannot run here (socat, Debian's python3 or its pymodbus missing), or
    // nothing when they can.
    static std::optional<QString> Missing();

    // Makes the pair with its master end linked as portMapDir/comN and starts the server on the other end,
    // at address and baud; heldRow, when given, is a parameter row that echoes a write and keeps its value.
    // Waits until the server says it serves.
    bool start(const QString& portMapDir, int portNumber, int address, int baud,
               std::optional<int> heldRow = std::nullopt);
    void stop();
    // The master end, as its link's path.
    QString master() const { return master_; }
    QString errorText() const { return error_; }

private:
    QProcess socat_;
    QProcess server_;
    QString master_;
    QString error_;
};

} // namespace t7k5::test
