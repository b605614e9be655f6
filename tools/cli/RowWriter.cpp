/*
 * Turns rows into CSV, JSON or an aligned table and writes them to a C stream. row() sends CSV,
 * JSON and streamed table lines out at once, but holds the rows of any other table until finish()
 * has measured them, so without finish() such a table never appears. Both paths lay out their
 * table lines with tableLine(), which counts terminal cells rather than characters. All output
 * goes through line(), which keeps the first write error and drops whatever comes after it.
 */
#include "RowWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace t7k5::cli {

namespace {

QString JsonString(const QString& t) {
    QString out = QStringLiteral("\"");
    for (const QChar c : t) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Number and boolean text goes out unquoted, so it must already be a valid JSON literal.
QString JsonValue(const Field& field) {
    switch (field.kind) {
    case Field::Kind::Empty:
        return QStringLiteral("null");
    case Field::Kind::Number:
    case Field::Kind::Boolean:
        return field.text;
    case Field::Kind::Text:
        break;
    }
    return JsonString(field.text);
}

QString TableCell(const Field& field) {
    if (field.kind == Field::Kind::Empty)
        return QStringLiteral("-");
    if (field.kind == Field::Kind::Boolean)
        return field.text == QLatin1String("true") ? QStringLiteral("yes") : QStringLiteral("no");
    return field.text;
}

// Takes a whole code point: the last range lies beyond 16 bits, so surrogate pairs have to be
// joined before the call, as toUcs4() does in DisplayWidth.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

// Stops at the shorter of the two lists, so a column without a cell gets no key at all, not a
// null.
QString JsonLine(const std::vector<Column>& columns, const Row& row) {
    QStringList pairs;
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i)
        pairs << JsonString(QLatin1String(columns[i].name)) + QLatin1Char(':') + JsonValue(row[i]);
    return QLatin1Char('{') + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
}

int DisplayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += IsWide(c) ? 2 : 1;
    return width;
}

RowWriter::RowWriter(Format format, std::vector<Column> columns, std::FILE* out, bool streamed)
    : format_(format), columns_(std::move(columns)), out_(out), streamed_(streamed) {}

void RowWriter::row(const Row& row) {
    switch (format_) {
    case Format::Csv:
        if (!headed_)
            line(CsvHeader(columns_));
        headed_ = true;
        line(CsvLine(row));
        return;
    case Format::Json:
        line(JsonLine(columns_, row));
        return;
    case Format::Table:
        break;
    }
    if (!streamed_) {
        held_.push_back(row);
        return;
    }
    // These widths depend on the columns alone, so they come out the same for each row and the
    // lines agree without looking ahead. A longer cell is not cut; it shifts the rest of its own
    // line.
    std::vector<int> widths;
    QStringList headings;
    for (const Column& c : columns_) {
        widths.push_back(std::max(c.width, DisplayWidth(c.heading)));
        headings << c.heading;
    }
    if (!headed_)
        line(tableLine(headings, widths));
    headed_ = true;
    QStringList cells;
    for (const Field& f : row)
        cells << TableCell(f);
    line(tableLine(cells, widths));
}

void RowWriter::finish() {
    // With no rows held, not even the headings are printed.
    if (format_ != Format::Table || streamed_ || held_.empty())
        return;
    std::vector<int> widths;
    QStringList headings;
    for (const Column& c : columns_) {
        widths.push_back(std::max(c.width, DisplayWidth(c.heading)));
        headings << c.heading;
    }
    std::vector<QStringList> lines;
    for (const Row& row : held_) {
        QStringList cells;
        for (std::size_t i = 0; i < row.size(); ++i) {
            cells << TableCell(row[i]);
            // Widths only grow: a column of least width 5 with a 4-cell heading starts at 5, and a
            // 7-cell value makes it 7. Cells beyond the last column are kept but not measured.
            if (i < widths.size())
                widths[i] = std::max(widths[i], DisplayWidth(cells.last()));
        }
        lines.push_back(cells);
    }
    line(tableLine(headings, widths));
    for (const QStringList& cells : lines)
        line(tableLine(cells, widths));
    // A second finish() then finds nothing to print.
    held_.clear();
}

QString RowWriter::tableLine(const QStringList& cells, const std::vector<int>& widths) const {
    QString text;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const int width = i < static_cast<qsizetype>(widths.size()) ? widths[i] : 0;
        // A cell wider than its column would give a negative count, so the padding stops at 0.
        const QString pad(std::max(0, width - DisplayWidth(cells[i])), QLatin1Char(' '));
        const bool right = i < static_cast<qsizetype>(columns_.size()) && columns_[i].alignRight;
        const bool last = i + 1 == cells.size();
        if (i > 0)
            text += QStringLiteral("  ");
        // A left-aligned last cell gets no padding, which keeps trailing spaces off the line.
        text += right ? pad + cells[i] : (last ? cells[i] : cells[i] + pad);
    }
    return text;
}

void RowWriter::line(const QString& text) {
    if (failed())
        return;
    // Cleared first, so that an error left by an earlier call is not reported as this one's. If
    // the write fails without setting errno, EIO stands in and error_ still gets a text, which
    // failed() relies on.
    errno = 0;
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out_) !=
            static_cast<std::size_t>(bytes.size()) ||
        std::fflush(out_) != 0)
        error_ = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
}

} // namespace t7k5::cli
