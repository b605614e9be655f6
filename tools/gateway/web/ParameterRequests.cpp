#include "ParameterRequests.h"

#include "RegisterMap.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace t7k5::web {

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
    const QJsonObject object = document.object();
    if (object.size() != 1 || !object.value("value").isDouble())
        return {std::nullopt, QStringLiteral("the body must be {\"value\": N} with N a number")};
    const double value = object.value("value").toDouble();
    const bool isSigned = row == SignedParameterRow;
    const double low = isSigned ? -32767.0 : 0.0;
    const double high = isSigned ? 32768.0 : 65535.0;
    if (std::floor(value) != value || value < low || value > high)
        return {std::nullopt, QStringLiteral("row %1 takes a whole number from %2 to %3")
                                  .arg(row)
                                  .arg(static_cast<int>(low))
                                  .arg(static_cast<int>(high))};
    const int whole = static_cast<int>(value);
    return {static_cast<uint16_t>(whole < 0 ? whole + 65536 : whole), {}};
}

QJsonObject ParameterObject(const QString& sensor, const ParameterReading& reading) {
    return {{"sensor", sensor},
            {"row", reading.row},
            {"register", reading.registerNumber},
            {"caption", QString::fromUtf8(ParameterCaptions[reading.row])},
            {"value", reading.value}};
}

} // namespace t7k5::web
