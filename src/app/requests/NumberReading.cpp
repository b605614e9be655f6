#include "NumberReading.h"

#include <QByteArray>

namespace t7k5 {

std::optional<double> ReadNumber(const QString& text) {
    // A character beyond Latin-1 becomes '?', which is no part of a number either.
    const QByteArray ascii = text.toLatin1();
    return ParseNumber(std::string_view(ascii.constData(), static_cast<std::size_t>(ascii.size())));
}

std::optional<uint8_t> RoundedDownByte(const QString& text) {
    const auto value = ReadNumber(text);
    return value ? RoundedDownByteOf(*value) : std::nullopt;
}

std::optional<uint8_t> NearestByte(const QString& text) {
    const auto value = ReadNumber(text);
    return value ? NearestByteOf(*value) : std::nullopt;
}

} // namespace t7k5
