// The gateway's store of readings, in process, on real SQLite files in a folder of the test's own:
// readings kept in the order taken with every field, marked sent, found again after the store is opened
// anew; a file that is not a database moved aside; a folder that cannot be made; the age and size
// bounds with what they drop counted; the history's two tiers.
#include "ReadingStore.h"
#include "StatePath.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5;
using namespace t7k5::gateway;

namespace {

constexpr qint64 MinuteMs = 60'000;
constexpr qint64 DayMs = 24 * 60 * MinuteMs;

// Only the first raw value varies, so a test can tell one reading from another by raw[0]. The
// address follows the name: 1 for bed-1, 7 for any other.
StoredReading Good(const QString& sensor, quint64 sequence, qint64 timeMs, uint16_t first = 215) {
    StoredReading r;
    r.sensor = sensor;
    r.address = sensor == QLatin1String("bed-1") ? 1 : 7;
    r.timeMs = timeMs;
    r.status = QStringLiteral("ok");
    r.responseMs = 12.3;
    r.raw = std::array<uint16_t, MeasurementCount>{first, 550, 1200, 180, 333};
    r.sequence = sequence;
    return r;
}

// A missed poll: responseMs and raw stay unset, and the store has to give them back as empty
// rather than as zeros.
StoredReading Missed(const QString& sensor, quint64 sequence, qint64 timeMs) {
    StoredReading r;
    r.sensor = sensor;
    r.address = 7;
    r.timeMs = timeMs;
    r.status = QStringLiteral("timeout");
    r.sequence = sequence;
    return r;
}

// The file lies in a subfolder that a new temporary folder does not have, so open() has to make
// it. The same dir gives the same path each time, which is how the first test finds its store
// again.
StoreSettings SettingsIn(const QTemporaryDir& dir, int maxMb = 256, int keepDays = 7) {
    StoreSettings s;
    s.file = dir.filePath(QStringLiteral("state/readings.db"));
    s.maxMb = maxMb;
    s.keepDays = keepDays;
    return s;
}

// The text of each logged line, in the order the spy caught them; the signal carries it as its
// first argument.
QStringList Logged(const QSignalSpy& spy) {
    QStringList lines;
    for (const auto& args : spy)
        lines << args.at(0).toString();
    return lines;
}

} // namespace

// Each test has its own folder and store, so none depends on another. The folder is declared
// before the store and so outlives it: the database is closed before its files are removed.
class GatewayStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingsKeptInOrderAndFoundAfterReopening() {
        QTemporaryDir dir;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::vector<qint64> ids;
        {
            // The inner block ends this store before the second one opens the same file, so what
            // is checked afterwards can only have come from disk.
            ReadingStore store(SettingsIn(dir));
            QVERIFY(store.open());
            QSignalSpy committed(&store, &ReadingStore::committed);
            ids.push_back(store.add(Good(QStringLiteral("bed-1"), 41, now - 3000)));
            ids.push_back(store.add(Missed(QStringLiteral("bed-7"), 9, now - 2000)));
            ids.push_back(store.add(Good(QStringLiteral("bed-1"), 42, now - 1000, 216)));
            // Ids are above 0 because add() returns 0 for a reading it could not store, and they
            // rise because unsent() takes an id as the place to go on from. unsent(0, n) therefore
            // starts at the very oldest.
            QVERIFY(ids[0] > 0 && ids[0] < ids[1] && ids[1] < ids[2]);
            // The batch goes in by itself within its time.
            QVERIFY(committed.wait(5000));
            // All three come in the first signal: they went in as one batch.
            QCOMPARE(committed.first().at(0).value<std::vector<StoredReading>>().size(), 3u);
            QCOMPARE(store.unsentCount(), 3);

            const auto unsent = store.unsent(0, 10);
            QCOMPARE(unsent.size(), 3u);
            QCOMPARE(unsent[0].id, ids[0]);
            QCOMPARE(unsent[0].sensor, QStringLiteral("bed-1"));
            QCOMPARE(unsent[0].address, 1);
            QCOMPARE(unsent[0].timeMs, now - 3000);
            QCOMPARE(unsent[0].status, QStringLiteral("ok"));
            // The optional is tested before it is read, as reading an empty one is undefined. The
            // tolerance leaves room for how the number is stored.
            QVERIFY(unsent[0].responseMs && qAbs(*unsent[0].responseMs - 12.3) < 1e-6);
            QVERIFY(unsent[0].raw);
            QCOMPARE((*unsent[0].raw)[0], uint16_t{215});
            // The first and the last raw value together show that all five came back in their
            // places.
            QCOMPARE((*unsent[0].raw)[4], uint16_t{333});
            QCOMPARE(unsent[0].sequence, 41u);
            QCOMPARE(unsent[1].status, QStringLiteral("timeout"));
            QVERIFY(!unsent[1].raw);
            QVERIFY(!unsent[1].responseMs);
            QCOMPARE((*unsent[2].raw)[0], uint16_t{216});
            // After an id: only those after it; a limit: only so many.
            QCOMPARE(store.unsent(ids[0], 10).size(), 2u);
            QCOMPARE(store.unsent(0, 1).size(), 1u);

            store.markSent(ids[0]);
            store.markSent(ids[0]); // twice: counted once
            QVERIFY(store.commit());
            QCOMPARE(store.unsentCount(), 2);
            QCOMPARE(store.unsent(0, 10).front().id, ids[1]);
        }
        ReadingStore again(SettingsIn(dir));
        QVERIFY(again.open());
        QCOMPARE(again.unsentCount(), 2);
        QCOMPARE(again.unsent(0, 10).front().id, ids[1]);
        // The sequence numbers go on from the store's, and so do its own numbers.
        QCOMPARE(again.lastSequences().at(QStringLiteral("bed-1")), 42u);
        QCOMPARE(again.lastSequences().at(QStringLiteral("bed-7")), 9u);
        // A new id above the last one from before the reopening: had the numbering started over, a
        // reader going on from an old id would pass over this reading.
        QVERIFY(again.add(Good(QStringLiteral("bed-1"), 43, now)) > ids[2]);
        int exported = 0;
        // A QCOMPARE that fails inside the lambda leaves only the lambda: the test is marked
        // failed, but the walk goes on and that reading is not counted.
        QVERIFY(again.forEach(now - 2500, QStringLiteral("bed-1"), [&](const StoredReading& r) {
            QCOMPARE(r.sensor, QStringLiteral("bed-1"));
            ++exported;
        }));
        QCOMPARE(exported, 2); // sequence 42, then 43 (41 is before the time asked for)
        // WAL, as the gateway alone writes it and an export reads it beside.
        QVERIFY(QFile::exists(SettingsIn(dir).file + QStringLiteral("-wal")));
    }

    void fileThatIsNotADatabaseIsMovedAside() {
        QTemporaryDir dir;
        const StoreSettings settings = SettingsIn(dir);
        QVERIFY(QDir().mkpath(QFileInfo(settings.file).absolutePath()));
        QFile file(settings.file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file must have content without SQLite's header: SQLite takes an empty file for a new
        // database and would open it without complaint.
        file.write(QByteArray(8192, '\x5a'));
        file.close();

        ReadingStore store(settings);
        // The spy is set up before open(), since the message comes during that call.
        QSignalSpy log(&store, &ReadingStore::logged);
        QVERIFY(store.open());
        QVERIFY(store.writing());
        QCOMPARE(log.size(), 1);
        QVERIFY2(Logged(log).first().contains(QLatin1String("moved aside")),
                 qPrintable(Logged(log).join('\n')));
        QCOMPARE(store.recoveries(), 1u);
        // The old file is kept under a name with a varying ending, hence the pattern. Exactly one
        // match shows it was renamed and not deleted.
        const QStringList aside = QDir(QFileInfo(settings.file).absolutePath())
                                      .entryList({QStringLiteral("readings.db.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(store.add(Good(QStringLiteral("bed-1"), 1, QDateTime::currentMSecsSinceEpoch())) > 0);
        QVERIFY(store.commit());
        QCOMPARE(store.unsentCount(), 1);
    }

    void folderThatCannotBeMadeLeavesNoStore() {
        QTemporaryDir dir;
        // A file where the folder would be: nobody, root included, can make a folder inside it.
        QFile blocker(dir.filePath(QStringLiteral("state")));
        // Opening for writing creates the file, under the very name SettingsIn uses for the
        // folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ReadingStore store(SettingsIn(dir));
        QSignalSpy log(&store, &ReadingStore::logged);
        QVERIFY(!store.open());
        QVERIFY(!store.writing());
        QCOMPARE(store.add(Good(QStringLiteral("bed-1"), 1, 0)), 0);
        // Counted after the add() as well, so a reading refused for want of a store adds no line
        // of its own.
        QCOMPARE(log.size(), 1);
        QVERIFY(Logged(log).first().contains(QLatin1String("polls and publishing go on")));
    }

    void readingsOlderThanKeepDaysGoAndTheUnsentAreCounted() {
        QTemporaryDir dir;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The size bound is left at 256 MB, far above four readings, so only the age of two days
        // can drop anything.
        ReadingStore store(SettingsIn(dir, 256, 2));
        QVERIFY(store.open());
        QSignalSpy log(&store, &ReadingStore::logged);
        const qint64 old1 = store.add(Good(QStringLiteral("bed-1"), 1, now - 3 * DayMs));
        // One minute past the limit, while the next reading is a full day inside it, so the cut
        // has to fall between them.
        const qint64 old2 = store.add(Good(QStringLiteral("bed-1"), 2, now - 2 * DayMs - MinuteMs));
        store.add(Good(QStringLiteral("bed-1"), 3, now - DayMs));
        store.add(Good(QStringLiteral("bed-1"), 4, now));
        QVERIFY(store.commit());
        store.markSent(old1);
        QVERIFY(store.commit());
        // The time is handed in, the same one the readings were dated from, so the one-minute
        // margin does not depend on how long the test takes.
        store.prune(now);
        QCOMPARE(store.dropped(), 1u); // old2: the one of the two old ones the broker never took
        QCOMPARE(store.unsentCount(), 2);
        const auto left = store.unsent(0, 10);
        QCOMPARE(left.size(), 2u);
        QVERIFY(left.front().id > old2);
        QCOMPARE(log.size(), 1);
        QVERIFY(Logged(log).first().contains(QLatin1String("older than 2 days")));
        // The history's minute tier goes with them.
        QCOMPARE(store.history(QStringLiteral("bed-1"), now - 4 * DayMs, now - 3600'000, now).size(), 2u);
    }

    void aFullStoreDropsTheOldestAndCountsTheUnsent() {
        QTemporaryDir dir;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One megabyte, with the default seven days. The readings span 40 seconds, so none goes
        // for its age.
        ReadingStore store(SettingsIn(dir, 1));
        QVERIFY(store.open());
        QSignalSpy log(&store, &ReadingStore::logged);
        constexpr int Count = 40'000; // far more than a megabyte holds
        qint64 last = 0;
        // Times rise by 1 ms from now - 40000 to now - 1, and the two sensors take turns, each
        // numbered 1 to 20000.
        for (int k = 0; k < Count; ++k)
            last = store.add(Good(k % 2 ? QStringLiteral("bed-1") : QStringLiteral("bed-7"),
                                  static_cast<quint64>(k / 2 + 1), now - Count + k,
                                  static_cast<uint16_t>(k % 1000)));
        QVERIFY(store.commit());
        QVERIFY2(store.usedBytes() <= 1024 * 1024, qPrintable(QString::number(store.usedBytes())));
        QVERIFY(store.dropped() > 0);
        // None was marked sent, so each reading is either still waiting or counted as dropped; one
        // lost silently would break the sum.
        QCOMPARE(static_cast<qint64>(store.dropped()) + store.unsentCount(), Count);
        // The newest are kept, the oldest went.
        const auto oldest = store.unsent(0, 1);
        QCOMPARE(oldest.size(), 1u);
        // What is left must be an unbroken run up to the newest id. With last at 40000 and 15000
        // left, the oldest would be 25001; a reading dropped from the middle would make it lower.
        QCOMPARE(oldest.front().id, last - store.unsentCount() + 1);
        QVERIFY(!log.isEmpty());
        QVERIFY(Logged(log).first().contains(QLatin1String("is full")));
    }

    void historyHasOnePointAMinuteBeforeTheFineTier() {
        QTemporaryDir dir;
        const qint64 hour = 60 * MinuteMs;
        // Rounded down to a whole minute so that the hour marks fall on minute borders. Otherwise
        // the range would cut through minutes and the count of points would shift.
        const qint64 now = (QDateTime::currentMSecsSinceEpoch() / MinuteMs) * MinuteMs;
        ReadingStore store(SettingsIn(dir));
        QVERIFY(store.open());
        // Three hours, a reading every 10 s; each minute's last good one is its point.
        quint64 sequence = 0;
        // 1080 steps, at 0, 10, 20, 30, 40 and 50 seconds of each minute, so a minute's last good
        // reading is the one at 50 seconds. The raw value is the number of the 10-second step,
        // which tells each reading from its neighbours.
        for (qint64 t = now - 3 * hour; t < now; t += 10'000) {
            store.add(
                Good(QStringLiteral("bed-1"), ++sequence, t, static_cast<uint16_t>((t / 10'000) % 60000)));
            store.add(Missed(QStringLiteral("bed-7"), sequence, t));
        }
        store.add(Missed(QStringLiteral("bed-1"), ++sequence, now - 1)); // a miss is no point
        // The third argument is where the fine tier begins: one point a minute before it, every
        // good reading from it on.
        const auto points = store.history(QStringLiteral("bed-1"), now - 2 * hour, now - hour, now);
        // An hour of minutes, then an hour of readings.
        QCOMPARE(points.size(), std::size_t(60 + 360));
        // Strictly rising times also rule out a reading given twice where the two tiers meet.
        for (std::size_t k = 1; k < points.size(); ++k)
            QVERIFY(points[k].timeMs > points[k - 1].timeMs);
        QCOMPARE(points.front().timeMs, now - 2 * hour + 50'000);
        QCOMPARE(points.front().raw[0], static_cast<uint16_t>(((now - 2 * hour + 50'000) / 10'000) % 60000));
        // The last minute before the border starts at now - hour - 60 s and its last reading is 50
        // s later. The next point is the reading exactly on the border, so nothing is missing or
        // doubled there.
        QCOMPARE(points[59].timeMs, now - hour - 10'000);
        QCOMPARE(points[60].timeMs, now - hour);
        QCOMPARE(points.back().timeMs, now - 10'000);
        // bed-7 was polled all along but only missed, so it has no points, just like a sensor the
        // store has never heard of.
        QVERIFY(store.history(QStringLiteral("bed-7"), now - 2 * hour, now - hour, now).empty());
        QVERIFY(store.history(QStringLiteral("nobody"), now - 2 * hour, now - hour, now).empty());
    }

    // The rows give the order of choice: STATE_DIRECTORY, then an absolute XDG_STATE_HOME, then
    // .local/state under HOME. HOME is set in each row, so the first two have to win over it. Only
    // the service's own folder gets no t7k5 added.
    void stateFolder_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("file");
        QTest::newRow("the service's")
            << QStringList{"STATE_DIRECTORY=/var/lib/t7k5", "HOME=/home/u"} << "/var/lib/t7k5/readings.db";
        QTest::newRow("XDG") << QStringList{"XDG_STATE_HOME=/x/state", "HOME=/home/u"}
                             << "/x/state/t7k5/readings.db";
        QTest::newRow("relative XDG ignored")
            << QStringList{"XDG_STATE_HOME=state", "HOME=/home/u"} << "/home/u/.local/state/t7k5/readings.db";
        QTest::newRow("home") << QStringList{"HOME=/home/u"} << "/home/u/.local/state/t7k5/readings.db";
    }

    void stateFolder() {
        QFETCH(QStringList, environment);
        QFETCH(QString, file);
        // Starts empty, so the variables of the machine running the test cannot change the
        // outcome.
        QProcessEnvironment env;
        for (const QString& pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QCOMPARE(StoreFilePath(QString(), env), file);
        // A path given outright is used as it stands, whatever the environment says.
        QCOMPARE(StoreFilePath(QStringLiteral("/data/r.db"), env), QStringLiteral("/data/r.db"));
    }
};

// No display is needed, but there is still an application object, whose event loop the wait for
// the committed signal relies on.
QTEST_GUILESS_MAIN(GatewayStoreTest)
#include "tst_gateway_store.moc"
