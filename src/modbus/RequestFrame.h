#pragma once

#include "Crc16.h"

#include <array>
#include <cstdint>

namespace t7k5 {

// One 8-byte Modbus RTU request: address, function, register hi/lo, count or value hi/lo,
// CRC low-order byte, CRC high-order byte.
using RequestFrame = std::array<uint8_t, 8>;

// Computes the CRC over bytes 0..5 and puts its low byte into byte 6 and its high byte into byte 7.
// Returns the CRC bytes.
CrcBytes CompleteFrame(RequestFrame& frame);

} // namespace t7k5
