#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace t7k5 {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The grammar, over the text with its blanks (spaces and tabs) trimmed on both sides:
//   [sign] digits [ '.' [digits] ] [exponent]   or   [sign] '.' digits [exponent]
//   exponent = ('e' | 'E') [sign] digits
// Only ASCII digits count; the decimal point is always '.', never the locale's separator, and no
// thousands separators are taken. Anything else anywhere (a second sign, "0x", "inf", a control
// character, a blank inside the number) makes the whole text not a number.
std::optional<double> ParseNumber(std::string_view text) {
    // Any byte outside ASCII (a full-width digit or a non-breaking space in UTF-8...) is not part of a
    // number.
    for (const char ch : text) {
        if (static_cast<unsigned char>(ch) > 0x7F)
            return std::nullopt;
    }
    const char* const begin = text.data();
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(begin[first]))
        ++first;
    while (last > first && IsBlank(begin[last - 1]))
        --last;

    std::size_t i = first;
    bool negative = false;
    if (i < last && (begin[i] == '+' || begin[i] == '-')) {
        negative = begin[i] == '-';
        ++i;
    }
    const std::size_t numberStart = i; // from_chars takes no '+', so the sign is applied here

    // Decimal magnitude of the leading significant digit, so that an out-of-range result can be told
    // apart as overflow (not a number) or underflow (a number too close to zero to hold: it reads as 0).
    long long integerDigits = 0;   // integer digits after the leading zeros
    long long leadingFraction = 0; // zeros after the point before the first significant digit
    bool significant = false;

    std::size_t digits = 0;
    while (i < last && IsDigit(begin[i])) {
        if (begin[i] != '0' || significant) {
            significant = true;
            ++integerDigits;
        }
        ++i;
        ++digits;
    }
    if (i < last && begin[i] == '.') {
        ++i;
        while (i < last && IsDigit(begin[i])) {
            if (!significant) {
                if (begin[i] == '0')
                    ++leadingFraction;
                else
                    significant = true;
            }
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt; // empty, a sign alone, "." alone
    long long exponent = 0;
    if (i < last && (begin[i] == 'e' || begin[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < last && (begin[i] == '+' || begin[i] == '-')) {
            negativeExponent = begin[i] == '-';
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < last && IsDigit(begin[i])) {
            if (exponent < 1'000'000'000) // saturate: far beyond any double either way
                exponent = exponent * 10 + (begin[i] - '0');
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt; // "1e", "1e+"
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != last)
        return std::nullopt; // trailing junk: "1a", "0x10", "1,5", "1 2"

    if (!significant)
        return negative ? -0.0 : 0.0;

    double value = 0.0;
    const auto result = std::from_chars(begin + numberStart, begin + last, value, std::chars_format::general);
    if (result.ptr != begin + last)
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        const long long magnitude =
            integerDigits > 0 ? integerDigits - 1 + exponent : exponent - leadingFraction - 1;
        if (magnitude > 0)
            return std::nullopt; // overflows a double: "1e309"
        value = 0.0;             // underflows: "1e-400" is as good as 0
    } else if (result.ec != std::errc{}) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double rest = value - below; // exact for doubles: 0 <= rest < 1
    if (rest < 0.5)
        return below;
    if (rest > 0.5)
        return below + 1.0;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

namespace {

std::optional<uint8_t> AsByte(double whole) {
    if (!(whole >= 0.0 && whole <= 255.0))
        return std::nullopt;
    return static_cast<uint8_t>(whole);
}

} // namespace

std::optional<uint8_t> RoundedDownByteOf(double value) {
    return AsByte(std::floor(value));
}

std::optional<uint8_t> NearestByteOf(double value) {
    return AsByte(RoundHalfEven(value));
}

std::optional<uint16_t> ParameterRegisterValue(double number) {
    constexpr float LargestMagnitude = 65535.0f;
    constexpr float RegisterSpan = 65536.0f;
    // The value is held in single precision, as the window always has; a number beyond what a float
    // holds is out of range either way.
    if (!(std::fabs(number) <= static_cast<double>(std::numeric_limits<float>::max())))
        return std::nullopt;
    float v = static_cast<float>(number);
    if (!(v >= -LargestMagnitude && v <= LargestMagnitude))
        return std::nullopt;
    if (v < 0.0f)
        v = v + RegisterSpan;
    const double w = RoundHalfEven(static_cast<double>(v));
    // A value just below 0 lands on 65536 after the offset; its nearest register value is 0.
    if (w >= static_cast<double>(RegisterSpan))
        return 0;
    return static_cast<uint16_t>(w);
}

} // namespace t7k5
