/*
 * Assembles replies from the device's side: each builder lays out the body and leaves the checksum
 * to WithCrc, while RefreshCrc renews it after a finished reply has been altered.
 */
#include "ReplyFrames.h"

#include "Crc16.h"
#include "ReplyCheck.h"
#include "RequestFrames.h"

namespace t7k5 {

ReplyBytes WithCrc(ReplyBytes body) {
    // An empty body stays empty instead of becoming a frame made of a CRC alone.
    if (body.empty())
        return body;
    const CrcBytes crc = Crc16(body);
    body.push_back(crc.low);
    body.push_back(crc.high);
    return body;
}

void RefreshCrc(ReplyBytes& reply) {
    // At least one byte must precede the CRC; with fewer than two bytes the unsigned subtraction
    // below would wrap.
    if (reply.size() < 3)
        return;
    const CrcBytes crc = Crc16(std::span<const uint8_t>(reply).first(reply.size() - 2));
    reply[reply.size() - 2] = crc.low;
    reply[reply.size() - 1] = crc.high;
}

ReplyBytes RegistersReply(uint8_t address, uint8_t function, std::span<const uint16_t> registers) {
    // The byte count has one byte to fit in, so the caller may pass at most 127 registers (254
    // bytes).
    ReplyBytes body{address, function, static_cast<uint8_t>(2 * registers.size())};
    for (const uint16_t v : registers) {
        body.push_back(static_cast<uint8_t>(v >> 8));
        body.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return WithCrc(std::move(body));
}

ReplyBytes AddressQueryReply(uint8_t address) {
    const RequestFrame query = AddressQueryFrame();
    return WithCrc({query[0], query[1], query[2], address, 0x00});
}

ReplyBytes ExceptionReply(uint8_t address, uint8_t function, uint8_t code) {
    return WithCrc({address, static_cast<uint8_t>(function | ExceptionFlag), code});
}

} // namespace t7k5
