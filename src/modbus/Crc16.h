#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace t7k5 {

// A CRC's two bytes as they go on the line: the low-order byte first, then the high-order byte.
struct CrcBytes {
    uint8_t low = 0;
    uint8_t high = 0;
};

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR), bit by bit, over every
// byte of bytes.
CrcBytes Crc16(std::span<const uint8_t> bytes);

// True when the last two bytes of a received message are the CRC of the bytes before them.
bool HasValidCrc(std::span<const uint8_t> message);

} // namespace t7k5
