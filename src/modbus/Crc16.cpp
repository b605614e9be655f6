#include "Crc16.h"

namespace t7k5 {

CrcBytes Crc16(std::span<const uint8_t> cmdstring, int16_t j) {
    uint16_t reg = 0xFFFF;
    for (int i = 0; i <= j && i < static_cast<int>(cmdstring.size()); ++i) {
        reg ^= cmdstring[static_cast<std::size_t>(i)];
        for (int bit = 0; bit < 8; ++bit) {
            const bool lowest = (reg & 1u) != 0;
            reg = static_cast<uint16_t>((reg >> 1) & 0x7FFF);
            if (lowest)
                reg ^= 0xA001;
        }
    }
    return CrcBytes{static_cast<uint8_t>(reg & 0xFF), static_cast<uint8_t>((reg & 0xFF00) / 256)};
}

bool HasValidCrc(std::span<const uint8_t> message) {
    if (message.size() < 3)
        return false;
    const auto crc = Crc16(message, static_cast<int16_t>(message.size() - 3));
    return message[message.size() - 2] == crc.HiByte && message[message.size() - 1] == crc.LoByte;
}

} // namespace t7k5
