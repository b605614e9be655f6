#pragma once

#include "Exchange.h"
#include "ReplyDecoding.h"
#include "RowWriter.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace t7k5::cli {

// A reading's row and its columns, and a response time's text, as every front end writes them.
using t7k5::MeasurementColumns;
using t7k5::MeasurementRow;
using t7k5::MillisecondsText;

// The rows every command prints, with the names scripts rely on.

// row,register,group,caption,key,value: the group and the caption as the window names them, the key
// a stable English name for scripts (air_temperature_offset).
std::vector<Column> ParameterColumns();
Row ParameterRow(const ParameterReading& reading);

// baud,address,how,status and the five values.
std::vector<Column> ScanColumns();
Row ScanRow(int baud, int address, const QString& how, const QString& status,
            const std::optional<Measurement>& values);

} // namespace t7k5::cli
