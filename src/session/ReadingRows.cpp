/*
 * Builds readings as rows of typed fields and turns headers and rows into CSV text. A row carries
 * no column names, so MeasurementRow has to push its fields in the order of MeasurementColumns;
 * both take their middle part from a matching pair, MeasurementValueColumns and
 * AddMeasurementValues. The functions share no state and can be called in any order.
 */
#include "ReadingRows.h"

#include "TraceText.h"

#include <QStringList>

namespace t7k5 {

namespace {

constexpr int ValueWidth = 7;

QString CsvField(const Field& field) {
    if (field.kind == Field::Kind::Empty)
        return {};
    const QString& t = field.text;
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n')) &&
        !t.contains(QLatin1Char('\r')))
        return t;
    QString quoted = t;
    // Inner quotes are doubled before the outer pair goes on, or that pair would be doubled too: a
    // "b", c becomes "a ""b"", c".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString CsvHeader(const std::vector<Column>& columns) {
    QStringList names;
    for (const Column& c : columns)
        names << QLatin1String(c.name);
    return names.join(QLatin1Char(','));
}

QString CsvLine(const Row& row) {
    QStringList fields;
    for (const Field& f : row)
        fields << CsvField(f);
    return fields.join(QLatin1Char(','));
}

std::vector<Column> MeasurementValueColumns() {
    return {
        {"air_temperature_c", QStringLiteral("air °C"), true, ValueWidth},
        {"air_humidity_rh", QStringLiteral("air %RH"), true, ValueWidth},
        {"illuminance_x10lx", QStringLiteral("light ×10 lx"), true, ValueWidth},
        {"soil_temperature_c", QStringLiteral("soil °C"), true, ValueWidth},
        {"soil_moisture_pct", QStringLiteral("soil %"), true, ValueWidth},
    };
}

// Pushes MeasurementCount fields with or without values, so that the response time after them
// keeps its column. A reading with neither ends in six empty fields: T,7,S,,,,,,
void AddMeasurementValues(Row& row, const std::optional<Measurement>& values) {
    for (int channel = 0; channel < MeasurementCount; ++channel) {
        if (values)
            row.push_back(Field::number(QString::fromStdString(values->texts[channel])));
        else
            row.push_back(Field::empty());
    }
}

QString MillisecondsText(double ms) {
    // Format 'f' gives no exponent: 12.34 becomes 12.3.
    return QString::number(ms, 'f', 1);
}

std::vector<Column> MeasurementColumns() {
    std::vector<Column> columns{
        {"time", QStringLiteral("time"), false, 29},
        {"address", QStringLiteral("addr"), true, 3},
        {"status", QStringLiteral("status"), false, 11},
    };
    for (const Column& c : MeasurementValueColumns())
        columns.push_back(c);
    columns.push_back({"response_ms", QStringLiteral("ms"), true, 6});
    return columns;
}

Row MeasurementRow(const QDateTime& time, int address, const QString& status,
                   const std::optional<Measurement>& values, std::optional<double> responseMs) {
    Row row{Field::of(LocalIsoTime(time)), Field::number(address), Field::of(status)};
    AddMeasurementValues(row, values);
    row.push_back(responseMs ? Field::number(MillisecondsText(*responseMs)) : Field::empty());
    return row;
}

} // namespace t7k5
