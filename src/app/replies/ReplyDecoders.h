#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace t7k5 {

// Which box a decoded value goes into.
enum class ReplyBox { txtValue, txtsetValue, txtSetID0, txtStationID };

struct BoxText {
    ReplyBox box;
    int index; // txtValue(0..4), txtsetValue(1..24); 0 for the address boxes
    QString text;
};

// What a decoder makes of one reply: box texts, and the measurement boxes whose text turns black.
struct DecodedReply {
    std::vector<BoxText> texts;
    std::vector<int> blackValueBoxes; // positions k 0..4
};

// Reply to a measurement query or a batch read: registers k go to register number k + startReadId.
DecodedReply DecodeBlockReply(std::span<const uint8_t> bytes, int16_t startReadId);
// Reply to a single read: register 0 into txtsetValue(readRow).
DecodedReply DecodeSingleReply(std::span<const uint8_t> bytes, int16_t readRow);
// An address, when there is one, into txtSetID(0) and txtStationID.
DecodedReply AddressInBoxes(std::optional<uint8_t> address);

} // namespace t7k5
