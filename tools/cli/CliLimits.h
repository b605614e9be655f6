/*
 * Holds, as compile-time constants, the bounds, defaults and sensor rates that the command line
 * offers, so that a check and its help text can share a number.
 */
#pragma once

#include <array>

namespace t7k5::cli {

// The ranges the command line checks and its help texts print, in one place.
inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 16;
inline constexpr std::array<int, 4> SensorRates{4800, 9600, 14400, 19200};
inline constexpr int DefaultRate = 9600;
inline constexpr int FirstSensorAddress = 1;
inline constexpr int LastSensorAddress = 247;
inline constexpr int DefaultSensorAddress = 100;
// Follows LastHiddenParameterRow directly: rows 0 to 6 need --all-rows, rows 7 to 24 do not, which
// makes 25 rows together.
inline constexpr int FirstShownParameterRow = 7;
inline constexpr int FirstHiddenParameterRow = 0;
inline constexpr int LastHiddenParameterRow = 6;
inline constexpr int LastParameterRow = 24;
inline constexpr int MinPollIntervalMs = 50;
inline constexpr int MaxPollIntervalMs = 60000;
inline constexpr int MinTimeoutMs = 10;
inline constexpr int MaxTimeoutMs = 60000;
inline constexpr int DefaultTimeoutMs = 500;
inline constexpr int MinRetries = 0;
inline constexpr int MaxRetries = 10;
inline constexpr int DefaultRetries = 2;
inline constexpr int MinExtraGapMs = 0;
inline constexpr int MaxExtraGapMs = 10000;

} // namespace t7k5::cli
