// The one reading of a box's text as a number, and the two roundings to a byte, on any text.
//
// Input: one byte that chooses how the rest becomes text (UTF-8, UTF-16 little-endian or Latin-1),
// then the text's bytes. The first eight bytes after it are also taken as a double for the
// half-even rounding on its own.
//
// What must hold:
// - a text outside the number grammar (any character other than digits, a sign, a point and an
//   exponent letter once the blanks around it are trimmed) is not a number;
// - a text inside it reads as the C library's strtod reads it, bit for bit: the same value where
//   strtod reads it in range, not a number where strtod overflows, and where strtod underflows
//   either the same value or zero of the same sign; a text that strtod does not read to its end is
//   not a number;
// - a number reads the same after blanks (spaces and tabs) are added around it;
// - RoundedDownByte is the floor of that number and NearestByte its half-even rounding, whenever
//   that lies in 0..255, and nothing otherwise; neither gives a value for a text that is not a number;
// - RoundHalfEven is the C library's round-to-nearest-even for every double.
#include "NumberReading.h"

#include <QString>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace t7k5;

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "invariant broken: %s\ntext: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameReading(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || SameBits(*a, *b);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool InNumberAlphabet(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// What the reading must give, told from strtod in the C locale (the process never sets another).
// Returns false when the text is not a number; sets value and underflow otherwise.
bool ReferenceReading(const QString& text, double& value, bool& underflow) {
    for (const QChar ch : text) {
        if (ch.unicode() > 0x7F)
            return false;
    }
    const QByteArray ascii = text.toLatin1();
    qsizetype first = 0;
    qsizetype last = ascii.size();
    while (first < last && IsBlank(ascii[first]))
        ++first;
    while (last > first && IsBlank(ascii[last - 1]))
        --last;
    if (first == last)
        return false;
    const std::string number(ascii.constData() + first, static_cast<std::size_t>(last - first));
    for (const char c : number) {
        if (!InNumberAlphabet(c))
            return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtod(number.c_str(), &end);
    const bool range = errno == ERANGE;
    if (end != number.c_str() + number.size())
        return false;
    if (range && std::isinf(value))
        return false;
    underflow = range;
    return true;
}

std::optional<uint8_t> ByteIfInRange(double whole) {
    if (!(whole >= 0.0 && whole <= 255.0))
        return std::nullopt;
    return static_cast<uint8_t>(whole);
}

QString TextOf(uint8_t encoding, const uint8_t* data, std::size_t size) {
    switch (encoding % 3) {
    case 0:
        return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    case 1: {
        std::u16string units(size / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    }
    default:
        return QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
}

void CheckHalfEven(const uint8_t* data, std::size_t size) {
    double d = 0.0;
    if (size < sizeof d)
        return;
    std::memcpy(&d, data, sizeof d);
    const double rounded = RoundHalfEven(d);
    if (std::isnan(d)) {
        if (!std::isnan(rounded))
            fail("RoundHalfEven keeps NaN", QString::number(d));
        return;
    }
    if (rounded != std::nearbyint(d)) // the default rounding mode: to nearest, ties to even
        fail("RoundHalfEven is round-to-nearest-even", QString::number(d, 'g', 17));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    CheckHalfEven(data + 1, size - 1);
    const QString text = TextOf(data[0], data + 1, size - 1);

    const std::optional<double> read = ReadNumber(text);
    double reference = 0.0;
    bool underflow = false;
    const bool isNumber = ReferenceReading(text, reference, underflow);
    if (read.has_value() != isNumber)
        fail(isNumber ? "a number in the grammar is read" : "a text outside the grammar is not a number",
             text);
    if (read) {
        if (!std::isfinite(*read))
            fail("a number read is finite", text);
        const bool zeroOfSameSign = *read == 0.0 && std::signbit(*read) == std::signbit(reference);
        if (!SameBits(*read, reference) && !(underflow && zeroOfSameSign))
            fail("a number reads as strtod reads it", text);
    }

    const QString padded[] = {
        QStringLiteral(" ") + text,
        text + QStringLiteral("\t"),
        QStringLiteral(" \t ") + text + QStringLiteral("  \t"),
    };
    for (const QString& p : padded) {
        if (read && !SameReading(ReadNumber(p), read))
            fail("blanks around a number do not change it", text);
    }

    const std::optional<uint8_t> down = RoundedDownByte(text);
    const std::optional<uint8_t> nearest = NearestByte(text);
    if (!read) {
        if (down || nearest)
            fail("no byte from a text that is not a number", text);
        return 0;
    }
    if (down != ByteIfInRange(std::floor(*read)))
        fail("RoundedDownByte is the floor of the number, in 0..255", text);
    if (nearest != ByteIfInRange(std::nearbyint(*read)))
        fail("NearestByte is the half-even rounding of the number, in 0..255", text);
    return 0;
}
