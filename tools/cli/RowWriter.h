#pragma once

#include "Invocation.h"
#include "ReadingRows.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace t7k5::cli {

// The column, field and row types, and the CSV lines, are the shared rows of a reading (ReadingRows).
using t7k5::Column;
using t7k5::CsvHeader;
using t7k5::CsvLine;
using t7k5::Field;
using t7k5::Row;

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
