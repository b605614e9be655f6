#pragma once

#include "NetPort.h"
#include "SensorClient.h"
#include "TcpLine.h"

#include <memory>

namespace t7k5 {

// A line over the network as the sensor client's port: Modbus TCP to a device or gateway, or RTU
// frames over TCP to an Ethernet-to-RS-485 converter, whose silence is kept at the far serial line's
// rate. Opening connects, waiting at most the connect time-out (a program whose thread may wait).
class NetLinePort : public LinePort {
public:
    static constexpr int ConnectTimeoutMs = 5000;

    NetLinePort(const NetPort& port, int rate);

    Line& line() override { return *line_; }
    bool open() override { return line_->open(ConnectTimeoutMs); }
    void close() override { line_->close(); }
    // The rate of the serial line behind an RTU-over-TCP converter, for its silence; Modbus TCP has none,
    // and takes any.
    bool setRate(int rate) override;
    int rate() const override { return rate_; }
    QString deviceName() const override { return port_.text(); }
    QString lastError() const override { return line_->lastError(); }

private:
    NetPort port_;
    int rate_;
    std::unique_ptr<TcpLine> line_;
};

} // namespace t7k5
