#pragma once

#include "ReplyDecoding.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace t7k5 {

// The rows a reading is written as, the same for every front end that writes them: t7k5-cli's tables,
// CSV and JSON, and the gateway's export of its store.

// One column of a table's rows: the name scripts read (CSV header, JSON key) and the heading of the
// aligned table a person reads.
struct Column {
    const char* name;
    QString heading;
    bool alignRight = false;
    int width = 0; // the least width in the table, so that a streamed table keeps its columns
};

// One value of a row. Numbers are written as they are (no quotes in JSON); an empty value is an empty
// CSV field, JSON null and "-" in a table.
struct Field {
    enum class Kind { Text, Number, Boolean, Empty };
    Kind kind = Kind::Empty;
    QString text;

    static Field of(const QString& t) { return {Kind::Text, t}; }
    static Field number(const QString& t) { return {Kind::Number, t}; }
    static Field number(long long v) { return {Kind::Number, QString::number(v)}; }
    static Field boolean(bool v) {
        return {Kind::Boolean, v ? QStringLiteral("true") : QStringLiteral("false")};
    }
    static Field empty() { return {}; }
};
using Row = std::vector<Field>;

// The CSV line of a header and of a row, without the line end.
QString CsvHeader(const std::vector<Column>& columns);
QString CsvLine(const Row& row);

// The five values' columns, in channel order, and a reading's values added to a row (empty without).
std::vector<Column> MeasurementValueColumns();
void AddMeasurementValues(Row& row, const std::optional<Measurement>& values);

// time,address,status,air_temperature_c,air_humidity_rh,illuminance_x10lx,soil_temperature_c,
// soil_moisture_pct,response_ms
std::vector<Column> MeasurementColumns();
// One reading: the five values as numbers, as the window shows them for the same reply; no values
// unless the status is ok; no response time when nothing came.
Row MeasurementRow(const QDateTime& time, int address, const QString& status,
                   const std::optional<Measurement>& values, std::optional<double> responseMs);

// A response time as the rows show it: milliseconds with one decimal.
QString MillisecondsText(double ms);

} // namespace t7k5
