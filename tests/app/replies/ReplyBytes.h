#pragma once

// Small helpers for building replies and describing what a decoder made of them.
#include "HexBytes.h"
#include "ReplyDecoders.h"
#include "ReplyFrames.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace t7k5::test {

inline std::vector<uint8_t> BytesOf(const QByteArray& hex) {
    return BytesOfHex(hex);
}

// The bytes of hex followed by their CRC, low-order byte first, as the sensor sends it; as hex.
inline QByteArray WithCrc(const QByteArray& hex) {
    return RawWithCrc(hex).toHex().toUpper();
}

// A read reply from address with the given register values, byte count 2 per register, CRC at the end.
inline QByteArray BlockReply(uint8_t address, std::initializer_list<uint16_t> registers) {
    const std::vector<uint16_t> values(registers);
    return RawOf(RegistersReply(address, 3, values)).toHex().toUpper();
}

// A request frame from its first six bytes, with its CRC.
inline RequestFrame FrameOf(const QByteArray& head) {
    const auto bytes = BytesOf(head);
    RequestFrame frame{};
    for (std::size_t i = 0; i < 6 && i < bytes.size(); ++i)
        frame[i] = bytes[i];
    CompleteFrame(frame);
    return frame;
}

inline QString BoxName(ReplyBox box, int index) {
    switch (box) {
    case ReplyBox::txtValue:
        return QStringLiteral("txtValue%1").arg(index);
    case ReplyBox::txtsetValue:
        return QStringLiteral("txtsetValue%1").arg(index);
    case ReplyBox::txtSetID0:
        return QStringLiteral("txtSetID0");
    case ReplyBox::txtStationID:
        return QStringLiteral("txtStationID");
    }
    return {};
}

// "txtValue0=23.45", in the order the decoder wrote them.
inline QStringList Describe(const DecodedReply& decoded) {
    QStringList out;
    for (const BoxText& t : decoded.texts)
        out << BoxName(t.box, t.index) + QLatin1Char('=') + t.text;
    return out;
}

inline QList<int> BlackBoxes(const DecodedReply& decoded) {
    return QList<int>(decoded.blackValueBoxes.begin(), decoded.blackValueBoxes.end());
}

} // namespace t7k5::test
