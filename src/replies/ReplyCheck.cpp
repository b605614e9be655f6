#include "ReplyCheck.h"

#include "Crc16.h"

#include <algorithm>

namespace t7k5 {

namespace {
constexpr uint8_t WriteSingleRegister = 6;
constexpr uint8_t AddressRegisterHigh = 0x0B;
constexpr uint8_t AddressRegisterLow = 0x00;
constexpr std::size_t EchoCheckedBytes =
    6; // address, function, register, value: the CRC may still be on its way
} // namespace

bool AnswersReadRequest(std::span<const uint8_t> reply, const RequestFrame& sent) {
    // Address, function code and byte count come first; the CRC closes the reply.
    if (reply.size() < 5 || !HasValidCrc(reply))
        return false;
    if (reply[0] != sent[0] || reply[1] != sent[1])
        return false;
    // Two bytes for every register asked for (the count is bytes 4 and 5 of the request).
    const int registersAsked = sent[4] * 256 + sent[5];
    const int byteCount = reply[2];
    if (byteCount != 2 * registersAsked)
        return false;
    return reply.size() == static_cast<std::size_t>(3 + byteCount + 2);
}

bool IsAddressChangeEcho(std::span<const uint8_t> reply, const RequestFrame& sent) {
    const bool sentAddressChange =
        sent[1] == WriteSingleRegister && sent[2] == AddressRegisterHigh && sent[3] == AddressRegisterLow;
    if (!sentAddressChange || reply.size() < EchoCheckedBytes)
        return false;
    return std::equal(sent.begin(), sent.begin() + EchoCheckedBytes, reply.begin());
}

} // namespace t7k5
