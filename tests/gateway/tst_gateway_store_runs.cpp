// t7k5-gateway with its store, as a process against a real mosquitto broker and an independent
// subscriber (mosquitto_sub), the simulated sensor serving four sensors on one line: the broker away for
// seconds, with and without the gateway killed (SIGKILL) in the middle, and afterwards every reading
// there, in order per sensor, with its original time, none twice but one the broker took as it went away (QoS
// 1); the gateway killed at random moments while writing, the database opening every time with the broker's
// acknowledged readings marked sent and no gap among them; the page's history across a restart; a database
// that is not one, a state folder that takes nothing, a file size limit and a full file system, with the
// polls and the live readings going on. The database is read by the test itself through SQLite.
//
// With T7K5_STORE_LONG=1 (scripts/store-soak) the break and the kills take a greenhouse line's sizes: ten
// sensors at one second, the broker away for 10 minutes (6000 readings), the gateway killed 100 times;
// each run prints what it counted (readings stored, in the break, arrived, repeated; kills).
#include "GatewayParts.h"
#include "PortMap.h"
#include "SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <sqlite3.h>
#include <unistd.h>

using namespace t7k5::test;

namespace {

constexpr int Long = 60000;

// How big the runs are: the suite's few seconds, or a greenhouse line's hours in minutes.
struct Sizes {
    QList<int> addresses;
    int breakIntervalMs = 0; // each sensor's interval in the broker's break
    int beforeKillMs = 0;    // the break until the gateway is killed (or not), and after
    int afterKillMs = 0;
    int leastInBreak = 0; // readings each sensor takes in the break at least
    int cuts = 0;         // power cuts
    int breakMs() const { return beforeKillMs + afterKillMs; }
};

Sizes RunSizes() {
    if (qEnvironmentVariableIntValue("T7K5_STORE_LONG") == 1)
        // 600 readings a sensor in the break; the gateway's restart costs the killed run a poll or two.
        return {{1, 2, 3, 4, 5, 6, 7, 42, 100, 247}, 1000, 300'000, 300'000, 590, 100};
    return {{1, 7, 42, 100}, 200, 4000, 3000, 10, 20};
}

QString SensorName(int address) {
    return QStringLiteral("bed-%1").arg(address);
}

QStringList SensorNames(const QList<int>& addresses) {
    QStringList names;
    for (int a : addresses)
        names << SensorName(a);
    return names;
}

QString Config(const QList<int>& addresses, quint16 brokerPort, const QString& extra = {},
               int intervalMs = 200) {
    QString text = QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 0\n\n");
    for (int a : addresses)
        text += QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = %3\n\n")
                    .arg(SensorName(a))
                    .arg(a)
                    .arg(intervalMs);
    text += QStringLiteral("[mqtt]\nurl = \"mqtt://127.0.0.1:%1\"\nclient_id = \"gw-store\"\nqos = 1\n"
                           "queue_size = 20\n\n")
                .arg(brokerPort);
    return text + extra;
}

struct Row {
    qint64 id = 0;
    QString sensor;
    qint64 sequence = 0;
    qint64 timeMs = 0;
    bool sent = false;
};

// The database as SQLite reads it: whether it is whole, and every reading in the order taken.
struct Database {
    bool opened = false;
    QString integrity;
    std::vector<Row> rows;
};

Database ReadDatabase(const QString& file) {
    Database out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    out.opened = true;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW)
        out.integrity = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
    sqlite3_finalize(check);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT r.id, s.name, r.sequence, r.time_ms, r.sent FROM readings r JOIN sensors s "
            "ON s.id = r.sensor ORDER BY r.id",
            -1, &select, nullptr) == SQLITE_OK) {
        while (sqlite3_step(select) == SQLITE_ROW)
            out.rows.push_back(
                {sqlite3_column_int64(select, 0),
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 1))),
                 sqlite3_column_int64(select, 2), sqlite3_column_int64(select, 3),
                 sqlite3_column_int64(select, 4) != 0});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return out;
}

struct Received {
    qint64 sequence = 0;
    qint64 timeMs = 0;
};

// Each sensor's state messages as the subscriber got them, in order.
std::map<QString, QList<Received>> ReceivedStates(Subscriber& sub, const QStringList& sensors) {
    std::map<QString, QList<Received>> out;
    for (const QString& name : sensors)
        for (const auto& m : sub.on(QStringLiteral("t7k5/%1/state").arg(name))) {
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            out[name].append(
                {o.value(QStringLiteral("sequence")).toInteger(),
                 QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
                     .toMSecsSinceEpoch()});
        }
    return out;
}

int Count(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

// The last sequence number the subscriber has of a sensor.
qint64 LastSequence(Subscriber& sub, const QString& sensor) {
    const auto states = sub.on(QStringLiteral("t7k5/%1/state").arg(sensor));
    if (states.isEmpty())
        return 0;
    return QJsonDocument::fromJson(states.last().payload)
        .object()
        .value(QStringLiteral("sequence"))
        .toInteger();
}

} // namespace

class GatewayStoreRunsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        broker_ = std::make_unique<Broker>();
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        sub_ = std::make_unique<Subscriber>(QStringLiteral("sub-store-%1").arg(QTest::currentTestFunction()));
        QVERIFY(sub_->start(broker_->port(), QStringLiteral("t7k5/#")));
        sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
        QVERIFY2(sim_->start({QStringLiteral("--ports"), ports_.path(), QStringLiteral("--com"),
                              QStringLiteral("4"), QStringLiteral("--address"), addressList()}),
                 qPrintable(sim_->errorText()));
        gateway_ = std::make_unique<GatewayProcess>();
    }

    void cleanup() {
        gateway_.reset();
        if (!mounted_.isEmpty()) {
            QProcess::execute(QStringLiteral("umount"), {mounted_});
            mounted_.clear();
        }
        sim_.reset();
        sub_.reset();
        broker_.reset();
    }

    void everyReadingArrivesAfterTheBrokersBreak_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the broker away") << false;
        QTest::newRow("the gateway killed while the broker is away") << true;
    }

    void everyReadingArrivesAfterTheBrokersBreak() {
        QFETCH(bool, killed);
        // More readings than fit in memory (queue_size 20): the store holds them, and sends them at its own
        // pace, five times the twenty a second the sensors give.
        const QString config =
            Config(sizes_.addresses, broker_->port(), QStringLiteral("[store]\ncatch_up_per_s = 100\n"),
                   sizes_.breakIntervalMs);
        QVERIFY(gateway_->start(config, ports_.path()));
        for (const QString& name : sensors_)
            QVERIFY2(sub_->waitForCount(QStringLiteral("t7k5/%1/state").arg(name), 3, Long),
                     qPrintable(gateway_->log()));
        broker_->stop();
        QVERIFY(gateway_->waitForLog(QStringLiteral("mqtt: lost the broker"), Long));
        const qint64 breakFrom = QDateTime::currentMSecsSinceEpoch();
        QTest::qWait(sizes_.beforeKillMs);
        if (killed) {
            gateway_->process().kill();
            QVERIFY(gateway_->process().waitForFinished(5000));
            QVERIFY(gateway_->start(config, ports_.path()));
            QVERIFY(WaitUntil(
                [&] { return Count(gateway_->log(), QStringLiteral("readings not yet sent")) == 2; }, Long));
        }
        QTest::qWait(sizes_.afterKillMs);
        const qint64 breakTo = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        // Taken back at 100 a second, ten a second more coming in.
        QVERIFY2(gateway_->waitForLog(QStringLiteral("caught up"), std::max(Long, 2 * sizes_.breakMs())),
                 qPrintable(gateway_->log()));
        QTest::qWait(1000);
        QVERIFY(gateway_->stop());
        // The catch-up at its pace is said, and its end once.
        QVERIFY(gateway_->log().contains(QStringLiteral("at 100 a second")));
        QCOMPARE(Count(gateway_->log(), QStringLiteral("caught up")), 1);
        const QString file = gateway_->stateFolder() + QStringLiteral("/t7k5/readings.db");
        const Database first = ReadDatabase(file);
        QVERIFY(first.opened && !first.rows.empty());
        const qint64 lastId = first.rows.back().id;
        // A poll that ended while the gateway stopped waits for the next start: started once more, it goes.
        const int runs = Count(gateway_->log(), QStringLiteral("readings not yet sent"));
        QVERIFY(gateway_->start(config, ports_.path()));
        QVERIFY(WaitUntil(
            [&] { return Count(gateway_->log(), QStringLiteral("readings not yet sent")) == runs + 1; },
            Long));
        QTest::qWait(2000);
        QVERIFY(gateway_->stop());
        QTest::qWait(1000);

        const Database db = ReadDatabase(file);
        QVERIFY(db.opened);
        QCOMPARE(db.integrity, QStringLiteral("ok"));
        const auto received = ReceivedStates(*sub_, sensors_);
        int storedAll = 0, inBreakAll = 0, arrivedAll = 0, repeatsAll = 0;
        for (const QString& name : sensors_) {
            std::map<qint64, qint64> stored; // sequence -> time, of the readings of the break's run
            qint64 previous = 0;
            int inBreak = 0;
            for (const Row& r : db.rows) {
                if (r.sensor != name || r.id > lastId)
                    continue;
                // Numbered without a gap, across the kill too.
                if (previous != 0)
                    QCOMPARE(r.sequence, previous + 1);
                previous = r.sequence;
                QVERIFY2(r.sent, qPrintable(QStringLiteral("%1 %2 not sent").arg(name).arg(r.sequence)));
                stored[r.sequence] = r.timeMs;
                inBreak += r.timeMs > breakFrom && r.timeMs < breakTo ? 1 : 0;
            }
            QVERIFY2(inBreak >= sizes_.leastInBreak,
                     qPrintable(QStringLiteral("%1: %2 readings in the break").arg(name).arg(inBreak)));
            // Every reading, in order, each with its original time. At QoS 1 a reading the broker took as it
            // went away, before its acknowledgement reached the gateway, may come once more, the same reading
            // (as libmosquitto sends it again); no other comes twice.
            QList<Received> got;
            int repeats = 0;
            for (const Received& r : received.at(name)) {
                if (r.sequence > previous)
                    continue;
                if (!got.isEmpty() && r.sequence <= got.last().sequence) {
                    QVERIFY2(stored.count(r.sequence) && stored.at(r.sequence) == r.timeMs &&
                                 r.timeMs <= breakFrom,
                             qPrintable(QStringLiteral("%1 %2 twice").arg(name).arg(r.sequence)));
                    ++repeats;
                    continue;
                }
                got << r;
            }
            QCOMPARE(static_cast<std::size_t>(got.size()), stored.size());
            auto it = stored.begin();
            for (const Received& r : got) {
                QCOMPARE(r.sequence, it->first);
                QCOMPARE(r.timeMs, it->second);
                ++it;
            }
            storedAll += static_cast<int>(stored.size());
            inBreakAll += inBreak;
            arrivedAll += static_cast<int>(got.size());
            repeatsAll += repeats;
        }
        qInfo("%lld sensors at %d ms, the broker away %.1f s%s: %d readings stored, %d of them in the break, "
              "%d arrived in order with their times, %d sent again at QoS 1",
              static_cast<long long>(sensors_.size()), sizes_.breakIntervalMs, (breakTo - breakFrom) / 1000.0,
              killed ? ", the gateway killed in the middle" : "", storedAll, inBreakAll, arrivedAll,
              repeatsAll);
    }

    // Killed at random moments while it polls, writes and publishes: the database opens every time, whole;
    // the readings marked sent are the oldest ones (no unsent reading before a sent one), each one the
    // subscriber has; once started again and caught up, every reading is there and none has another's
    // sequence number.
    void powerCuts() {
        const int Cuts = sizes_.cuts;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        const QString config = Config(sizes_.addresses, broker_->port(), {}, 150);
        const QString file = gateway_->stateFolder() + QStringLiteral("/t7k5/readings.db");
        for (int cut = 1; cut <= Cuts; ++cut) {
            QVERIFY(gateway_->start(config, ports_.path()));
            QVERIFY(WaitUntil(
                [&] { return Count(gateway_->log(), QStringLiteral("readings not yet sent")) == cut; },
                Long));
            QTest::qWait(static_cast<int>(random.bounded(200, 1500)));
            gateway_->process().kill();
            QVERIFY(gateway_->process().waitForFinished(5000));
            const Database db = ReadDatabase(file);
            QVERIFY(db.opened);
            QCOMPARE(db.integrity, QStringLiteral("ok"));
            qint64 firstUnsent = 0;
            for (const Row& r : db.rows) {
                if (!r.sent && firstUnsent == 0)
                    firstUnsent = r.id;
                if (r.sent && firstUnsent != 0)
                    QFAIL(qPrintable(QStringLiteral("cut %1: reading %2 sent after %3 unsent")
                                         .arg(cut)
                                         .arg(r.id)
                                         .arg(firstUnsent)));
            }
        }
        QVERIFY(!gateway_->log().contains(QStringLiteral("moved aside")));
        QVERIFY(gateway_->start(config, ports_.path()));
        QVERIFY(WaitUntil(
            [&] { return Count(gateway_->log(), QStringLiteral("readings not yet sent")) == Cuts + 1; },
            Long));
        QTest::qWait(3000);
        QVERIFY(gateway_->stop());
        QTest::qWait(1000);

        const Database db = ReadDatabase(file);
        QCOMPARE(db.integrity, QStringLiteral("ok"));
        const auto received = ReceivedStates(*sub_, sensors_);
        int sentAll = 0, unsentAll = 0;
        for (const QString& name : sensors_) {
            // At QoS 1 a reading the broker had when the gateway was killed may come again, the same one:
            // never another reading with its number.
            std::map<qint64, qint64> got;
            for (const Received& r : received.at(name)) {
                const auto [at, fresh] = got.emplace(r.sequence, r.timeMs);
                QCOMPARE(at->second, r.timeMs);
            }
            qint64 previous = 0;
            int unsent = 0; // the last poll, ended while the gateway stopped
            for (const Row& r : db.rows) {
                if (r.sensor != name)
                    continue;
                if (previous != 0)
                    QCOMPARE(r.sequence, previous + 1);
                previous = r.sequence;
                if (!r.sent) {
                    ++unsent;
                    ++unsentAll;
                    continue;
                }
                ++sentAll;
                QVERIFY(unsent == 0);
                const auto it = got.find(r.sequence);
                QVERIFY2(it != got.end(),
                         qPrintable(QStringLiteral("%1 %2 never arrived").arg(name).arg(r.sequence)));
                QCOMPARE(it->second, r.timeMs);
            }
            QVERIFY(previous > 20);
            QVERIFY(unsent <= 1);
        }
        qInfo("%d power cuts, %lld sensors: the database whole after each; %d readings marked sent, each one "
              "the subscriber has, %d the last poll left unsent",
              Cuts, static_cast<long long>(sensors_.size()), sentAll, unsentAll);
    }

    // The page's history after a restart holds the readings from before it.
    void historyAfterARestart() {
        const quint16 httpPort = FreePort();
        const QString config = Config(sizes_.addresses, broker_->port(),
                                      QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\n").arg(httpPort));
        QVERIFY(gateway_->start(config, ports_.path()));
        QVERIFY(sub_->waitForCount(QStringLiteral("t7k5/bed-7/state"), 10, Long));
        const QJsonObject before = history(httpPort, QStringLiteral("bed-7"));
        const QJsonArray timesBefore = before.value(QStringLiteral("time")).toArray();
        QVERIFY(timesBefore.size() >= 10);
        QVERIFY(gateway_->stop());
        QVERIFY(gateway_->start(config, ports_.path()));
        QVERIFY(
            WaitUntil([&] { return Count(gateway_->log(), QStringLiteral("http: the page")) == 2; }, Long));
        const QJsonObject after = history(httpPort, QStringLiteral("bed-7"));
        const QJsonArray timesAfter = after.value(QStringLiteral("time")).toArray();
        QVERIFY(timesAfter.size() >= timesBefore.size());
        for (qsizetype k = 0; k < timesBefore.size(); ++k) {
            QCOMPARE(timesAfter[k].toInteger(), timesBefore[k].toInteger());
            QCOMPARE(after.value(QStringLiteral("air_temperature_c")).toArray()[k].toDouble(),
                     before.value(QStringLiteral("air_temperature_c")).toArray()[k].toDouble());
        }
    }

    // --export: the stored readings as t7k5-cli poll --csv writes them, all of them or a sensor's from a
    // time on, beside a running gateway or after it.
    void exportAsTheCommandLineToolWrites() {
        QVERIFY(gateway_->start(Config(sizes_.addresses, broker_->port()), ports_.path()));
        QVERIFY(sub_->waitForCount(QStringLiteral("t7k5/bed-7/state"), 10, Long));
        const QTemporaryDir out;
        // Beside the running gateway.
        QCOMPARE(runExport({QStringLiteral("--export"), out.filePath(QStringLiteral("running.csv"))}), 0);
        QVERIFY(gateway_->stop());
        const Database db = ReadDatabase(gateway_->stateFolder() + QStringLiteral("/t7k5/readings.db"));
        QCOMPARE(runExport({QStringLiteral("--export"), out.filePath(QStringLiteral("all.csv"))}), 0);
        const qint64 since = db.rows[db.rows.size() / 2].timeMs;
        QCOMPARE(runExport({QStringLiteral("--export"), out.filePath(QStringLiteral("bed-7.csv")),
                            QStringLiteral("--sensor"), QStringLiteral("bed-7"), QStringLiteral("--since"),
                            QDateTime::fromMSecsSinceEpoch(since).toString(Qt::ISODateWithMs)}),
                 0);

        // t7k5-cli's own CSV of the same sensors, on the same line now free.
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), ports_.path());
        cli.setProcessEnvironment(env);
        const QString cliCsv = out.filePath(QStringLiteral("cli.csv"));
        cli.start(QStringLiteral(T7K5_CLI_PATH),
                  {QStringLiteral("poll"), QStringLiteral("--port"), QStringLiteral("COM4"),
                   QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--interval"),
                   QStringLiteral("200"), QStringLiteral("--count"), QStringLiteral("2"),
                   QStringLiteral("--csv"), cliCsv});
        QVERIFY(cli.waitForFinished(Long));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        const QStringList cliLines = Lines(cliCsv);
        QCOMPARE(cliLines.size(), 3);

        const QStringList all = Lines(out.filePath(QStringLiteral("all.csv")));
        QCOMPARE(all.first(), cliLines.first()); // the same header
        QCOMPARE(static_cast<std::size_t>(all.size() - 1), db.rows.size());
        QVERIFY(Lines(out.filePath(QStringLiteral("running.csv"))).size() > 10);
        // Each row in the CLI's shape: its fields, its time with milliseconds and offset, its numbers.
        const QRegularExpression shape(CsvShape(cliLines[1]));
        for (qsizetype k = 1; k < all.size(); ++k)
            QVERIFY2(shape.match(all[k]).hasMatch(),
                     qPrintable(all[k] + QStringLiteral(" against ") + cliLines[1]));
        // The first row is the first reading, at its time.
        QCOMPARE(QDateTime::fromString(all[1].section(',', 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 db.rows.front().timeMs);

        const QStringList one = Lines(out.filePath(QStringLiteral("bed-7.csv")));
        int expected = 0;
        for (const Row& r : db.rows)
            expected += r.sensor == QLatin1String("bed-7") && r.timeMs >= since ? 1 : 0;
        QCOMPARE(one.size() - 1, expected);
        for (qsizetype k = 1; k < one.size(); ++k) {
            QCOMPARE(one[k].section(',', 1, 1), QStringLiteral("7"));
            QVERIFY(QDateTime::fromString(one[k].section(',', 0, 0), Qt::ISODateWithMs).toMSecsSinceEpoch() >=
                    since);
        }
        // A time it cannot read is a usage error.
        QCOMPARE(runExport({QStringLiteral("--export"), QStringLiteral("-"), QStringLiteral("--since"),
                            QStringLiteral("yesterday")}),
                 2);
    }

    void faults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a database") << "corrupt"
                                        << "moved aside";
        QTest::newRow("read-only state folder") << "read-only"
                                                << "readings are not kept on disk";
        QTest::newRow("file size limit") << "size limit"
                                         << "store: cannot write";
        QTest::newRow("full file system") << "full"
                                          << "store: cannot write";
    }

    // Each fault is told once, and the readings go on reaching the broker as they are taken.
    void faults() {
        QFETCH(QString, fault);
        QFETCH(QString, says);
        const QString folder = gateway_->stateFolder() + QStringLiteral("/t7k5");
        QVERIFY(QDir().mkpath(folder));
        if (fault == QLatin1String("corrupt")) {
            QFile file(folder + QStringLiteral("/readings.db"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(16384, '\x6b'));
        } else if (fault == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QVERIFY(mount(folder, QStringLiteral("ro,size=1m")));
            else
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (fault == QLatin1String("full")) {
            if (::geteuid() != 0)
                QSKIP("a small file system of its own needs root to mount");
            QVERIFY(mount(folder, QStringLiteral("size=160k")));
        } else {
            // The gateway's own file size limit; SIGXFSZ it ignores itself.
            gateway_->fileSizeLimit = 192 * 1024;
        }
        const quint16 httpPort = FreePort();
        QVERIFY(
            gateway_->start(Config(sizes_.addresses, broker_->port(),
                                   QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\n").arg(httpPort), 100),
                            ports_.path()));
        QVERIFY2(gateway_->waitForLog(says, Long), qPrintable(gateway_->log()));
        // /metrics says it too: a store that writes, one that does not, or none.
        QVERIFY(gateway_->waitForLog(QStringLiteral("http: the page"), Long));
        const QByteArray metrics = get(httpPort, QStringLiteral("/metrics"));
        if (fault == QLatin1String("corrupt"))
            QVERIFY(QRegularExpression(QStringLiteral("t7k5_store_writing\\{[^}]*\\} 1\n"))
                        .match(QString::fromUtf8(metrics))
                        .hasMatch());
        else if (fault == QLatin1String("read-only"))
            QVERIFY(!metrics.contains("t7k5_store_writing{"));
        else
            QVERIFY2(QRegularExpression(QStringLiteral("t7k5_store_writing\\{[^}]*\\} 0\n"))
                         .match(QString::fromUtf8(metrics))
                         .hasMatch(),
                     metrics.constData());
        const qint64 told = LastSequence(*sub_, QStringLiteral("bed-7"));
        QVERIFY(WaitUntil([&] { return LastSequence(*sub_, QStringLiteral("bed-7")) > told + 20; }, Long));
        QTest::qWait(2000);
        const QString log = gateway_->log();
        QVERIFY2(Count(log, says) == 1, qPrintable(log));
        QVERIFY(gateway_->running());
        for (const QString& name : sensors_)
            QVERIFY(LastSequence(*sub_, name) > 20);
        QVERIFY(gateway_->stop());
        if (!mounted_.isEmpty()) {
            QCOMPARE(QProcess::execute(QStringLiteral("umount"), {mounted_}), 0);
            mounted_.clear();
        }
    }

private:
    int runExport(const QStringList& arguments) {
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), gateway_->stateFolder());
        exporter.setProcessEnvironment(env);
        exporter.start(QStringLiteral(T7K5_GATEWAY_PATH), arguments);
        if (!exporter.waitForFinished(Long))
            return -1;
        return exporter.exitCode();
    }

    static QStringList Lines(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A pattern for rows shaped as this one: the same fields, text where it has text, numbers where it has
    // numbers, the time as it writes times.
    static QString CsvShape(const QString& row) {
        QStringList fields;
        const QStringList parts = row.split(QLatin1Char(','));
        for (qsizetype k = 0; k < parts.size(); ++k) {
            if (k == 0)
                fields << QStringLiteral(
                    "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d");
            else if (k == 1)
                fields << QStringLiteral("\\d+");
            else if (k == 2)
                fields << QStringLiteral("[a-z0-9-]+");
            else
                fields << QStringLiteral("(-?\\d+(\\.\\d+)?)?");
        }
        return QLatin1Char('^') + fields.join(QLatin1Char(',')) + QLatin1Char('$');
    }

    bool mount(const QString& folder, const QString& options) {
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                               QStringLiteral("tmpfs"), folder}) != 0)
            return false;
        mounted_ = folder;
        return true;
    }

    QByteArray get(quint16 port, const QString& path) {
        QNetworkAccessManager manager;
        QNetworkReply* reply =
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
        WaitUntil([&] { return reply->isFinished(); }, Long);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    QJsonObject history(quint16 port, const QString& sensor) {
        QNetworkAccessManager manager;
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - 3600'000;
        QNetworkReply* reply = manager.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/sensors/%2/history?since=%3")
                                     .arg(port)
                                     .arg(sensor)
                                     .arg(since))));
        WaitUntil([&] { return reply->isFinished(); }, Long);
        const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return o;
    }

    QString addressList() const {
        QStringList list;
        for (int a : sizes_.addresses)
            list << QString::number(a);
        return list.join(QLatin1Char(','));
    }

    const Sizes sizes_ = RunSizes();
    const QStringList sensors_ = SensorNames(sizes_.addresses);
    PortMap ports_;
    std::unique_ptr<Broker> broker_;
    std::unique_ptr<Subscriber> sub_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<GatewayProcess> gateway_;
    QString mounted_;
};

QTEST_GUILESS_MAIN(GatewayStoreRunsTest)
#include "tst_gateway_store_runs.moc"
