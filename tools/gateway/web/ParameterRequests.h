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
// number in the row's range, as every front end takes it (ParameterRegisterValue): row 23, which the
// sensor keeps signed, -32768 .. 32767; the others 0 .. 65535, a negative one down to -32768 as its two's
// complement.
struct WriteValue {
    std::optional<uint16_t> registerValue;
    QString refusal;
};
WriteValue ParameterWriteValue(int row, const QByteArray& body);

QJsonObject ParameterObject(const QString& sensor, const ParameterReading& reading);

} // namespace t7k5::web
