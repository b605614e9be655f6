/*
 * Builds the column lists and the matching rows for parameter readings and scan results. Columns
 * and cells are paired by position alone, so a change to the order in one function must be made in
 * its partner too. The scan's own four columns come first, and the shared measurement columns and
 * values are appended after them.
 */
#include "Rows.h"

#include "RegisterMap.h"
#include "TraceText.h"

namespace t7k5::cli {

std::vector<Column> ParameterColumns() {
    return {
        {"row", QStringLiteral("row"), true, 0},      {"register", QStringLiteral("register"), true, 0},
        {"group", QStringLiteral("group"), false, 0}, {"caption", QStringLiteral("caption"), false, 0},
        {"key", QStringLiteral("key"), false, 0},     {"value", QStringLiteral("value"), true, 0},
    };
}

// The row number must be a valid index into ParameterCaptions, as it is used there directly.
Row ParameterRow(const ParameterReading& reading) {
    return {Field::number(reading.row),
            Field::number(reading.registerNumber),
            Field::of(QString::fromUtf8(ParameterGroupName(reading.row))),
            Field::of(QString::fromUtf8(ParameterCaptions[static_cast<std::size_t>(reading.row)])),
            Field::of(QLatin1String(ParameterKey(reading.row))),
            Field::number(reading.value)};
}

// The last number of a column is its least width; the heading can raise it. The address column
// asks for 3, but "addr" takes 4 cells, so a table gives it 4.
std::vector<Column> ScanColumns() {
    std::vector<Column> columns{
        {"baud", QStringLiteral("baud"), true, 5},
        {"address", QStringLiteral("addr"), true, 3},
        {"how", QStringLiteral("how"), false, 5},
        {"status", QStringLiteral("status"), false, 6},
    };
    for (const Column& c : MeasurementValueColumns())
        columns.push_back(c);
    return columns;
}

Row ScanRow(int baud, int address, const QString& how, const QString& status,
            const std::optional<Measurement>& values) {
    Row row{Field::number(baud), Field::number(address), Field::of(how), Field::of(status)};
    AddMeasurementValues(row, values);
    return row;
}

} // namespace t7k5::cli
