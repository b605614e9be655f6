/*
 * Copies stored readings into a CSV file or to standard output. ExportReadings opens the store
 * read-only, writes the header, then turns each record back into a Reading and that into a line;
 * ExportSinceMs makes the starting time from text.
 */
#include "ReadingExport.h"

#include "ReadingRecords.h"
#include "ReadingRows.h"
#include "ReadingStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace t7k5::gateway {

std::optional<qint64> ExportSinceMs(const QString& text) {
    bool number = false;
    const qint64 ms = text.toLongLong(&number);
    // A whole number is taken as milliseconds before any date is tried, so "2027" means 2027 ms
    // after the epoch, not a year.
    if (number)
        return ms;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toMSecsSinceEpoch();
}

std::optional<qint64> ExportReadings(const QString& storeFile, const QString& path, qint64 sinceMs,
                                     const QString& sensor, QString& error) {
    if (!QFileInfo::exists(storeFile)) {
        error = QStringLiteral("no store at %1").arg(storeFile);
        return std::nullopt;
    }
    StoreSettings settings;
    settings.file = storeFile;
    settings.readOnly = true;
    ReadingStore store(settings);
    QString why;
    // The store gives its reason through this signal while open() runs, so the connection has to
    // be made first.
    QObject::connect(&store, &ReadingStore::logged, [&why](const QString& text) { why = text; });
    if (!store.open()) {
        error = why.isEmpty() ? QStringLiteral("cannot read %1").arg(storeFile) : why;
        return std::nullopt;
    }
    // The output is opened only after the store, because Truncate would otherwise empty an
    // existing file for an export that cannot start.
    QFile out;
    const bool toStandardOutput = path == QLatin1String("-");
    const bool opened = toStandardOutput
                            ? out.open(stdout, QIODevice::WriteOnly)
                            : (out.setFileName(path), out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!opened) {
        error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return std::nullopt;
    }
    bool written = out.write((CsvHeader(MeasurementColumns()) + QLatin1Char('\n')).toUtf8()) >= 0;
    qint64 count = 0;
    const bool read = store.forEach(sinceMs, sensor, [&](const StoredReading& stored) {
        // forEach() cannot be stopped from here, so after a failed write the remaining readings
        // are passed over.
        if (!written)
            return;
        const Reading r = ReadingOf(stored);
        const QString line = CsvLine(MeasurementRow(r.time, r.address, r.status, r.values, r.responseMs));
        written = out.write((line + QLatin1Char('\n')).toUtf8()) >= 0;
        ++count;
    });
    // Buffered bytes may fail only now; flush() stands first so that it runs even after an earlier
    // failure.
    written = out.flush() && written;
    if (!read) {
        error = QStringLiteral("cannot read %1 to its end").arg(storeFile);
        return std::nullopt;
    }
    if (!written) {
        error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
        return std::nullopt;
    }
    return count;
}

} // namespace t7k5::gateway
