#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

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

} // namespace t7k5
