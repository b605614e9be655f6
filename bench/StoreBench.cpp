// t7k5-bench-store: the gateway's store of readings (ReadingStore, in this process, on a file of its own in
// a temporary folder on the machine's disk):
//   1. the cost of a reading: CPU (getrusage, user + system) and bytes on disk, with ten sensors read every
//      second (a batch of two or three readings every quarter of a second, each batch synced), and with
//      batches of 250;
//   2. the catch-up after a one-hour outage of ten sensors (36 000 readings unsent): how fast the store
//      hands them over and takes their sent marks (200 at a time, as the broker's queue reads them), beside
//      the time catch_up_per_s (200 by default) gives it;
//   3. the history query for 7 days of ten sensors (one a second each): one sensor's 7 days, as the page
//      asks (a minute's last before the last hour, every reading of it), median and worst of 20.
// Prints figures, asserts none; writes its section of the results page. The method: bench/README.md.
//   --quick       one day of history instead of seven, fewer readings
//   --page FILE   the results page (default: bench/results.md)
#include "ReadingStore.h"
#include "ResultsPage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

using namespace t7k5;
using namespace t7k5::gateway;

namespace {

constexpr int Sensors = 10;
constexpr qint64 SecondMs = 1000;
constexpr qint64 DayMs = 24 * 3600 * SecondMs;

// Seconds and microseconds are summed apart and joined at the end. RUSAGE_SELF covers all threads
// of the process, so callers take a difference around the work they measure.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The same arguments give the same reading. Sensors count from 0 here, names and addresses from 1:
// sensor 0 is bed-1 at address 1. Two registers move with the sequence, the first through 2150 to
// 2449 and the third through 1200 to 1249; sequence 301 gives 2151 and 1201.
StoredReading ReadingAt(int sensor, quint64 sequence, qint64 timeMs) {
    StoredReading r;
    r.sensor = QStringLiteral("bed-%1").arg(sensor + 1);
    r.address = sensor + 1;
    r.timeMs = timeMs;
    r.status = QStringLiteral("ok");
    r.responseMs = 31.2 + sensor * 0.1;
    r.raw = std::array<uint16_t, MeasurementCount>{static_cast<uint16_t>(2150 + sequence % 300), 5520,
                                                   static_cast<uint16_t>(1200 + sequence % 50), 1830, 3300};
    r.sequence = sequence;
    return r;
}

// Under write-ahead logging, recent commits may still be in the -wal file, so the main file's size
// alone would be too small. A file that does not exist adds 0.
qint64 FilesBytes(const QString& file) {
    qint64 bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        bytes += QFileInfo(file + QLatin1String(suffix)).size();
    return bytes;
}

struct Cost {
    int batch = 0;
    int readings = 0;
    double cpuUsPerReading = 0;
    double wallUsPerReading = 0;
    double bytesPerReading = 0; // pages in use
};

// readings in batches of batch, each batch written (and synced) as the store's timer would.
Cost CostOf(int batch, int readings) {
    // Made in the working folder, because the system's temporary folder is held in memory on some
    // machines and a sync there would cost next to nothing. Declared before the store, so the
    // store is destroyed first and the folder is removed after it.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("store-bench-XXXXXX")));
    StoreSettings settings;
    settings.file = dir.filePath(QStringLiteral("readings.db"));
    settings.maxMb = 4096;
    ReadingStore store(settings);
    store.open();
    // Dates the readings so that they end at about now. Ten sensors at one reading a second each
    // are 100 ms apart in the sequence, so 12000 readings start 1200 s ago.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - readings * SecondMs / Sensors;
    // Taken after open(), so that what an empty store already uses is not charged to the readings.
    const qint64 bytesBefore = store.usedBytes();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The sensors take turns and the sequence rises once a round: k = 23 is sensor 3 with sequence
    // 3, dated 2300 ms after the start. Making the reading is inside the measured span too.
    for (int k = 0; k < readings; ++k) {
        store.add(
            ReadingAt(k % Sensors, static_cast<quint64>(k / Sensors + 1), start + k * SecondMs / Sensors));
        if ((k + 1) % batch == 0)
            store.commit();
    }
    // Writes the remainder when batch does not divide readings (10 readings in threes leave one).
    // It has to come before the figures are taken, or that work and its bytes would be missing
    // from them.
    store.commit();
    Cost c;
    c.batch = batch;
    c.readings = readings;
    // All three figures divide by readings, which must therefore be above 0.
    c.cpuUsPerReading = (CpuSeconds() - cpuBefore) * 1e6 / readings;
    c.wallUsPerReading = static_cast<double>(wall.nsecsElapsed()) / 1e3 / readings;
    c.bytesPerReading = static_cast<double>(store.usedBytes() - bytesBefore) / readings;
    return c;
}

struct CatchUp {
    int readings = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

// Builds the backlog in one commit before the clocks start, then times the loop that reads a page
// of unsent readings, marks each one sent and commits the marks.
CatchUp CatchUpOf(int readings) {
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("store-bench-XXXXXX")));
    StoreSettings settings;
    settings.file = dir.filePath(QStringLiteral("readings.db"));
    settings.maxMb = 4096;
    ReadingStore store(settings);
    store.open();
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - readings * SecondMs / Sensors;
    for (int k = 0; k < readings; ++k)
        store.add(
            ReadingAt(k % Sensors, static_cast<quint64>(k / Sensors + 1), start + k * SecondMs / Sensors));
    store.commit();
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The id of the last row taken, handed to the next call as the place to go on from.
    qint64 after = 0;
    int sent = 0;
    for (;;) {
        const std::vector<StoredReading> rows = store.unsent(after, 200);
        for (const StoredReading& r : rows) {
            store.markSent(r.id);
            after = r.id;
        }
        sent += static_cast<int>(rows.size());
        store.commit();
        // A page that is not full is the last one. 36000 readings fill exactly 180 pages of 200,
        // so it takes one more call, which finds nothing, to end the loop.
        if (rows.size() < 200)
            break;
    }
    CatchUp c;
    // The number handed over by the store, not the number asked for, so the rate in the report
    // rests on work that was done.
    c.readings = sent;
    c.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    c.cpuSeconds = CpuSeconds() - cpuBefore;
    return c;
}

struct History {
    int days = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    double fillSeconds = 0;
    std::size_t points = 0;
    double medianMs = 0;
    double worstMs = 0;
};

History HistoryOf(int days) {
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("store-bench-XXXXXX")));
    StoreSettings settings;
    settings.file = dir.filePath(QStringLiteral("readings.db"));
    settings.maxMb = 8192;
    // The oldest reading is dated exactly days back, and the setting is one day more than that.
    settings.keepDays = days + 1;
    ReadingStore store(settings);
    store.open();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Seven days are 604800 seconds, and with ten sensors 6048000 rows.
    const qint64 seconds = days * DayMs / SecondMs;
    QElapsedTimer fill;
    fill.start();
    for (qint64 s = 0; s < seconds; ++s) {
        // The sensor's number is added as milliseconds, so the ten readings of one second have
        // different times: sensor 3 comes 3 ms after sensor 0.
        for (int sensor = 0; sensor < Sensors; ++sensor)
            store.add(
                ReadingAt(sensor, static_cast<quint64>(s + 1), now - days * DayMs + s * SecondMs + sensor));
        // True at s = 499, 999 and so on: 500 seconds of ten sensors make 5000 readings a commit.
        if (s % 500 == 499)
            store.commit(); // larger batches than the gateway's, to fill the days quickly
    }
    store.commit();
    History h;
    h.days = days;
    h.rows = seconds * Sensors;
    h.bytes = FilesBytes(settings.file);
    h.fillSeconds = static_cast<double>(fill.nsecsElapsed()) / 1e9;
    std::vector<double> times;
    // Twenty queries over ten sensors ask for each sensor twice; k = 13 asks for bed-4. The three
    // times passed are the start of the span, the point one hour before now, and now.
    for (int k = 0; k < 20; ++k) {
        QElapsedTimer query;
        query.start();
        const auto points = store.history(QStringLiteral("bed-%1").arg(k % Sensors + 1), now - days * DayMs,
                                          now - 3600 * SecondMs, now);
        times.push_back(static_cast<double>(query.nsecsElapsed()) / 1e6);
        h.points = points.size();
    }
    std::sort(times.begin(), times.end());
    // Index 10 of the 20 sorted times, the upper of the two middle ones.
    h.medianMs = times[times.size() / 2];
    h.worstMs = times.back();
    return h;
}

// Turns the figures into one Markdown section that begins with its own heading. Nothing is
// measured here, so wording and rounding can change without touching a figure.
QString Section(const std::vector<Cost>& costs, const CatchUp& catchUp, const History& history, bool quick) {
    QString out = QStringLiteral("## The gateway's store of readings\n\n");
    out += QStringLiteral("`t7k5-bench-store`%1 on %2, SQLite %3, the database on the machine's disk in the "
                          "working folder (WAL, synchronous=FULL). Method: `bench/README.md`.\n\n")
               .arg(quick ? QStringLiteral(" --quick") : QString(),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                    QString::fromLatin1(sqlite3_libversion()));
    out += QStringLiteral("**Cost of a reading** (%1 readings of ten sensors):\n\n"
                          "| batch | CPU per reading | wall per reading | bytes on disk per reading |\n"
                          "|---|---|---|---|\n")
               .arg(costs.front().readings);
    for (const Cost& c : costs)
        out +=
            QStringLiteral("| %1%2 | %3 µs | %4 µs | %5 |\n")
                .arg(c.batch)
                .arg(c.batch <= 3 ? QStringLiteral(" (ten sensors every second: a synced batch every 250 ms)")
                                  : QString())
                .arg(c.cpuUsPerReading, 0, 'f', 1)
                .arg(c.wallUsPerReading, 0, 'f', 1)
                .arg(c.bytesPerReading, 0, 'f', 1);
    // The floor of one nanosecond keeps the division defined if the measured time is 0.
    const double rate = catchUp.readings / std::max(catchUp.seconds, 1e-9);
    // The 190 is the net rate: 200 readings a second leave the queue while ten new ones join it. A
    // backlog of 36000 then takes 36000 / 190 = 189 s, or 3.2 minutes. A change to either rate in
    // the text needs the same change in the divisor.
    out += QStringLiteral(
               "\n**Catch-up after a one-hour outage of ten sensors** (%1 readings unsent): the store "
               "hands them over, 200 at a time, and takes their sent marks at %2 readings a second "
               "(%3 s, %4 s of CPU). At the default `catch_up_per_s = 200`, with ten new readings a "
               "second joining the end of the line, the broker has caught up after %5 s (%6 min).\n")
               .arg(catchUp.readings)
               .arg(rate, 0, 'f', 0)
               .arg(catchUp.seconds, 0, 'f', 2)
               .arg(catchUp.cpuSeconds, 0, 'f', 2)
               .arg(catchUp.readings / 190.0, 0, 'f', 0)
               .arg(catchUp.readings / 190.0 / 60.0, 0, 'f', 1);
    // The first marker stands twice in this text, and one arg() fills both places, with "a day" or
    // "7 days".
    out += QStringLiteral("\n**History query, %1 of ten sensors** (one reading a second each: %2 readings, "
                          "%3 MB on disk, filled in %4 s): one sensor's %1 as the page asks for them "
                          "(%5 points: a minute's last before the last hour, every reading of it) in %6 ms "
                          "median, %7 ms worst of 20.\n")
               .arg(history.days == 1 ? QStringLiteral("a day") : QStringLiteral("%1 days").arg(history.days))
               .arg(history.rows)
               .arg(static_cast<double>(history.bytes) / 1e6, 0, 'f', 0)
               .arg(history.fillSeconds, 0, 'f', 0)
               .arg(history.points)
               .arg(history.medianMs, 0, 'f', 1)
               .arg(history.worstMs, 0, 'f', 1);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("The gateway's store of readings: cost, catch-up, history"));
    args.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("One day of history, fewer readings."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Results page to write."),
                                  QStringLiteral("file"));
    args.addOptions({quick, page});
    args.process(app);
    const bool short_ = args.isSet(quick);

    // Progress goes to stderr, which leaves stdout to the finished section and the path it was
    // written to.
    std::fprintf(stderr, "cost of a reading\n");
    // A braced list is evaluated left to right, so the small batches are measured before the large
    // ones, and not at the same time.
    const std::vector<Cost> costs{CostOf(3, short_ ? 3000 : 12000), CostOf(250, short_ ? 20000 : 100000)};
    std::fprintf(stderr, "catch-up\n");
    // Ten sensors at one reading a second for 3600 seconds. The quick run keeps this size.
    const CatchUp catchUp = CatchUpOf(36000);
    std::fprintf(stderr, "history\n");
    const History history = HistoryOf(short_ ? 1 : 7);
    const QString section = Section(costs, catchUp, history, short_);
    std::printf("%s\n", section.toUtf8().constData());
    // The default lies in the source tree and so does not depend on the working folder, unlike the
    // databases above.
    const QString path =
        args.isSet(page) ? args.value(page)
                         : QDir(QStringLiteral(T7K5_SOURCE_DIR)).filePath(QStringLiteral("bench/results.md"));
    QString error;
    // The section has already been printed, so a page that cannot be written costs the exit status
    // but not the figures.
    if (!t7k5::bench::WriteSection(path, section, &error)) {
        std::fprintf(stderr, "error: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("written to %s\n", path.toUtf8().constData());
    return 0;
}
