#pragma once

#include "ReplyDecoding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::web {

// The parameter rows through the API: which rows, which values a write takes, and a row's value as JSON.

// A ROW of the path: a whole number 0 .. 24 in plain digits.
std::optional<int> ParameterRowOf(const QString& text);
// A ROW or the row's English key (air_temperature_offset), as a path may name it.
std::optional<int> ParameterRowOfName(const QString& text);

// The register value a PUT body {"value": N} writes into row, or the reason it is refused. N is a whole
// number in the row's range, as every front end takes it (ParameterRegisterValue): row 23, which the
// sensor keeps signed, -32768 .. 32767; the others 0 .. 65535, a negative one down to -32768 as its two's
// complement.
struct WriteValue {
    std::optional<uint16_t> registerValue;
    QString refusal;
};
WriteValue ParameterWriteValue(int row, const QByteArray& body);
// The same for a number however it came (a PUT's body, an MQTT payload).
WriteValue ParameterNumberValue(int row, double value);
// What a row takes, in words: "row 7 takes a whole number from 0 to 65535 (...)".
QString ParameterRangeText(int row);

// One row as GET .../parameters/ROW gives it: sensor, row, key, group, register, caption, value.
QJsonObject ParameterObject(const QString& sensor, const ParameterReading& reading);
// Every row read, as GET .../parameters gives them: a JSON list of ParameterObject.
QByteArray ParametersJson(const QString& sensor, const std::vector<ParameterReading>& readings);

} // namespace t7k5::web
