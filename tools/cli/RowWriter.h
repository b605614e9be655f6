#pragma once

#include "Invocation.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace t7k5::cli {

// One column of a command's rows: the name scripts read (CSV header, JSON key) and the heading of the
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
// A row as one JSON object, keys in column order.
QString JsonLine(const std::vector<Column>& columns, const Row& row);
// How many terminal cells a text takes: the wide (East Asian) characters take two.
int DisplayWidth(const QString& text);

// Writes rows to a stream in the format asked for, each line flushed as it is written, so that a
// consumer on a pipe sees each row at once. A streamed table (poll) is written row by row at the
// columns' least widths; another table waits for finish() to fit its columns to every row. A write that
// fails (a full disk, a closed pipe's EPIPE where SIGPIPE is ignored) is kept with its reason: the
// rows after it are not written.
class RowWriter {
public:
    RowWriter(Format format, std::vector<Column> columns, std::FILE* out, bool streamed = false);

    void row(const Row& row);
    void finish();
    // A line could not be written: why ("No space left on device").
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    void line(const QString& text);
    QString tableLine(const QStringList& cells, const std::vector<int>& widths) const;

    Format format_;
    std::vector<Column> columns_;
    std::FILE* out_;
    bool streamed_;
    bool headed_ = false;
    std::vector<Row> held_;
    QString error_;
};

} // namespace t7k5::cli
