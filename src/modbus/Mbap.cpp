/*
 * Converts between Modbus TCP frames and serial RTU frames, and between TCP frames and their
 * bytes. DecodeMbap keeps nothing between calls: dropping the consumed bytes after a frame, or
 * calling again with more after NeedMore, is left to the caller. RtuToMbap checks and strips the
 * CRC, which MbapToRtu computes anew.
 */
#include "Mbap.h"

#include "Crc16.h"
#include "ReplyCheck.h"

#include <algorithm>

namespace t7k5 {

namespace {

// High byte first; the caller must already know that at + 1 lies inside bytes.
uint16_t Word(std::span<const uint8_t> bytes, std::size_t at) {
    return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

constexpr std::size_t CrcSize = 2;
constexpr std::size_t RequestPduSize = 5; // function code, register hi/lo, count or value hi/lo

} // namespace

std::vector<uint8_t> EncodeMbap(const MbapFrame& frame) {
    if (frame.pdu.empty() || frame.pdu.size() > MaxPduSize)
        return {};
    std::vector<uint8_t> out;
    out.reserve(MbapHeaderSize + frame.pdu.size());
    PutWord(out, frame.transactionId);
    PutWord(out, ModbusProtocolId);
    PutWord(out, static_cast<uint16_t>(1 + frame.pdu.size()));
    out.push_back(frame.unitId);
    out.insert(out.end(), frame.pdu.begin(), frame.pdu.end());
    return out;
}

MbapDecoded DecodeMbap(std::span<const uint8_t> bytes) {
    MbapDecoded result;
    // Four bytes already hold the protocol id, so a foreign stream is turned away before its
    // length field arrives.
    if (bytes.size() >= 4 && Word(bytes, 2) != ModbusProtocolId) {
        result.status = MbapStatus::WrongProtocol;
        return result;
    }
    if (bytes.size() < 6)
        return result;
    const uint16_t length = Word(bytes, 4);
    if (length < MinMbapLength || length > MaxMbapLength) {
        result.status = MbapStatus::WrongLength;
        return result;
    }
    // The length counts the unit id, which the 7 header bytes include too, hence the - 1: a length
    // of 6 makes 7 - 1 + 6 = 12 bytes.
    const std::size_t whole = MbapHeaderSize - 1 + length;
    if (bytes.size() < whole)
        return result;
    result.status = MbapStatus::Frame;
    result.consumed = whole;
    result.frame.transactionId = Word(bytes, 0);
    result.frame.unitId = bytes[6];
    result.frame.pdu.assign(bytes.begin() + MbapHeaderSize,
                            bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    return result;
}

std::vector<uint8_t> ExceptionPdu(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | ExceptionFlag), code};
}

std::optional<MbapFrame> RtuToMbap(std::span<const uint8_t> rtu, uint16_t transactionId) {
    // The lower bound of 4 bytes is tested first so that the subtraction after it cannot wrap; the
    // longest frame taken is 256 bytes.
    if (rtu.size() < 1 + 1 + CrcSize || rtu.size() - 1 - CrcSize > MaxPduSize || !HasValidCrc(rtu))
        return std::nullopt;
    MbapFrame frame;
    frame.transactionId = transactionId;
    frame.unitId = rtu[0];
    frame.pdu.assign(rtu.begin() + 1, rtu.end() - CrcSize);
    return frame;
}

std::vector<uint8_t> MbapToRtu(const MbapFrame& frame) {
    std::vector<uint8_t> rtu;
    rtu.reserve(1 + frame.pdu.size() + CrcSize);
    rtu.push_back(frame.unitId);
    rtu.insert(rtu.end(), frame.pdu.begin(), frame.pdu.end());
    // Computed before its own bytes are appended, so it covers just the unit id and the PDU.
    const CrcBytes crc = Crc16(rtu);
    rtu.push_back(crc.low);
    rtu.push_back(crc.high);
    return rtu;
}

std::optional<RequestFrame> RequestFrameOf(uint8_t address, std::span<const uint8_t> pdu) {
    if (pdu.size() != RequestPduSize)
        return std::nullopt;
    RequestFrame frame{};
    frame[0] = address;
    // Fills bytes 1 to 5, leaving the last two for CompleteFrame.
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    CompleteFrame(frame);
    return frame;
}

} // namespace t7k5
