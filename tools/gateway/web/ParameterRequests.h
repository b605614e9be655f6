#pragma once

#include "ReplyDecoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace t7k5::web {

// The parameter rows through the API: which rows, which values a write takes, and a row's value as JSON.

// A ROW of the path: a whole number 0 .. 24 in plain digits.
std::optional<int> ParameterRowOf(const QString& text);

// The register value a PUT body {"value": N} writes into row, or the reason it is refused. N is a whole
// number in the range the row reads back: 0 .. 65535, and for row 23, which the sensor keeps signed,
// -32767 .. 32768 (a register above 32768 reads as negative).
struct WriteValue {
    std::optional<uint16_t> registerValue;
    QString refusal;
};
WriteValue ParameterWriteValue(int row, const QByteArray& body);

QJsonObject ParameterObject(const QString& sensor, const ParameterReading& reading);

} // namespace t7k5::web
