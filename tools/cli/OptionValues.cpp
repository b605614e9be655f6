/*
 * Turns the text of command line values into numbers, giving nothing for text that does not fit.
 * The numeric readers share one chain: WholeNumber() drops fractions, the long long WholeIn() adds
 * the limits, and the int WholeIn() narrows the result for lists, addresses and baud rates. COM
 * names go through a pattern instead, which is compiled once and kept between calls.
 */
#include "OptionValues.h"

#include "NumberText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace t7k5::cli {

namespace {

inline constexpr int PortMapSize = 16;

std::optional<double> WholeNumber(const QString& text) {
    const std::optional<double> number = ParseNumber(text.toStdString());
    // A NaN is dropped here too, being unequal to itself.
    if (!number || std::floor(*number) != *number)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<int> WholeIn(const QString& text, int low, int high) {
    // The casts pick the long long overload; with plain ints this would call itself without end.
    // Both limits are ints, so narrowing the result loses nothing.
    const auto value = WholeIn(text, static_cast<long long>(low), static_cast<long long>(high));
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<long long> WholeIn(const QString& text, long long low, long long high) {
    const std::optional<double> number = WholeNumber(text);
    if (!number || *number < static_cast<double>(low) || *number > static_cast<double>(high))
        return std::nullopt;
    return static_cast<long long>(*number);
}

std::optional<std::vector<int>> WholeList(const QString& text, int low, int high) {
    std::vector<int> values;
    for (const QString& part : text.split(QLatin1Char(','))) {
        // A range: two whole numbers around a '-' that is not a sign ("1-10"; "-1" is no range).
        const qsizetype dash = part.indexOf(QLatin1Char('-'), 1);
        std::optional<int> first;
        std::optional<int> last;
        // The search starts at index 1, so "-5--3" splits at index 2 into -5 and -3.
        if (dash > 0) {
            first = WholeIn(part.left(dash), low, high);
            last = WholeIn(part.mid(dash + 1), low, high);
        } else {
            first = last = WholeIn(part, low, high);
        }
        // One bad part ends the whole list: an empty one ("1,,2") or a backward range ("10-1").
        if (!first || !last || *first > *last)
            return std::nullopt;
        for (int v = *first; v <= *last; ++v) {
            // Overlaps count as duplicates: "1-3,2" fails at its second 2.
            if (std::find(values.begin(), values.end(), v) != values.end())
                return std::nullopt;
            values.push_back(v);
        }
    }
    return values;
}

std::optional<int> AddressValue(const QString& text) {
    return WholeIn(text, 1, 247);
}

std::optional<int> BaudValue(const QString& text) {
    const std::optional<int> baud = WholeIn(text, 1, 1'000'000);
    if (!baud || std::find(SensorBauds.begin(), SensorBauds.end(), *baud) == SensorBauds.end())
        return std::nullopt;
    return baud;
}

std::optional<int> ComPortNumber(const QString& text) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]?)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int number = match.captured(1).toInt();
    // The pattern admits COM1 to COM99 and bars COM0 and COM01; COM17 is turned down here.
    if (number > PortMapSize)
        return std::nullopt;
    return number;
}

} // namespace t7k5::cli
