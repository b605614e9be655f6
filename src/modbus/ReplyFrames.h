#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace t7k5 {

using ReplyBytes = std::vector<uint8_t>;

// The Modbus exception codes the sensor answers with.
enum ExceptionCode : uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    DeviceFailure = 0x04,
};

// The replies a sensor sends, complete with their CRC (low-order byte first). The simulated sensor
// answers with these, and the tests build their scripted replies from them.

// The bytes followed by their CRC-16.
ReplyBytes WithCrc(ReplyBytes body);
// Recomputes the last two bytes of a reply from the bytes before them.
void RefreshCrc(ReplyBytes& reply);
// A read reply: address, function, byte count, the registers high byte first, CRC.
ReplyBytes RegistersReply(uint8_t address, uint8_t function, std::span<const uint16_t> registers);
// The reply to the address query: FA 25 02 <address> 00, CRC.
ReplyBytes AddressQueryReply(uint8_t address);
// address, function | 0x80, code, CRC.
ReplyBytes ExceptionReply(uint8_t address, uint8_t function, uint8_t code);

} // namespace t7k5
