#pragma once

#include "RequestFrame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace t7k5 {

// What a reply is, held against the request that was sent.
enum class ReplyVerdict {
    Right,         // the answer to the request
    NoReply,       // nothing, or not a whole reply, came within the time allowed
    CrcError,      // the CRC does not match the bytes before it
    OtherAddress,  // a whole reply, from another device
    OtherFunction, // a whole reply with another function code
    WrongLength,   // the byte count or the length does not answer the request
    WrongEcho,     // a write's echo that differs from the frame sent
    Exception,     // the sensor refused the request: function | 0x80 and an exception code
};

struct ReplyJudgement {
    ReplyVerdict verdict = ReplyVerdict::NoReply;
    uint8_t exceptionCode = 0; // for Exception: 1 .. 4 (or whatever code the device sent)

    bool right() const { return verdict == ReplyVerdict::Right; }
    friend bool operator==(const ReplyJudgement&, const ReplyJudgement&) = default;
};

// The shape of the reply a request expects.
enum class ReplyShape {
    Registers,    // a read: address, function, byte count, two bytes a register, CRC
    Echo,         // a write: the request itself
    AddressReply, // the address query: FA 25 02 <address> 00, CRC
};
// By the frame's function code: 6 expects its echo, the address query its reply, anything else is read.
ReplyShape ShapeOf(const RequestFrame& sent);

// The length of the right reply: 5 + 2 x the registers asked for, 8 for an echo, 7 for the address reply.
std::size_t ExpectedReplyLength(const RequestFrame& sent);
// The length of a read reply, whatever the function code: 5 + 2 x the registers asked for.
std::size_t ReadReplyLength(const RequestFrame& sent);
// An exception reply: address, function | 0x80, code, CRC.
inline constexpr std::size_t ExceptionReplyLength = 5;
inline constexpr uint8_t ExceptionFlag = 0x80;

// Whether the bytes received so far make a whole reply to judge: the expected length has come, or a
// whole exception reply.
bool IsWholeReply(std::span<const uint8_t> received, const RequestFrame& sent);

// The verdict on a whole reply, by the shape the request expects.
ReplyJudgement JudgeReply(std::span<const uint8_t> reply, const RequestFrame& sent);
// The verdict on a reply read as a read reply, whatever the function code: CRC first, then address,
// function code (or an exception), byte count (2 x the registers asked for) and length.
ReplyJudgement JudgeReadReply(std::span<const uint8_t> reply, const RequestFrame& sent);

// A read reply (function 3 style) is decoded only when it answers the request that was sent:
// CRC right, same address and function code, byte count 2 x the registers asked for, and exactly
// that many bytes.
bool AnswersReadRequest(std::span<const uint8_t> reply, const RequestFrame& sent);

// The sensor's echo of an address change frame: function 6 to register 0x0B00, its first six bytes
// equal to what was sent (the window looks at the echo once six bytes have come, before its CRC).
bool IsAddressChangeEcho(std::span<const uint8_t> reply, const RequestFrame& sent);

// The standard name of a Modbus exception code: 1 "illegal function", 2 "illegal data address",
// 3 "illegal data value", 4 "server device failure"; other codes have none ("").
std::string_view ExceptionName(uint8_t code);

} // namespace t7k5
