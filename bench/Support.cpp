/*
 * Supplies what the benchmarks share: a clock with its unit and line-time arithmetic, figures of
 * the machine and of this process, and the parsing of a child's "key value" lines. The functions
 * keep no state between calls. A /proc file that cannot be opened yields "unknown" or -1, so a
 * missing figure does not end a run.
 */
#include "Support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>

namespace t7k5::bench {

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double NsToMs(int64_t ns) {
    return static_cast<double>(ns) / 1.0e6;
}

// An 8-byte request at 9600 baud takes 1000 * 10 * 8 / 9600 = 8.33 ms. The leading 1000.0 keeps
// the arithmetic in floating point; baud must not be 0.
double LineTimeMs(int bytes, int baud) {
    return 1000.0 * 10.0 * bytes / baud;
}

int CoreCount() {
    return static_cast<int>(std::thread::hardware_concurrency());
}

QString CpuModel() {
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("model name")) {
            const int colon = line.indexOf(':');
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    return QStringLiteral("unknown");
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match, not just its beginning.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double CpuTimeMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A line needs exactly two words and a valid number; others are passed over and the first good one
// wins.
std::optional<double> ValueOf(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        if (words.size() == 2 && words[0] == key) {
            const double v = words[1].toDouble(&ok);
            if (ok)
                return v;
        }
    }
    return std::nullopt;
}

// Parsed as an integer because a double holds nanoseconds exactly only up to 2^53, about 104 days
// of clock time.
std::optional<int64_t> IntValueOf(const QStringList& lines, const QString& key) {
    for (const QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        if (words.size() == 2 && words[0] == key) {
            const qlonglong v = words[1].toLongLong(&ok);
            if (ok)
                return v;
        }
    }
    return std::nullopt;
}

} // namespace t7k5::bench
