#pragma once

// Bytes written as hex in the tests, and replies completed with their CRC: one way for every test.
#include "ReplyFrames.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

namespace t7k5::test {

// "64 03 00" or "640300" as bytes.
inline std::vector<uint8_t> BytesOfHex(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

inline QByteArray RawOf(std::span<const uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline std::span<const uint8_t> SpanOf(const QByteArray& raw) {
    return {reinterpret_cast<const uint8_t*>(raw.constData()), static_cast<std::size_t>(raw.size())};
}

// The bytes of hex followed by their CRC, low-order byte first, as raw bytes.
inline QByteArray RawWithCrc(const QByteArray& hex) {
    return RawOf(WithCrc(BytesOfHex(hex)));
}

// Bytes as the window's dump shows them, without the leading space: "64 03 0A".
inline QString SpacedHex(const QByteArray& raw) {
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}

} // namespace t7k5::test
