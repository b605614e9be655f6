#pragma once

#include "TcpLine.h"

namespace t7k5 {

// RTU frames, CRC and all, over a TCP socket, as the Ethernet-to-RS-485 converters carry them: the bytes
// go out and come back unchanged. The converter puts them on a serial line whose rate the user gives,
// and the silence rule is kept at that rate.
class RtuOverTcpLine : public TcpLine {
    Q_OBJECT
public:
    RtuOverTcpLine(QString host, quint16 port, int farBaud, QObject* parent = nullptr)
        : TcpLine(std::move(host), port, parent), farBaud_(farBaud) {}

    void write(const QByteArray& frame) override;
    int silenceBaud() const override { return farBaud_; }
    void setFarBaud(int baud) { farBaud_ = baud; }

protected:
    void received(const QByteArray& bytes, qint64 monotonicNs) override;

private:
    int farBaud_;
};

} // namespace t7k5
