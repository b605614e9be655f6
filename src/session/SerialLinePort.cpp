/*
 * Sets up a serial line by COM number when the name is one, otherwise by device path, then sets
 * its rate.
 */
#include "SerialLinePort.h"

#include "Limits.h"

namespace t7k5 {

std::optional<int> ComPortNumber(const QString& port) {
    return ComPortNumberOf(port.toStdString());
}

SerialLinePort::SerialLinePort(const QString& port, PortNames names, int rate) : line_(std::move(names)) {
    if (const std::optional<int> number = ComPortNumber(port))
        line_.setPortNumber(*number);
    else
        line_.setDevicePath(port);
    line_.setRate(rate);
}

} // namespace t7k5
