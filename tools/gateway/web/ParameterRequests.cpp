/*
 * Checks what a request names and wants written before it can become a register value, and gives
 * parameter readings back as JSON. A row comes in through ParameterRowOf or ParameterRowOfName. A
 * body goes through ParameterWriteValue, which settles its form and leaves the range to
 * ParameterNumberValue, so a number from elsewhere meets the same limits.
 */
#include "ParameterRequests.h"

#include "RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>

namespace t7k5::web {

// At most two ASCII digits, so toInt cannot overflow and signs and spaces are refused. A leading
// zero passes: "07" is row 7, "007" is refused.
std::optional<int> ParameterRowOf(const QString& text) {
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int row = text.toInt();
    return IsParameterRow(row) ? std::optional<int>(row) : std::nullopt;
}

WriteValue ParameterWriteValue(int row, const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt, QStringLiteral("the body must be a JSON object {\"value\": N}")};
    // Read from the text, not from the parsed number: a second "value" (which the parser lets win) and a
    // fraction a double rounds away (65534.99999999999999) are refused, not written.
    static const QRegularExpression form(
        QStringLiteral("^\\s*\\{\\s*\"value\"\\s*:\\s*(-?(?:0|[1-9][0-9]{0,11}))(?:\\.0+)?\\s*\\}\\s*$"));
    // Twelve digits at most keep toLongLong from overflowing and the double exact. "7" and "7.0"
    // both give 7, while 7.5 and 1e3 do not match.
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(body));
    if (!match.hasMatch())
        return {std::nullopt, QStringLiteral("the body must be {\"value\": N} with N a whole number, once")};
    return ParameterNumberValue(row, static_cast<double>(match.captured(1).toLongLong()));
}

WriteValue ParameterNumberValue(int row, double value) {
    // The bound comes before the cast, which is undefined for a double outside int64_t. NaN fails
    // the first test as it equals nothing, infinity the second.
    const bool whole = std::floor(value) == value && std::abs(value) <= 1e9;
    const std::optional<uint16_t> registerValue =
        whole ? ParameterRegisterValue(row, static_cast<int64_t>(value)) : std::nullopt;
    if (!registerValue)
        return {std::nullopt, ParameterRangeText(row)};
    // Just one of the two members is filled: a register value with an empty refusal, or a refusal
    // alone.
    return {registerValue, {}};
}

QString ParameterRangeText(int row) {
    return row == SignedParameterRow
               ? QStringLiteral("row %1 (signed) takes a whole number from %2 to %3")
                     .arg(row)
                     .arg(LowestParameterValue)
                     .arg(HighestSignedParameterValue)
               : QStringLiteral("row %1 takes a whole number from 0 to %2 (a negative one down to %3 "
                                "goes out as its two's complement)")
                     .arg(row)
                     .arg(HighestParameterValue)
                     .arg(LowestParameterValue);
}

// Digits are tried first; a number that is no row, such as 99, is then looked up as a key.
std::optional<int> ParameterRowOfName(const QString& text) {
    if (const auto row = ParameterRowOf(text))
        return row;
    return ParameterRowOfKey(text.toStdString());
}

// The row indexes the captions directly, so it must be a valid one.
QJsonObject ParameterObject(const QString& sensor, const ParameterReading& reading) {
    return {{"sensor", sensor},
            {"row", reading.row},
            {"key", QString::fromLatin1(ParameterKey(reading.row))},
            {"group", QString::fromUtf8(ParameterGroupName(reading.row))},
            {"register", reading.registerNumber},
            {"caption", QString::fromUtf8(ParameterCaptions[reading.row])},
            {"value", reading.value}};
}

// No readings give an empty list, [].
QByteArray ParametersJson(const QString& sensor, const std::vector<ParameterReading>& readings) {
    QJsonArray rows;
    for (const ParameterReading& reading : readings)
        rows.append(ParameterObject(sensor, reading));
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

} // namespace t7k5::web
