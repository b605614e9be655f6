// The reading and the writing of comm.set's content, on any bytes.
//
// What must hold:
// - the reading accepts exactly the content that a regular expression of the line accepts: blanks,
//   a whole number that fits 16 bits, blanks, a comma or a line end, blanks, a second such number,
//   blanks, then the end of the content or a line end (whatever follows that is not read);
// - what it reads is the two numbers written there;
// - the line written for any two 16-bit numbers is "<port>,<rate>" in plain decimal and CR LF, and
//   reads back as the same two numbers; so does the line written for whatever was read.
#include "SettingsFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using namespace t7k5;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool Same(const std::optional<StoredSettings>& a, const std::optional<StoredSettings>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->CommNum == b->CommNum && a->CommRate == b->CommRate);
}

// A number's text as the expression caught it: "-", then digits (leading zeros allowed).
std::optional<int16_t> FitsSixteenBits(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t i = negative ? 1 : 0;
    while (i + 1 < text.size() && text[i] == '0')
        ++i;
    if (text.size() - i > 5)
        return std::nullopt;
    const long magnitude = std::stol(text.substr(i));
    const long value = negative ? -magnitude : magnitude;
    if (value < INT16_MIN || value > INT16_MAX)
        return std::nullopt;
    return static_cast<int16_t>(value);
}

// The reading told by a regular expression (the expression library recurses on long input, so
// only content of a modest size is measured against it).
constexpr std::size_t ReferenceLimit = 1024;

std::optional<StoredSettings> ReferenceReading(const std::string& content) {
    static const std::regex line(
        "[ \\t]*(-?[0-9]+)[ \\t]*(?:,|\\r\\n|\\n|\\r)[ \\t]*(-?[0-9]+)[ \\t]*(?:[\\r\\n]|$)");
    std::smatch match;
    if (!std::regex_search(content, match, line, std::regex_constants::match_continuous))
        return std::nullopt;
    const auto port = FitsSixteenBits(match[1].str());
    const auto rate = FitsSixteenBits(match[2].str());
    if (!port || !rate)
        return std::nullopt;
    return StoredSettings{*port, *rate};
}

void CheckWritten(const StoredSettings& settings) {
    const QByteArray written = FormatSettings(settings);
    const std::string expected =
        std::to_string(settings.CommNum) + "," + std::to_string(settings.CommRate) + "\r\n";
    if (written.toStdString() != expected)
        fail("the line written is the two numbers in plain decimal, a comma between, CR LF after");
    if (!Same(ParseSettings(written), settings))
        fail("the line written reads back as the same two numbers");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<StoredSettings> read = ParseSettings(content);
    if (size <= ReferenceLimit && !Same(read, ReferenceReading(content.toStdString())))
        fail("the reading accepts exactly the line of two 16-bit numbers, and reads them");
    if (read)
        CheckWritten(*read);
    if (size >= 4)
        CheckWritten(
            {static_cast<int16_t>(data[0] | (data[1] << 8)), static_cast<int16_t>(data[2] | (data[3] << 8))});
    return 0;
}
