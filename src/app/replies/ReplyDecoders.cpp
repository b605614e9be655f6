#include "ReplyDecoders.h"

#include "RegisterMap.h"
#include "ReplyDecoding.h"

namespace t7k5 {

namespace {

// A block reply puts parameter registers into rows 1 .. 24 only: register 6 (row 0) has no box that a
// block reply fills, and is shown in the dump alone.
constexpr int FirstBlockReplyRow = 1;

QString ParameterText(int row, uint16_t raw) {
    return QString::number(ParameterValue(row, raw));
}

} // namespace

DecodedReply DecodeBlockReply(std::span<const uint8_t> bytes, int16_t startReadId) {
    DecodedReply out;
    const std::vector<uint16_t> registers = ReplyRegisters(bytes);
    for (int k = 0; k < static_cast<int>(registers.size()); ++k) {
        const uint16_t v = registers[static_cast<std::size_t>(k)];
        const int r = k + startReadId;
        const std::optional<int> row = ParameterRowOfRegister(r);
        if (r >= 0 && r < MeasurementCount) {
            out.texts.push_back(
                {ReplyBox::txtValue, r, QString::fromStdString(MeasurementText(MeasurementChannel(r), v))});
        } else if (row && *row >= FirstBlockReplyRow) {
            out.texts.push_back({ReplyBox::txtsetValue, *row, ParameterText(*row, v)});
        }
        // Register 5 has no box either, nor do those above 30: the dump shows them.
        // The colour goes by the position in the reply, not by the register.
        if (k < MeasurementCount)
            out.blackValueBoxes.push_back(k);
    }
    return out;
}

DecodedReply DecodeSingleReply(std::span<const uint8_t> bytes, int16_t readRow) {
    DecodedReply out;
    const std::optional<uint16_t> v = FirstRegister(bytes);
    if (!v || !IsParameterRow(readRow))
        return out;
    out.texts.push_back({ReplyBox::txtsetValue, readRow, ParameterText(readRow, *v)});
    return out;
}

DecodedReply AddressInBoxes(std::optional<uint8_t> address) {
    DecodedReply out;
    if (!address)
        return out;
    const QString text = QString::number(*address);
    out.texts.push_back({ReplyBox::txtSetID0, 0, text});
    out.texts.push_back({ReplyBox::txtStationID, 0, text});
    return out;
}

} // namespace t7k5
