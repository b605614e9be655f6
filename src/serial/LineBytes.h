#pragma once

#include "RequestFrame.h"

#include <QByteArray>
#include <cstdint>
#include <span>

namespace t7k5 {

// The bytes of the line as the serial component carries them (QByteArray) and as the protocol library
// reads and builds them (bytes, frames): one conversion each way, for the window, the session and the log.
inline std::span<const uint8_t> BytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

inline QByteArray FrameBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

} // namespace t7k5
