#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace t7k5 {

// The two CRC bytes as the window state names them: HiByte is the low-order byte of the CRC
// (it goes on the line first), LoByte the high-order byte.
struct CrcBytes {
    uint8_t HiByte = 0;
    uint8_t LoByte = 0;
};

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR), bit by bit,
// over cmdstring[0] .. cmdstring[j]. j must be less than cmdstring.size().
CrcBytes Crc16(std::span<const uint8_t> cmdstring, int16_t j);

// True when the last two bytes of a received message are the CRC of the bytes before them.
bool HasValidCrc(std::span<const uint8_t> message);

} // namespace t7k5
