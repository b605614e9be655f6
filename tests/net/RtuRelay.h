#pragma once

#include <QProcess>
#include <QString>

namespace t7k5::test {

// rtu_tcp_relay.py as a process: an RTU-over-TCP converter on 127.0.0.1 in front of a serial device
// (the simulated sensor's pseudo-terminal), on a free port of its own choosing.
class RtuRelay {
public:
    ~RtuRelay() { stop(); }
    // Starts it in front of device and waits for its port.
    bool start(const QString& device);
    void stop();
    quint16 port() const { return port_; }
    QString errorText() const;

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace t7k5::test
