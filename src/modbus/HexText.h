#pragma once

#include "RequestFrame.h"

#include <cstdint>
#include <span>
#include <string>

namespace t7k5 {

// A byte as exactly two uppercase hexadecimal digits: 0 -> "00", 160 -> "A0".
std::string FormatHex(uint8_t bb);

// The command text of a sent frame: each byte as two digits followed by one space (24 characters).
std::string CommandText(const RequestFrame& frame);

// The dump text of received bytes: each byte as one space followed by two digits (" 02 03 0A").
std::string DumpText(std::span<const uint8_t> bytes);

} // namespace t7k5
