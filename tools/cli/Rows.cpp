#include "Rows.h"

#include "RegisterMap.h"
#include "TraceText.h"

namespace t7k5::cli {

namespace {

constexpr int ValueWidth = 7;

std::vector<Column> ValueColumns() {
    return {
        {MeasurementKeys[0], QStringLiteral("air °C"), true, ValueWidth},
        {MeasurementKeys[1], QStringLiteral("air %RH"), true, ValueWidth},
        {MeasurementKeys[2], QStringLiteral("light ×10 lx"), true, ValueWidth},
        {MeasurementKeys[3], QStringLiteral("soil °C"), true, ValueWidth},
        {MeasurementKeys[4], QStringLiteral("soil %"), true, ValueWidth},
    };
}

void AddValues(Row& row, const std::optional<Measurement>& values) {
    for (int channel = 0; channel < MeasurementCount; ++channel) {
        if (values)
            row.push_back(Field::number(QString::fromStdString(values->texts[channel])));
        else
            row.push_back(Field::empty());
    }
}

} // namespace

QString MillisecondsText(double ms) {
    return QString::number(ms, 'f', 1);
}

std::vector<Column> MeasurementColumns() {
    std::vector<Column> columns{
        {"time", QStringLiteral("time"), false, 29},
        {"address", QStringLiteral("addr"), true, 3},
        {"status", QStringLiteral("status"), false, 11},
    };
    for (const Column& c : ValueColumns())
        columns.push_back(c);
    columns.push_back({"response_ms", QStringLiteral("ms"), true, 6});
    return columns;
}

Row MeasurementRow(const QDateTime& time, int address, const QString& status,
                   const std::optional<Measurement>& values, std::optional<double> responseMs) {
    Row row{Field::of(LocalIsoTime(time)), Field::number(address), Field::of(status)};
    AddValues(row, values);
    row.push_back(responseMs ? Field::number(MillisecondsText(*responseMs)) : Field::empty());
    return row;
}

std::vector<Column> ParameterColumns() {
    return {
        {"row", QStringLiteral("row"), true, 0},      {"register", QStringLiteral("register"), true, 0},
        {"group", QStringLiteral("group"), false, 0}, {"caption", QStringLiteral("caption"), false, 0},
        {"key", QStringLiteral("key"), false, 0},     {"value", QStringLiteral("value"), true, 0},
    };
}

Row ParameterRow(const ParameterReading& reading) {
    return {Field::number(reading.row),
            Field::number(reading.registerNumber),
            Field::of(QString::fromUtf8(ParameterGroupName(reading.row))),
            Field::of(QString::fromUtf8(ParameterCaptions[static_cast<std::size_t>(reading.row)])),
            Field::of(QLatin1String(ParameterKey(reading.row))),
            Field::number(reading.value)};
}

std::vector<Column> ScanColumns() {
    std::vector<Column> columns{
        {"baud", QStringLiteral("baud"), true, 5},
        {"address", QStringLiteral("addr"), true, 3},
        {"how", QStringLiteral("how"), false, 5},
        {"status", QStringLiteral("status"), false, 6},
    };
    for (const Column& c : ValueColumns())
        columns.push_back(c);
    return columns;
}

Row ScanRow(int baud, int address, const QString& how, const QString& status,
            const std::optional<Measurement>& values) {
    Row row{Field::number(baud), Field::number(address), Field::of(how), Field::of(status)};
    AddValues(row, values);
    return row;
}

} // namespace t7k5::cli
