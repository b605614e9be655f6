#include "CsvLog.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace t7k5::cli {

namespace {

// No more than this is read of an existing file's first line.
constexpr qint64 MaxHeaderRead = 4096;

} // namespace

std::unique_ptr<CsvLog> CsvLog::open(const QString& path, const QString& header, QString& error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("%1 is not a regular file").arg(path);
        return nullptr;
    }
    std::unique_ptr<CsvLog> log(new CsvLog(path));
    if (!log->file_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, log->file_.errorString());
        return nullptr;
    }
    const qint64 size = log->file_.size();
    log->wholeSize_ = size;
    if (size == 0) {
        if (!log->writeWhole((header + QLatin1Char('\n')).toUtf8())) {
            error = QStringLiteral("cannot write %1: %2").arg(path, log->error_);
            return nullptr;
        }
        return log;
    }
    log->file_.seek(0);
    QByteArray first = log->file_.readLine(MaxHeaderRead);
    while (first.endsWith('\n') || first.endsWith('\r'))
        first.chop(1);
    if (first != header.toUtf8()) {
        error = QStringLiteral(
                    "%1 has another header (\"%2\"): refusing to mix its rows with these; give another "
                    "file")
                    .arg(path, QString::fromUtf8(first.left(80)));
        return nullptr;
    }
    // A row cut by a pulled plug stays cut, but the rows that follow start on a line of their own.
    log->file_.seek(size - 1);
    const QByteArray last = log->file_.read(1);
    if (last != "\n" && !log->writeWhole("\n")) {
        error = QStringLiteral("cannot write %1: %2").arg(path, log->error_);
        return nullptr;
    }
    return log;
}

bool CsvLog::append(const QString& line) {
    return writeWhole((line + QLatin1Char('\n')).toUtf8());
}

bool CsvLog::writeWhole(const QByteArray& bytes) {
    // Unbuffered: one write for the whole line, straight to the file, then to the disk.
    errno = 0;
    bool written = file_.write(bytes) == bytes.size();
#if defined(Q_OS_UNIX)
    written = written && ::fsync(file_.handle()) == 0;
#elif defined(Q_OS_WIN)
    written = written && ::_commit(file_.handle()) == 0;
#else
    written = written && file_.flush();
#endif
    if (written) {
        wholeSize_ += bytes.size();
        return true;
    }
    // The system's reason: the file's own text can be "Unknown error" for a short write.
    error_ = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file_.errorString();
    // Part of the line may be in the file: it ends with the last whole row again.
    file_.resize(wholeSize_);
    return false;
}

} // namespace t7k5::cli
