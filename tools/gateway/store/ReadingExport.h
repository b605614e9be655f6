#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace t7k5::gateway {

// The store's readings written as the CSV that t7k5-cli poll --csv writes (its header, its rows), in the
// order taken: from sinceMs on, of one sensor when sensor is not empty, to path ("-": standard output).
// Reads the database beside a running gateway (WAL) and writes nothing to it. The number of readings
// written, or nothing with the reason.
std::optional<qint64> ExportReadings(const QString& storeFile, const QString& path, qint64 sinceMs,
                                     const QString& sensor, QString& error);

// A time as --since takes it: ISO 8601 (2027-01-03T08:00, with or without its offset; local time when
// none) or Unix milliseconds.
std::optional<qint64> ExportSinceMs(const QString& text);

} // namespace t7k5::gateway
