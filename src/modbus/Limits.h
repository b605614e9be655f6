#pragma once

#include "RegisterMap.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace t7k5 {

// The ranges every front end takes its checks and help texts from: the window, t7k5-cli and the gateway.

// Serial ports COM1 .. COM16: the window's port list and the port map's links com1 .. com16.
inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 16;
constexpr bool IsPortNumber(int number) {
    return number >= FirstPortNumber && number <= LastPortNumber;
}
// Whether text is "COM" (any case) and digits, whatever the number: a port name, not a device path.
constexpr bool IsComPortName(std::string_view text) {
    if (text.size() < 4 || (text[0] | 0x20) != 'c' || (text[1] | 0x20) != 'o' || (text[2] | 0x20) != 'm')
        return false;
    for (std::size_t k = 3; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    return true;
}
// The number of a port name COM1 .. COM16; nothing for another name or a number outside.
constexpr std::optional<int> ComPortNumberOf(std::string_view text) {
    if (!IsComPortName(text) || text.size() > 6)
        return std::nullopt;
    int number = 0;
    for (std::size_t k = 3; k < text.size(); ++k)
        number = number * 10 + (text[k] - '0');
    return IsPortNumber(number) ? std::optional<int>(number) : std::nullopt;
}

// The rates the sensor speaks, as the window's rate list offers them.
inline constexpr std::array<int, 4> SensorRates{4800, 9600, 14400, 19200};
inline constexpr int DefaultRate = 9600;
constexpr bool IsSensorRate(int rate) {
    for (const int r : SensorRates)
        if (r == rate)
            return true;
    return false;
}

// Bus addresses a sensor can have (and be given): 1 .. 247. 0 is broadcast, 250 the address query's.
inline constexpr int FirstSensorAddress = 1;
inline constexpr int LastSensorAddress = 247;
inline constexpr int DefaultSensorAddress = 100;
constexpr bool IsSensorAddress(int address) {
    return address >= FirstSensorAddress && address <= LastSensorAddress;
}

// Parameter rows: 7 .. 24 are the rows the window shows; 0 .. 6 (the carbon-dioxide group) only on ask.
inline constexpr int FirstShownParameterRow = FirstVisibleParameterRow;
inline constexpr int FirstHiddenParameterRow = 0;
inline constexpr int LastHiddenParameterRow = FirstVisibleParameterRow - 1;
inline constexpr int LastParameterRow = ParameterRowCount - 1;

// A poll's interval in milliseconds; the gateway, which may poll a sensor a few times a day, up to a day.
inline constexpr int MinPollIntervalMs = 50;
inline constexpr int MaxPollIntervalMs = 60000;
inline constexpr int MaxGatewayPollIntervalMs = 24 * 3600 * 1000;

// How long a reply may take, and how often a request is tried again.
inline constexpr int MinTimeoutMs = 10;
inline constexpr int MaxTimeoutMs = 60000;
inline constexpr int DefaultTimeoutMs = 500;
inline constexpr int MinRetries = 0;
inline constexpr int MaxRetries = 10;
inline constexpr int DefaultRetries = 2;

// Extra silence before every frame, added to the bus's 3.5 characters.
inline constexpr int MinExtraGapMs = 0;
inline constexpr int MaxExtraGapMs = 10000;

} // namespace t7k5
