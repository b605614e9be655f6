#pragma once

#include <QFile>
#include <QString>
#include <memory>

namespace t7k5::cli {

// The CSV file of a poll. A new or empty file gets the header; an existing one is continued only when
// its first line is the same header, so that a day's log can be resumed and never mixed with another
// kind. Each row is written in one piece, flushed and synced to the disk, so that a pulled plug or a
// killed program loses at most the row being written; a row that cannot be written whole (a full disk,
// a file size limit) is taken back out, so that the file ends with its last whole row.
class CsvLog {
public:
    // Opens path for the header; nothing, with the reason, when it cannot be or has another header.
    static std::unique_ptr<CsvLog> open(const QString& path, const QString& header, QString& error);

    // False when the row could not be written (the reason in error()).
    bool append(const QString& line);
    QString error() const { return error_; }

private:
    explicit CsvLog(const QString& path) : file_(path) {}
    bool writeWhole(const QByteArray& bytes);

    QFile file_;
    qint64 wholeSize_ = 0; // where the last whole line ends
    QString error_;
};

} // namespace t7k5::cli
