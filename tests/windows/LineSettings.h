#pragma once

#include <QString>

namespace t7k5::test {

// How a serial device is set up, as the terminal itself holds it: what the program under test asked
// its system for when it opened the port.
struct LineSettings {
    bool read = false;
    int baudRate = 0;
    int dataBits = 0;
    bool parity = false;
    int stopBits = 0;
    bool hardwareFlowControl = false;
};

LineSettings LineSettingsOf(const QString& device);

} // namespace t7k5::test
