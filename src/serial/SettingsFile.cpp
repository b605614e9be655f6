#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <limits>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace t7k5 {

namespace {

// comm.set holds one short line: no more than this is read of it.
constexpr qint64 MaxSettingsRead = 4096;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

class Reader {
public:
    explicit Reader(const QByteArray& text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_]))
            ++pos_;
    }

    // A whole number in decimal with an optional leading "-", that fits 16 bits.
    std::optional<int16_t> number() {
        skipBlanks();
        bool negative = false;
        if (pos_ < text_.size() && text_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        const qsizetype first = pos_;
        long value = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            if (value > 32768)
                return std::nullopt; // cannot fit, however it ends
            ++pos_;
        }
        if (pos_ == first)
            return std::nullopt;
        if (negative)
            value = -value;
        if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
            return std::nullopt;
        skipBlanks();
        return static_cast<int16_t>(value);
    }

    // The separator between the two numbers: one comma or one line end (CR LF, LF or CR).
    bool separator() {
        if (atEnd())
            return false;
        if (text_[pos_] == ',') {
            ++pos_;
            return true;
        }
        return lineEnd();
    }

    bool lineEnd() {
        if (atEnd() || !isLineEnd(text_[pos_]))
            return false;
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
        return true;
    }

    bool atEnd() const { return pos_ >= text_.size(); }

private:
    const QByteArray& text_;
    qsizetype pos_ = 0;
};

} // namespace

std::optional<StoredSettings> ParseSettings(const QByteArray& content) {
    Reader reader(content);
    const std::optional<int16_t> port = reader.number();
    if (!port || !reader.separator())
        return std::nullopt;
    const std::optional<int16_t> rate = reader.number();
    if (!rate)
        return std::nullopt;
    // The second number ends the line; whatever lines follow are not read.
    if (!reader.atEnd() && !reader.lineEnd())
        return std::nullopt;
    return StoredSettings{*port, *rate};
}

QByteArray FormatSettings(const StoredSettings& settings) {
    return QByteArray::number(settings.CommNum) + ',' + QByteArray::number(settings.CommRate) + "\r\n";
}

StoredSettings ReadSettingsFile(const QString& path) {
    // Only a plain file is read: a folder, a device or a pipe under that name would fail or block.
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseSettings(file.read(MaxSettingsRead)).value_or(StoredSettings{});
}

SaveResult WriteSettingsFile(const QString& path, const StoredSettings& settings) {
    const auto failed = [&path](const QString& why) {
        return SaveResult{false, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why)};
    };
    // Unbuffered, so that every write reaches the file at once and a short write shows here: a
    // buffered write that fails on the way out would still let commit() put a cut line in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file.errorString());
    const QByteArray line = FormatSettings(settings);
    qint64 done = 0;
    while (done < line.size()) {
        const qint64 written = file.write(line.constData() + done, line.size() - done);
        if (written <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return failed(why);
        }
        done += written;
    }
    if (!file.commit())
        return failed(file.errorString());
    return {true, {}};
}

QString UserSettingsFolder(const UserFolderEnvironment& environment, bool windows) {
    const auto under = [](const QString& base, const QString& rest) { return QDir::cleanPath(base + rest); };
    // Qt's own separator, whichever system the choice is made on.
    if (windows)
        return environment.appData.isEmpty()
                   ? QString()
                   : under(QString(environment.appData).replace(QLatin1Char('\\'), QLatin1Char('/')),
                           QStringLiteral("/t7k5"));
    // A relative $XDG_CONFIG_HOME is to be ignored, as if it were not set.
    if (!environment.xdgConfigHome.isEmpty() && QDir::isAbsolutePath(environment.xdgConfigHome))
        return under(environment.xdgConfigHome, QStringLiteral("/t7k5"));
    if (!environment.home.isEmpty())
        return under(environment.home, QStringLiteral("/.config/t7k5"));
    return {};
}

SettingsPlace ChooseSettingsPlace(const SettingsPlaceFacts& facts) {
    const QString besideProgram = QDir(facts.programDir).filePath(QStringLiteral("comm.set"));
    const QString userFolder = UserSettingsFolder(facts.environment, facts.windows);
    // A folder that can be written keeps comm.set beside the program; with no user folder to go to,
    // the program's folder is all there is, and a save there says why it fails.
    if (facts.programDirWritable || userFolder.isEmpty())
        return {facts.programDir, besideProgram, false};
    const QString inUserFolder = QDir(userFolder).filePath(QStringLiteral("comm.set"));
    const bool readBeside = facts.settingsBesideProgram && !facts.settingsInUserFolder;
    return {userFolder, readBeside ? besideProgram : inUserFolder, true};
}

namespace {

// Whether a file can be made in the folder. POSIX asks the system, which knows the user, the mount
// and the folder's flags; Windows' access lists are not in what Qt reports of a file, so there a file
// is made and removed again.
bool FolderCanBeWritten(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
#if defined(Q_OS_WIN)
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("t7k5-write-test-XXXXXX")));
    return probe.open();
#else
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#endif
}

} // namespace

SettingsPlace FindSettingsPlace(const QString& programDir) {
    SettingsPlaceFacts facts;
    facts.programDir = programDir;
    facts.programDirWritable = FolderCanBeWritten(programDir);
    facts.settingsBesideProgram = QFileInfo(QDir(programDir).filePath(QStringLiteral("comm.set"))).isFile();
#if defined(Q_OS_WIN)
    facts.windows = true;
#endif
    facts.environment = {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME"),
                         qEnvironmentVariable("APPDATA")};
    const QString userFolder = UserSettingsFolder(facts.environment, facts.windows);
    facts.settingsInUserFolder =
        !userFolder.isEmpty() && QFileInfo(QDir(userFolder).filePath(QStringLiteral("comm.set"))).isFile();
    return ChooseSettingsPlace(facts);
}

} // namespace t7k5
