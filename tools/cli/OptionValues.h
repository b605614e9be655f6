#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace t7k5::cli {

// The values the command line takes, each read with the one number grammar of the protocol library.
// Every reader gives the value, or nothing when the text is not one (the caller words the message).

// A whole number from low to high: "7", "+7", "7.0" and "7e0" are 7; "7.5", "0x7" and "" are not.
std::optional<int> WholeIn(const QString& text, int low, int high);
std::optional<long long> WholeIn(const QString& text, long long low, long long high);

// A list of whole numbers and ranges from low to high, none twice: "1,2,5", "1-10,100".
std::optional<std::vector<int>> WholeList(const QString& text, int low, int high);

// A Modbus address, 1..247.
std::optional<int> AddressValue(const QString& text);
// One of the four baud rates the sensor runs at.
std::optional<int> BaudValue(const QString& text);
inline const std::vector<int> SensorBauds{4800, 9600, 14400, 19200};
// COM1 .. COM16 (any case): the port number.
std::optional<int> ComPortNumber(const QString& text);

} // namespace t7k5::cli
