#include "SerialLinePort.h"

#include "Limits.h"

namespace t7k5 {

std::optional<int> ComPortNumber(const QString& port) {
    if (!port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || port.size() < 4)
        return std::nullopt;
    const QString digits = port.mid(3);
    for (const QChar c : digits)
        if (!c.isDigit())
            return std::nullopt;
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok || !IsPortNumber(number))
        return std::nullopt;
    return number;
}

SerialLinePort::SerialLinePort(const QString& port, PortNames names, int rate) : line_(std::move(names)) {
    if (const std::optional<int> number = ComPortNumber(port))
        line_.setPortNumber(*number);
    else
        line_.setDevicePath(port);
    line_.setRate(rate);
}

} // namespace t7k5
