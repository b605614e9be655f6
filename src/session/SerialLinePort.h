#pragma once

#include "SensorClient.h"
#include "SerialLine.h"

#include <QString>
#include <optional>

namespace t7k5 {

// The port number of "COM4" (any case) when it is one of the ports COM1 .. COM16; nothing for anything
// else, which is a device path.
std::optional<int> ComPortNumber(const QString& port);

// A serial line as the sensor client's port: COMn through the port map, or a device path as typed.
class SerialLinePort : public LinePort {
public:
    SerialLinePort(const QString& port, PortNames names, int rate = DefaultRate);

    Line& line() override { return line_; }
    bool open() override { return line_.open(); }
    void close() override { line_.close(); }
    bool setRate(int rate) override { return line_.setRate(rate); }
    int rate() const override { return line_.rate(); }
    QString deviceName() const override { return line_.deviceName(); }
    QString lastError() const override { return line_.lastError(); }

    SerialLine& serialLine() { return line_; }

private:
    SerialLine line_;
};

} // namespace t7k5
