#include "RequestFrame.h"

namespace t7k5 {

CrcBytes CompleteFrame(RequestFrame& frame) {
    const CrcBytes crc = Crc16(frame, 5);
    frame[6] = crc.HiByte;
    frame[7] = crc.LoByte;
    return crc;
}

} // namespace t7k5
