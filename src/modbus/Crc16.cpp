/*
 * Shifts each byte through a 16-bit register, lowest bit first; HasValidCrc repeats that over all
 * but the last two bytes and compares the result with them.
 */
#include "Crc16.h"

namespace t7k5 {

CrcBytes Crc16(std::span<const uint8_t> bytes) {
    uint16_t reg = 0xFFFF;
    for (const uint8_t byte : bytes) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool lowest = (reg & 1u) != 0;
            reg = static_cast<uint16_t>((reg >> 1) & 0x7FFF);
            if (lowest)
                reg ^= 0xA001;
        }
    }
    return CrcBytes{static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>(reg >> 8)};
}

bool HasValidCrc(std::span<const uint8_t> message) {
    // Leaves at least one byte to check and keeps size() - 2 from wrapping.
    if (message.size() < 3)
        return false;
    const auto crc = Crc16(message.first(message.size() - 2));
    return message[message.size() - 2] == crc.low && message[message.size() - 1] == crc.high;
}

} // namespace t7k5
