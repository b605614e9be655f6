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

// Where comm.set and the port map live. Beside the program when its folder can be written (a portable
// folder, as the window has always done); otherwise, for an installed program, in the user's
// configuration folder, where "保存设置" writes. A comm.set beside such a program is still read at
// start as long as the user has saved none of their own: once they have, theirs wins, or every save
// would be undone at the next start.
struct UserFolderEnvironment {
    QString xdgConfigHome; // $XDG_CONFIG_HOME
    QString home;          // $HOME
    QString appData;       // %APPDATA%
};

struct SettingsPlaceFacts {
    QString programDir;
    bool programDirWritable = false;
    bool settingsBesideProgram = false; // comm.set exists beside the program
    bool settingsInUserFolder = false;  // comm.set exists in the user's configuration folder
    bool windows = false;               // Windows' user folder (%APPDATA%) rather than the XDG one
    UserFolderEnvironment environment = {};
};

struct SettingsPlace {
    QString folder;          // where "保存设置" writes comm.set; the port map is ports/ in it
    QString startPath;       // the comm.set read at start
    bool userFolder = false; // folder is the user's configuration folder, made by the first save
};

// The user's configuration folder for t7k5: %APPDATA%/t7k5 on Windows; elsewhere $XDG_CONFIG_HOME/t7k5
// (an absolute one), else $HOME/.config/t7k5. Empty when the environment names none.
QString UserSettingsFolder(const UserFolderEnvironment& environment, bool windows);

// The choice itself, from the facts alone.
SettingsPlace ChooseSettingsPlace(const SettingsPlaceFacts& facts);

// The choice for a program in programDir, with the facts of this machine and this process.
SettingsPlace FindSettingsPlace(const QString& programDir);

} // namespace t7k5
