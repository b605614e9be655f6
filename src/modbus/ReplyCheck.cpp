/*
 * Holds the bytes of a reply against the request that was sent and says whether they answer it.
 * The request alone sets the reply's shape, and that shape picks both the length to wait for and
 * the judge to run. While bytes are still coming in, IsWholeReply tells whether there is enough to
 * judge; JudgeReply then gives the verdict. Nothing is kept between calls, so a reply must be
 * passed with the same frame that went out. The judges check the CRC before the fields, so a
 * verdict about the address, function or length rests on undamaged bytes.
 */
#include "ReplyCheck.h"

#include "Crc16.h"
#include "RegisterMap.h"
#include "RequestFrames.h"

#include <algorithm>
#include <optional>

namespace t7k5 {

namespace {

constexpr std::size_t ReadReplyHead = 3; // address, function, byte count
constexpr std::size_t CrcLength = 2;
constexpr std::size_t EchoLength = 8;
constexpr std::size_t AddressReplyLength = 7;
// Address, function, register, value: what the window compares of an address change's echo.
constexpr std::size_t EchoCheckedBytes = 6;

// An exception carries the sent function code with bit 0x80 set: 0x03 is refused as 0x83. The two
// codes must also differ, because a sent code that already has that bit is unchanged by the OR,
// and its ordinary reply would pass for an exception.
bool IsExceptionTo(std::span<const uint8_t> reply, const RequestFrame& sent) {
    return reply.size() >= 2 && reply[1] != sent[1] && reply[1] == (sent[1] | ExceptionFlag);
}

ReplyJudgement Verdict(ReplyVerdict verdict) {
    return {verdict, 0};
}

// Address and function code, or the exception that stands in their place; CRC checked before.
std::optional<ReplyJudgement> JudgeHead(std::span<const uint8_t> reply, const RequestFrame& sent) {
    // Bytes 0 to 2 are read here without a size check; JudgeAnyReply has already turned away
    // anything under five bytes.
    if (reply[0] != sent[0])
        return Verdict(ReplyVerdict::OtherAddress);
    if (IsExceptionTo(reply, sent)) {
        if (reply.size() != ExceptionReplyLength)
            return Verdict(ReplyVerdict::WrongLength);
        return ReplyJudgement{ReplyVerdict::Exception, reply[2]};
    }
    if (reply[1] != sent[1])
        return Verdict(ReplyVerdict::OtherFunction);
    // Empty means no objection so far: the caller still has to check the length and content for
    // its own shape.
    return std::nullopt;
}

// What every reply goes through first: long enough for its head, its CRC right, from the device asked and
// with the function asked (or an exception in its place). Nothing when it passes.
std::optional<ReplyJudgement> JudgeAnyReply(std::span<const uint8_t> reply, const RequestFrame& sent) {
    // Five bytes is the shortest complete reply, an exception, so the same constant serves as the
    // minimum for every shape.
    if (reply.size() < ExceptionReplyLength)
        return Verdict(ReplyVerdict::WrongLength);
    if (!HasValidCrc(reply))
        return Verdict(ReplyVerdict::CrcError);
    return JudgeHead(reply, sent);
}

ReplyJudgement JudgeEcho(std::span<const uint8_t> reply, const RequestFrame& sent) {
    if (const auto judged = JudgeAnyReply(reply, sent))
        return *judged;
    // The size has to be settled before the comparison below, which reads as many bytes from the
    // reply as the sent frame has.
    if (reply.size() != EchoLength)
        return Verdict(ReplyVerdict::WrongLength);
    if (!std::equal(sent.begin(), sent.end(), reply.begin()))
        return Verdict(ReplyVerdict::WrongEcho);
    return Verdict(ReplyVerdict::Right);
}

ReplyJudgement JudgeAddressReply(std::span<const uint8_t> reply, const RequestFrame& sent) {
    if (const auto judged = JudgeAnyReply(reply, sent))
        return *judged;
    // FA 25 02 <address> 00: the query's register high byte comes back in byte 2.
    if (reply.size() != AddressReplyLength || reply[2] != sent[2])
        return Verdict(ReplyVerdict::WrongLength);
    return Verdict(ReplyVerdict::Right);
}

} // namespace

ReplyShape ShapeOf(const RequestFrame& sent) {
    // The whole frame is compared, so a request that shares the query's function code but differs
    // in any other byte is still taken as a read.
    if (IsAddressQuery(sent))
        return ReplyShape::AddressReply;
    if (sent[1] == WriteSingleRegister)
        return ReplyShape::Echo;
    return ReplyShape::Registers;
}

std::size_t ReadReplyLength(const RequestFrame& sent) {
    // A request for 5 registers gives 3 + 10 + 2 = 15 bytes. The count is widened before doubling
    // so that large counts keep their full value.
    return ReadReplyHead + 2 * std::size_t{FrameCountOrValue(sent)} + CrcLength;
}

std::size_t ExpectedReplyLength(const RequestFrame& sent) {
    switch (ShapeOf(sent)) {
    case ReplyShape::Echo:
        return EchoLength;
    case ReplyShape::AddressReply:
        return AddressReplyLength;
    case ReplyShape::Registers:
        break;
    }
    return ReadReplyLength(sent);
}

bool IsWholeReply(std::span<const uint8_t> received, const RequestFrame& sent) {
    // Extra bytes also end the wait; the judges compare lengths exactly and report the surplus as
    // WrongLength.
    if (received.size() >= ExpectedReplyLength(sent))
        return true;
    // A refusal is usually shorter than the reply awaited and would never reach its length. The
    // CRC is checked as well, so that five bytes of something still arriving are not taken for a
    // finished exception.
    return received.size() == ExceptionReplyLength && IsExceptionTo(received, sent) && HasValidCrc(received);
}

ReplyJudgement JudgeReadReply(std::span<const uint8_t> reply, const RequestFrame& sent) {
    if (const auto judged = JudgeAnyReply(reply, sent))
        return *judged;
    // Two bytes for every register asked for.
    const std::size_t byteCount = reply[2];
    // The byte count must agree with the request and also with what was received. It is a single
    // byte, so a request for more than 127 registers cannot be matched and ends as WrongLength.
    if (byteCount != 2 * std::size_t{FrameCountOrValue(sent)} ||
        reply.size() != ReadReplyHead + byteCount + CrcLength)
        return Verdict(ReplyVerdict::WrongLength);
    return Verdict(ReplyVerdict::Right);
}

ReplyJudgement JudgeReply(std::span<const uint8_t> reply, const RequestFrame& sent) {
    // Only an empty reply is NoReply at this point; one to four bytes go on to the judges and come
    // out as WrongLength.
    if (reply.empty())
        return Verdict(ReplyVerdict::NoReply);
    switch (ShapeOf(sent)) {
    case ReplyShape::Echo:
        return JudgeEcho(reply, sent);
    case ReplyShape::AddressReply:
        return JudgeAddressReply(reply, sent);
    case ReplyShape::Registers:
        break;
    }
    return JudgeReadReply(reply, sent);
}

bool AnswersReadRequest(std::span<const uint8_t> reply, const RequestFrame& sent) {
    // An exception reply gives false too, even though it is a proper response from the device.
    return JudgeReadReply(reply, sent).right();
}

bool IsAddressChangeEcho(std::span<const uint8_t> reply, const RequestFrame& sent) {
    if (!IsAddressChange(sent) || reply.size() < EchoCheckedBytes)
        return false;
    // Both ranges hold six bytes here: the frame is fixed at eight, and the reply's size was
    // checked above.
    return std::equal(sent.begin(), sent.begin() + EchoCheckedBytes, reply.begin());
}

std::string_view ExceptionName(uint8_t code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "server device failure";
    default:
        return "";
    }
}

} // namespace t7k5
