#pragma once

#include "RequestFrame.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace t7k5 {

// Modbus TCP frames: the MBAP header (transaction id, protocol id 0, length, unit id) followed by the
// PDU (function code and data), no CRC. The length counts the unit id and the PDU.
inline constexpr std::size_t MbapHeaderSize = 7;
inline constexpr std::size_t MaxPduSize = 253;
inline constexpr std::size_t MaxAduSize = MbapHeaderSize + MaxPduSize; // 260
inline constexpr uint16_t ModbusProtocolId = 0;
// The length field's range: the unit id and at least the function code, at most a whole PDU.
inline constexpr uint16_t MinMbapLength = 2;
inline constexpr uint16_t MaxMbapLength = 1 + MaxPduSize;

// The exception codes a gateway answers with when the line cannot carry a request.
enum GatewayExceptionCode : uint8_t {
    ServerDeviceBusy = 0x06,
    GatewayPathUnavailable = 0x0A,
    GatewayTargetFailedToRespond = 0x0B,
};

// Whether an exception code is a gateway's own (0x0A, 0x0B): the gateway says that no device answered
// at the unit, which on a serial line is silence, not a device refusing the request.
constexpr bool IsGatewayException(uint8_t code) {
    return code == GatewayPathUnavailable || code == GatewayTargetFailedToRespond;
}

struct MbapFrame {
    uint16_t transactionId = 0;
    uint8_t unitId = 0;
    std::vector<uint8_t> pdu; // function code first

    friend bool operator==(const MbapFrame&, const MbapFrame&) = default;
};

// The frame's bytes: header then PDU; nothing (an empty vector) for a PDU that is empty or longer
// than MaxPduSize.
std::vector<uint8_t> EncodeMbap(const MbapFrame& frame);

// What the bytes at the front of a stream hold.
enum class MbapStatus {
    NeedMore,      // not yet a whole frame, and nothing wrong so far
    Frame,         // a whole frame: consumed bytes make it
    WrongProtocol, // the protocol id is not 0: not Modbus
    WrongLength,   // the length field is outside 2 .. 254
};

struct MbapDecoded {
    MbapStatus status = MbapStatus::NeedMore;
    std::size_t consumed = 0; // for Frame: the header and the PDU; 0 otherwise
    MbapFrame frame;
};

// Reads one frame from the front of bytes. A wrong protocol id or length is told as soon as the
// header's first six bytes are there, so a stream that cannot be Modbus is given up early; the
// stream cannot be read on after one (there is no way to find the next frame's start).
MbapDecoded DecodeMbap(std::span<const uint8_t> bytes);

// An exception PDU: function | 0x80, code.
std::vector<uint8_t> ExceptionPdu(uint8_t function, uint8_t code);

// An RTU frame (address, PDU, CRC low, CRC high) as a Modbus TCP frame with the given transaction id:
// the address becomes the unit id, the CRC is dropped. Nothing when the frame is shorter than an
// address, a function code and a CRC, its PDU is longer than MaxPduSize, or its CRC is wrong.
std::optional<MbapFrame> RtuToMbap(std::span<const uint8_t> rtu, uint16_t transactionId);
// A Modbus TCP frame as the RTU frame a serial line carries: unit id as the address, PDU, CRC.
std::vector<uint8_t> MbapToRtu(const MbapFrame& frame);

// A PDU of a function code and four bytes (function 3, 4, 6, the address query) as the 8-byte RTU
// request frame for address, CRC completed. Nothing for a PDU of another length.
std::optional<RequestFrame> RequestFrameOf(uint8_t address, std::span<const uint8_t> pdu);

} // namespace t7k5
