#pragma once

#include "Exchange.h"
#include "ReplyDecoding.h"
#include "RowWriter.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace t7k5::cli {

// The rows every command prints, with the names scripts rely on.

// time,address,status,air_temperature_c,air_humidity_rh,illuminance_x10lx,soil_temperature_c,
// soil_moisture_pct,response_ms
std::vector<Column> MeasurementColumns();
// One reading: the five values as numbers, as the window shows them for the same reply; no values
// unless the status is ok; no response time when nothing came.
Row MeasurementRow(const QDateTime& time, int address, const QString& status,
                   const std::optional<Measurement>& values, std::optional<double> responseMs);

// row,register,group,caption,key,value: the group and the caption as the window names them, the key
// a stable English name for scripts (air_temperature_offset).
std::vector<Column> ParameterColumns();
Row ParameterRow(const ParameterReading& reading);

// baud,address,how,status and the five values.
std::vector<Column> ScanColumns();
Row ScanRow(int baud, int address, const QString& how, const QString& status,
            const std::optional<Measurement>& values);

// A response time as the rows show it: milliseconds with one decimal.
QString MillisecondsText(double ms);

} // namespace t7k5::cli
