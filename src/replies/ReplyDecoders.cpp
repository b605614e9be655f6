#include "ReplyDecoders.h"

#include "ParameterTable.h"

namespace t7k5 {

namespace {

// Register numbers of the five live measurements and of the calibration parameters in a block reply.
constexpr int SoilMoistureRegister = 4;
constexpr int IlluminanceRegister = 2;
constexpr int FirstParameterRegister = 7; // parameter row 1
constexpr int LastParameterRegister = 30; // parameter row 24
constexpr int ParameterRowOffset = 6;     // row = register - 6
constexpr int SignedParameterRow = 23;    // the one parameter that the sensor keeps signed
constexpr int MeasurementBoxCount = 5;

int32_t RegisterAt(std::span<const uint8_t> bytes, std::size_t high) {
    return static_cast<int32_t>(bytes[high]) * 256 + static_cast<int32_t>(bytes[high + 1]);
}

QString Whole(int32_t value) {
    return QString::number(value);
}

// A parameter value as its row shows it: whole, row 23 signed first.
QString ParameterText(int row, int32_t value) {
    return Whole(row == SignedParameterRow ? Signed(value) : value);
}

} // namespace

QString Hundredths(int32_t value) {
    // Built from the integer so that the text is exact and always uses '.', whatever the locale.
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    QString text = QString::number(magnitude / 100) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    if (v < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

int32_t Signed(int32_t value) {
    return value > 32768 ? value - 65536 : value;
}

DecodedReply DecodeBlockReply(std::span<const uint8_t> bytes, int16_t startReadId) {
    DecodedReply out;
    if (bytes.size() < 3)
        return out;
    const int registerCount = bytes[2] / 2;
    for (int k = 0; k < registerCount; ++k) {
        const std::size_t high = 3 + 2 * static_cast<std::size_t>(k);
        if (high + 1 >= bytes.size())
            break; // the byte count reaches past what was received: only whole registers count
        const int32_t v = RegisterAt(bytes, high);
        const int r = k + startReadId;
        if (r >= 0 && r < MeasurementBoxCount) {
            QString text;
            if (r == IlluminanceRegister)
                text = Whole(v);
            else if (r == SoilMoistureRegister)
                text = Hundredths(Signed(v));
            else
                text = Hundredths(v);
            out.texts.push_back({ReplyBox::txtValue, r, text});
        } else if (r >= FirstParameterRegister && r <= LastParameterRegister) {
            const int row = r - ParameterRowOffset;
            out.texts.push_back({ReplyBox::txtsetValue, row, ParameterText(row, v)});
        }
        // Registers 5 and 6 and those above 30 have no box: the dump shows them.
        if (k < MeasurementBoxCount)
            out.blackValueBoxes.push_back(k);
    }
    return out;
}

DecodedReply DecodeSingleReply(std::span<const uint8_t> bytes, int16_t readRow) {
    DecodedReply out;
    if (bytes.size() < 5 || readRow < 0 || readRow >= ParameterRowCount)
        return out;
    out.texts.push_back({ReplyBox::txtsetValue, readRow, ParameterText(readRow, RegisterAt(bytes, 3))});
    return out;
}

DecodedReply DecodeAddressReply(std::span<const uint8_t> bytes) {
    DecodedReply out;
    if (bytes.size() < 4)
        return out;
    const QString address = QString::number(bytes[3]);
    out.texts.push_back({ReplyBox::txtSetID0, 0, address});
    out.texts.push_back({ReplyBox::txtStationID, 0, address});
    return out;
}

} // namespace t7k5
