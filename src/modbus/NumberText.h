#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace t7k5 {

// The one reading of a typed number that every check and every conversion uses, in the window's boxes
// and on the command line: blanks (spaces, tabs) around it, an optional sign, ASCII digits with an
// optional fraction and exponent; the decimal point is '.' whatever the locale. Empty text, hex, inf,
// nan, any byte outside ASCII and trailing junk are not numbers, nor is a value that overflows a double;
// one that underflows reads as 0.
std::optional<double> ParseNumber(std::string_view text);

// Rounds to the nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// A number rounded down (toward minus infinity) as a byte; nothing outside 0..255.
std::optional<uint8_t> RoundedDownByteOf(double value);
// A number rounded to nearest (halves to even) as a byte; nothing outside 0..255.
std::optional<uint8_t> NearestByteOf(double value);

// The register value a parameter write sends for a number: held in single precision, -65535 .. 65535,
// a negative value plus 65536 (its two's complement), rounded halves to even; a value between -0.5 and 0
// goes out as 0. Nothing outside that range.
std::optional<uint16_t> ParameterRegisterValue(double number);

} // namespace t7k5
