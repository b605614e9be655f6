#pragma once

#include "RegisterMap.h"

#include <array>

namespace t7k5 {

// The ranges every front end takes its checks and help texts from: the window, t7k5-cli and the gateway.

// Serial ports COM1 .. COM16: the window's port list and the port map's links com1 .. com16.
inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 16;
constexpr bool IsPortNumber(int number) {
    return number >= FirstPortNumber && number <= LastPortNumber;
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

// A poll's interval in milliseconds.
inline constexpr int MinPollIntervalMs = 50;
inline constexpr int MaxPollIntervalMs = 60000;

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
