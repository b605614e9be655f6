#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace t7k5 {

// The one reading of a box's text as a number that every check and every conversion uses:
// blanks around it, an optional sign, digits with an optional fraction and exponent; the decimal
// point is '.' whatever the locale. Empty text, hex, inf, nan and trailing junk are not numbers,
// nor is a value that overflows a double.
std::optional<double> ReadNumber(const QString& text);

// Rounds to the nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The text read as a number, rounded down (toward minus infinity), as a byte; fails outside 0..255.
std::optional<uint8_t> RoundedDownByte(const QString& text);

// The text read as a number, rounded to nearest (halves to even), as a byte; fails outside 0..255.
std::optional<uint8_t> NearestByte(const QString& text);

} // namespace t7k5
