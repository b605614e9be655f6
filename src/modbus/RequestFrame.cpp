/*
 * Finishes a request in place, so its first six bytes must be set beforehand.
 */
#include "RequestFrame.h"

namespace t7k5 {

CrcBytes CompleteFrame(RequestFrame& frame) {
    const CrcBytes crc = Crc16(std::span<const uint8_t>(frame).first(6));
    frame[6] = crc.low;
    frame[7] = crc.high;
    return crc;
}

} // namespace t7k5
