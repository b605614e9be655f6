#pragma once

#include "NumberText.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace t7k5 {

// A box's text read as a number, by the one reading of typed numbers (ParseNumber): a character
// outside ASCII (a full-width digit, a non-breaking space) is never part of a number.
std::optional<double> ReadNumber(const QString& text);

// The text read as a number, rounded down (toward minus infinity), as a byte; fails outside 0..255.
std::optional<uint8_t> RoundedDownByte(const QString& text);

// The text read as a number, rounded to nearest (halves to even), as a byte; fails outside 0..255.
std::optional<uint8_t> NearestByte(const QString& text);

} // namespace t7k5
