#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace t7k5 {

// The content of comm.set: port number and baud rate.
struct StoredSettings {
    int16_t CommNum = 0;
    int16_t CommRate = 0;
};

// Reads "4,19200": two whole numbers that fit 16 bits, separated by a comma or a line end, blanks
// around them skipped. Anything else gives no value.
std::optional<StoredSettings> ParseSettings(const QByteArray& content);

// The one line the save writes: "4,19200" followed by CR LF.
QByteArray FormatSettings(const StoredSettings& settings);

// comm.set at start-up: a file that is missing, unreadable or not two 16-bit numbers reads as 0,0.
StoredSettings ReadSettingsFile(const QString& path);

struct SaveResult {
    bool ok = false;
    QString reason; // why it failed, for the user
};

// Replaces the file atomically: a failed save leaves the old file whole.
SaveResult WriteSettingsFile(const QString& path, const StoredSettings& settings);

} // namespace t7k5
