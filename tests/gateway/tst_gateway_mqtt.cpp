// t7k5-gateway against a real mosquitto broker, read back by an independent subscriber (mosquitto_sub),
// with the simulated sensor serving three sensors on one line: discovery, state and availability; the
// values against t7k5-cli's on the same registers; the broker away for ten seconds; a sensor that stops
// answering; the last will; SIGHUP and SIGTERM.
#include "GatewayParts.h"
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>

using namespace t7k5::test;

namespace {

constexpr int Long = 30000; // generous: a loaded 2-core machine

const QStringList Columns{QStringLiteral("air_temperature_c"), QStringLiteral("air_humidity_rh"),
                          QStringLiteral("illuminance_x10lx"), QStringLiteral("soil_temperature_c"),
                          QStringLiteral("soil_moisture_pct")};

struct Sensor {
    const char* name;
    int address;
};
const Sensor Three[] = {{"bed-1", 1}, {"bed-7", 7}, {"bed-42", 42}};

QString Config(quint16 brokerPort, const QString& sensors, const QString& mqttExtra = {}, int port = 4) {
    return QStringLiteral(
               "[line]\nport = \"COM%1\"\nbaud = 9600\ntimeout_ms = 300\nretries = 0\n\n%2\n"
               "[mqtt]\nurl = \"mqtt://127.0.0.1:%3\"\nclient_id = \"gw-test\"\nprefix = \"t7k5\"\n"
               "discovery = true\nqos = 1\n%4")
        .arg(port)
        .arg(sensors)
        .arg(brokerPort)
        .arg(mqttExtra);
}

QString SensorTables(int intervalMs, int offlineAfter = 3) {
    QString out;
    for (const Sensor& s : Three)
        out +=
            QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = %3\noffline_after = %4\n")
                .arg(QString::fromLatin1(s.name))
                .arg(s.address)
                .arg(intervalMs)
                .arg(offlineAfter);
    return out;
}

QJsonObject JsonOf(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// The last retained-or-live payload on a topic.
QByteArray Last(Subscriber& sub, const QString& topic) {
    const auto list = sub.on(topic);
    return list.isEmpty() ? QByteArray() : list.last().payload;
}

} // namespace

class GatewayMqttTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        broker_ = std::make_unique<Broker>();
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        sub_ = std::make_unique<Subscriber>(QStringLiteral("sub-%1").arg(QTest::currentTestFunction()));
        QVERIFY(sub_->start(broker_->port()));
    }

    void cleanup() {
        gateway_.reset();
        sim_.reset();
        sub_.reset();
        broker_.reset();
    }

    void discoveryStateAndAvailability() {
        startSim();
        startGateway(Config(broker_->port(), SensorTables(300)));
        for (const Sensor& s : Three) {
            const QString name = QString::fromLatin1(s.name);
            QVERIFY2(sub_->waitForCount(QStringLiteral("t7k5/%1/state").arg(name), 3, Long),
                     qPrintable(gateway_->log()));
        }
        QVERIFY(sub_->waitFor(
            [](const auto& m) {
                return m.topic == QLatin1String("t7k5/gateway/availability") && m.payload == "online";
            },
            Long));
        QSet<QString> uniqueIds;
        int fractionalResponseTimes = 0;
        for (const Sensor& s : Three) {
            const QString name = QString::fromLatin1(s.name);
            QVERIFY(sub_->waitFor(
                [&](const auto& m) {
                    return m.topic == QStringLiteral("t7k5/%1/availability").arg(name) &&
                           m.payload == "online";
                },
                Long));
            // The state: one JSON object a reading, every value a number, the time with its offset.
            const auto states = sub_->on(QStringLiteral("t7k5/%1/state").arg(name));
            const QJsonObject state = JsonOf(states.last().payload);
            QCOMPARE(state.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
            QVERIFY(state.value(QStringLiteral("response_ms")).toDouble() > 0);
            QCOMPARE(state.value(QStringLiteral("address")).toInt(), s.address);
            const QDateTime time =
                QDateTime::fromString(state.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
            QVERIFY(time.isValid());
            QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);
            for (const QString& column : Columns)
                QVERIFY2(state.value(column).isDouble(), qPrintable(column));
            QVERIFY(!states.last().retained);
            // Response times in tenths of a millisecond: never finer, and not rounded to whole ones.
            for (const auto& m : states) {
                const double ms = JsonOf(m.payload).value(QStringLiteral("response_ms")).toDouble();
                QVERIFY2(qAbs(ms * 10 - std::round(ms * 10)) < 1e-6, m.payload.constData());
                if (ms != std::round(ms))
                    ++fractionalResponseTimes;
            }

            // Discovery: one retained config a value, one device a sensor, the hub's classes and units.
            const QString node = QStringLiteral("t7k5_%1").arg(name);
            const std::map<QString, std::pair<QString, QString>> hub{
                {QStringLiteral("air_temperature_c"), {QStringLiteral("temperature"), QStringLiteral("°C")}},
                {QStringLiteral("air_humidity_rh"), {QStringLiteral("humidity"), QStringLiteral("%")}},
                {QStringLiteral("illuminance_x10lx"), {QStringLiteral("illuminance"), QStringLiteral("lx")}},
                {QStringLiteral("soil_temperature_c"), {QStringLiteral("temperature"), QStringLiteral("°C")}},
                {QStringLiteral("soil_moisture_pct"), {QStringLiteral("moisture"), QStringLiteral("%")}},
            };
            for (const auto& [column, classAndUnit] : hub) {
                const auto configs =
                    sub_->on(QStringLiteral("homeassistant/sensor/%1/%2/config").arg(node, column));
                QVERIFY2(!configs.isEmpty(), qPrintable(column));
                const QJsonObject c = JsonOf(configs.last().payload);
                QCOMPARE(c.value(QStringLiteral("device_class")).toString(), classAndUnit.first);
                QCOMPARE(c.value(QStringLiteral("unit_of_measurement")).toString(), classAndUnit.second);
                QCOMPARE(c.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
                QCOMPARE(c.value(QStringLiteral("state_topic")).toString(),
                         QStringLiteral("t7k5/%1/%2").arg(name, column));
                QCOMPARE(c.value(QStringLiteral("device"))
                             .toObject()
                             .value(QStringLiteral("identifiers"))
                             .toArray(),
                         QJsonArray{node});
                const QJsonArray availability = c.value(QStringLiteral("availability")).toArray();
                QCOMPARE(availability.size(), 2);
                QCOMPARE(availability[0].toObject().value(QStringLiteral("topic")).toString(),
                         QStringLiteral("t7k5/gateway/availability"));
                QCOMPARE(availability[1].toObject().value(QStringLiteral("topic")).toString(),
                         QStringLiteral("t7k5/%1/availability").arg(name));
                // Available only while both say so: a sensor is shown unavailable while the gateway is
                // offline, whatever its own topic last said.
                QCOMPARE(c.value(QStringLiteral("availability_mode")).toString(), QStringLiteral("all"));
                uniqueIds.insert(c.value(QStringLiteral("unique_id")).toString());
                // Tens of lux become lx in the hub: the template multiplies by ten.
                if (column == QLatin1String("illuminance_x10lx"))
                    QVERIFY(c.value(QStringLiteral("value_template"))
                                .toString()
                                .contains(QStringLiteral("* 10")));
                else
                    QVERIFY(!c.contains(QStringLiteral("value_template")));
            }

            // The per-value topics carry the same reading's numbers as its state (the state goes first).
            const auto all = sub_->messages();
            for (int k = static_cast<int>(all.size()) - 1; k >= 0; --k) {
                if (all[k].topic != QStringLiteral("t7k5/%1/state").arg(name) || k + 5 >= all.size())
                    continue;
                const QJsonObject st = JsonOf(all[k].payload);
                for (int v = 0; v < 5; ++v) {
                    const auto& m = all[k + 1 + v];
                    QCOMPARE(m.topic, QStringLiteral("t7k5/%1/%2").arg(name, Columns[v]));
                    QCOMPARE(m.payload.toDouble(), st.value(Columns[v]).toDouble());
                }
                break;
            }
        }
        QCOMPARE(uniqueIds.size(), 15);
        // Of nine and more response times, some have tenths (all of them whole would be one chance in 10^9).
        QVERIFY(fractionalResponseTimes > 0);
        // Retained: a subscriber that comes later gets the discovery and the availability at once.
        Subscriber late(QStringLiteral("late"));
        QVERIFY(late.start(broker_->port()));
        QVERIFY(late.waitFor(
            [](const auto& m) {
                return m.retained &&
                       m.topic == QLatin1String("homeassistant/sensor/t7k5_bed-42/soil_moisture_pct/config");
            },
            Long));
        QVERIFY(late.waitFor(
            [](const auto& m) {
                return m.retained && m.topic == QLatin1String("t7k5/gateway/availability") &&
                       m.payload == "online";
            },
            Long));
    }

    // The gateway and t7k5-cli read the same registers from a peer that always answers with them: the
    // values must be the same numbers. (The simulated sensor's values drift between any two reads,
    // so only fixed registers make the two comparable.)
    void valuesEqualTheCommandLineTools_data() {
        QTest::addColumn<QByteArray>("registers");
        QTest::newRow("usual") << QByteArray("0929 162E 034F 0744 0D05");
        QTest::newRow("frost and dry")
            << QByteArray("FE0C 0001 0000 FF9C FF83"); // -5.00 °C, soil -1.00 °C, -1.25 %
        QTest::newRow("highest") << QByteArray("2710 2710 FFFF 2710 2710");
    }

    void valuesEqualTheCommandLineTools() {
        QFETCH(QByteArray, registers);
        PortMap ports;
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(ports.link(5, peer.slavePath()));
        const QByteArray reply = RawWithCrc("07 03 0A " + registers);
        // A reply no earlier than the request can have reached a sensor at 9600 baud (8 bytes: 8.3 ms);
        // an earlier one is noise to a master that keeps the bus's rules.
        QElapsedTimer heard;
        const auto serve = [&] {
            if (peer.received().size() < 8) {
                heard.invalidate();
                return;
            }
            if (!heard.isValid())
                heard.start();
            if (heard.elapsed() >= 20) {
                peer.takeReceived();
                peer.write(reply);
                heard.invalidate();
            }
        };

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), ports.path());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(T7K5_CLI_PATH),
                  {QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM5"),
                   QStringLiteral("--address"), QStringLiteral("7"), QStringLiteral("--format"),
                   QStringLiteral("json")});
        QVERIFY(WaitUntil(
            [&] {
                serve();
                return cli.state() == QProcess::NotRunning;
            },
            Long));
        QCOMPARE(cli.exitCode(), 0);
        const QJsonObject fromCli = JsonOf(cli.readAllStandardOutput().trimmed());
        QVERIFY(!fromCli.isEmpty());

        gateway_ = std::make_unique<GatewayProcess>();
        QVERIFY(gateway_->start(
            Config(broker_->port(),
                   QStringLiteral("[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 200\n"), {}, 5),
            ports.path()));
        QVERIFY2(WaitUntil(
                     [&] {
                         serve();
                         return !sub_->on(QStringLiteral("t7k5/bed-7/state")).isEmpty();
                     },
                     Long),
                 qPrintable(gateway_->log()));
        const QJsonObject fromGateway = JsonOf(sub_->on(QStringLiteral("t7k5/bed-7/state")).first().payload);
        QCOMPARE(fromGateway.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        for (const QString& column : Columns) {
            QVERIFY2(fromCli.contains(column) && fromGateway.value(column).isDouble(), qPrintable(column));
            const QJsonValue cliValue = fromCli.value(column);
            const double expected =
                cliValue.isString() ? cliValue.toString().toDouble() : cliValue.toDouble();
            QCOMPARE(fromGateway.value(column).toDouble(), expected);
        }
        QVERIFY(gateway_->stop());
    }

    // The broker away for ten seconds: every reading within the queue's size arrives, in order, and the
    // gateway says online again once it is back.
    void brokerAwayTenSeconds() {
        startSim();
        startGateway(Config(broker_->port(),
                            QStringLiteral("[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 200\n"),
                            QStringLiteral("queue_size = 1000\n")));
        const QString topic = QStringLiteral("t7k5/bed-7/state");
        QVERIFY2(sub_->waitForCount(topic, 3, Long), qPrintable(gateway_->log()));
        const int onlineBefore =
            static_cast<int>(sub_->on(QStringLiteral("t7k5/gateway/availability")).size());

        broker_->stop();
        QVERIFY(gateway_->waitForLog(QStringLiteral("mqtt: lost the broker"), Long));
        QTest::qWait(10000);
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        QVERIFY(gateway_->waitForLog(QStringLiteral("sending"), Long));
        // The readings taken meanwhile (about 50) come after the gateway's new "online".
        QVERIFY(sub_->waitFor(
            [&](const auto&) {
                return sub_->on(QStringLiteral("t7k5/gateway/availability")).size() > onlineBefore &&
                       JsonOf(Last(*sub_, topic)).value(QStringLiteral("sequence")).toInt() > 60;
            },
            Long));
        QCOMPARE(Last(*sub_, QStringLiteral("t7k5/gateway/availability")), QByteArray("online"));

        // In order and none missing; at QoS 1 a reading may come twice around the break, never out of order.
        qint64 highest = 0;
        int duplicates = 0;
        for (const auto& m : sub_->on(topic)) {
            const qint64 seq = JsonOf(m.payload).value(QStringLiteral("sequence")).toInteger();
            if (seq <= highest) {
                ++duplicates;
                continue;
            }
            QCOMPARE(seq, highest + 1);
            highest = seq;
        }
        QVERIFY(highest > 60);
        qInfo("%lld readings, %d of them twice", highest, duplicates);
        QVERIFY(!gateway_->log().contains(QStringLiteral("dropped")));
    }

    // The sensor stops answering while the broker is away: once the broker is back the readings that
    // waited go out first, the misses among them, and only then the sensor's "offline", so that the hub
    // has the values before it is told the sensor's state. They are caught up slowly (5 a second), so that
    // they go out over many of the publisher's turns, not all in its first.
    void availabilityAfterTheReadingsThatWaited() {
        startSim();
        startGateway(Config(broker_->port(),
                            QStringLiteral("[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 200\n"
                                           "offline_after = 3\n"),
                            QStringLiteral("[store]\ncatch_up_per_s = 5\n")));
        const QString state = QStringLiteral("t7k5/bed-7/state");
        const QString availability = QStringLiteral("t7k5/bed-7/availability");
        QVERIFY2(sub_->waitFor(
                     [&](const auto& m) { return m.topic == availability && m.payload == "online"; }, Long),
                 qPrintable(gateway_->log()));
        QVERIFY(sub_->waitForCount(state, 3, Long));

        broker_->stop();
        QVERIFY(gateway_->waitForLog(QStringLiteral("mqtt: lost the broker"), Long));
        // What came before the break: the retained "online" is what the broker hands out again later.
        const qsizetype breakAt = sub_->messages().size();
        qint64 lastBefore = 0;
        for (const auto& m : sub_->on(state))
            lastBefore =
                std::max(lastBefore, JsonOf(m.payload).value(QStringLiteral("sequence")).toInteger());
        ::kill(static_cast<pid_t>(sim_->process.processId()), SIGSTOP);
        QVERIFY(gateway_->waitForLog(QStringLiteral("sensor bed-7 (address 7): offline"), Long));
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        const auto offlineAt = [&] {
            const auto all = sub_->messages();
            for (qsizetype k = breakAt; k < all.size(); ++k)
                if (all[k].topic == availability && all[k].payload == "offline")
                    return k;
            return qsizetype(-1);
        };
        const bool told = WaitUntil([&] { return offlineAt() >= 0; }, Long);
        ::kill(static_cast<pid_t>(sim_->process.processId()), SIGCONT);
        QVERIFY2(told, qPrintable(gateway_->log()));

        QRegularExpressionMatch sending;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("sending (\\d+) waiting readings"))
                 .globalMatch(gateway_->log()))
            sending = m;
        QVERIFY2(sending.hasMatch(), qPrintable(gateway_->log()));
        const int waited = sending.captured(1).toInt();
        QVERIFY(waited >= 3); // at least the three misses
        // The readings taken in the break that reached the subscriber before the "offline", each once.
        QSet<qint64> before;
        int misses = 0;
        const auto all = sub_->messages();
        for (qsizetype k = breakAt; k < offlineAt(); ++k) {
            if (all[k].topic != state)
                continue;
            const QJsonObject o = JsonOf(all[k].payload);
            const qint64 sequence = o.value(QStringLiteral("sequence")).toInteger();
            if (sequence > lastBefore && !before.contains(sequence)) {
                before.insert(sequence);
                misses += o.value(QStringLiteral("status")).toString() == QLatin1String("ok") ? 0 : 1;
            }
        }
        QVERIFY2(before.size() >= waited,
                 qPrintable(QStringLiteral("%1 of the %2 readings that waited came first")
                                .arg(before.size())
                                .arg(waited)));
        QVERIFY(misses >= 3);
    }

    // Without a store (its folder cannot be made), a queue in memory smaller than the break: the oldest
    // readings go, the newest arrive, the drop is told.
    void fullQueueWithoutAStoreDropsTheOldest() {
        startSim();
        startGateway(Config(broker_->port(),
                            QStringLiteral("[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 100\n"),
                            QStringLiteral("queue_size = 5\n[store]\npath = \"/dev/null/readings.db\"\n")));
        QVERIFY(gateway_->waitForLog(QStringLiteral("readings are not kept on disk"), Long));
        const QString topic = QStringLiteral("t7k5/bed-7/state");
        QVERIFY(sub_->waitForCount(topic, 2, Long));
        broker_->stop();
        QVERIFY(gateway_->waitForLog(QStringLiteral("mqtt: lost the broker"), Long));
        QVERIFY(gateway_->waitForLog(QStringLiteral("the oldest dropped"), Long));
        QTest::qWait(2000);
        const qint64 lastBefore = JsonOf(Last(*sub_, topic)).value(QStringLiteral("sequence")).toInteger();
        QVERIFY(broker_->start());
        QVERIFY(sub_->waitFor([&](const auto&) { return sub_->on(topic).size() > 8; }, Long));
        QVERIFY(WaitUntil(
            [&] {
                return JsonOf(Last(*sub_, topic)).value(QStringLiteral("sequence")).toInteger() >
                       lastBefore + 20;
            },
            Long));
        // After the break the first five readings follow each other, and a gap lies before them.
        QList<qint64> after;
        for (const auto& m : sub_->on(topic)) {
            const qint64 seq = JsonOf(m.payload).value(QStringLiteral("sequence")).toInteger();
            if (seq > lastBefore)
                after << seq;
        }
        // A reading handed to libmosquitto in the moment between the broker's going and the gateway's
        // seeing it is resent by the library at QoS 1 once the broker is back: it follows lastBefore
        // directly and was never in the queue. The queue's readings come after it.
        qint64 handed = lastBefore;
        while (!after.isEmpty() && after.first() == handed + 1)
            handed = after.takeFirst();
        QVERIFY(after.size() >= 5);
        QVERIFY2(after.first() > handed + 5, qPrintable(QStringLiteral("%1 after %2 (%3 before the break)")
                                                            .arg(after.first())
                                                            .arg(handed)
                                                            .arg(lastBefore)));
        for (int k = 1; k < 5; ++k)
            QCOMPARE(after[k], after[k - 1] + 1);
    }

    // A sensor that stops answering goes offline after offline_after misses, and comes back with its
    // first answer.
    void sensorStopsAnsweringAndComesBack() {
        startSim();
        startGateway(Config(broker_->port(), SensorTables(200, 3)));
        const QString availability = QStringLiteral("t7k5/bed-7/availability");
        QVERIFY(sub_->waitFor([&](const auto& m) { return m.topic == availability && m.payload == "online"; },
                              Long));
        ::kill(static_cast<pid_t>(sim_->process.processId()), SIGSTOP);
        QVERIFY2(WaitUntil([&] { return Last(*sub_, availability) == "offline"; }, Long),
                 qPrintable(gateway_->log()));
        // Offline at the third miss, not one later: the readings without values between its last good one
        // and its "offline" are offline_after.
        int misses = 0;
        bool wasOnline = false; // the gateway says "offline" for each sensor before its first poll too
        for (const auto& m : sub_->messages()) {
            if (m.topic == availability && m.payload == "online")
                wasOnline = true;
            if (m.topic == availability && m.payload == "offline" && wasOnline)
                break;
            if (m.topic == QLatin1String("t7k5/bed-7/state"))
                misses = JsonOf(m.payload).value(QStringLiteral("status")).toString() == QLatin1String("ok")
                             ? 0
                             : misses + 1;
        }
        QCOMPARE(misses, 3);
        // The change is retained: a subscriber that comes now is told "offline" at once.
        {
            Subscriber late(QStringLiteral("late-offline"));
            QVERIFY(late.start(broker_->port()));
            QVERIFY(late.waitFor([&](const auto& m) { return m.topic == availability; }, Long));
            const auto told = late.on(availability);
            QVERIFY(told.first().retained);
            QCOMPARE(told.first().payload, QByteArray("offline"));
        }
        // The misses were published too, as readings without values.
        const QJsonObject missed = JsonOf(Last(*sub_, QStringLiteral("t7k5/bed-7/state")));
        QCOMPARE(missed.value(QStringLiteral("status")).toString(), QStringLiteral("timeout"));
        QVERIFY(missed.value(QStringLiteral("air_temperature_c")).isNull());
        QVERIFY(missed.value(QStringLiteral("response_ms")).isNull());
        QCOMPARE(Last(*sub_, QStringLiteral("t7k5/gateway/availability")), QByteArray("online"));
        ::kill(static_cast<pid_t>(sim_->process.processId()), SIGCONT);
        QVERIFY2(WaitUntil([&] { return Last(*sub_, availability) == "online"; }, Long),
                 qPrintable(gateway_->log()));
        QVERIFY(gateway_->log().contains(QStringLiteral("sensor bed-7 (address 7): offline (timeout)")));
        Subscriber late(QStringLiteral("late-online"));
        QVERIFY(late.start(broker_->port()));
        QVERIFY(late.waitFor([&](const auto& m) { return m.topic == availability; }, Long));
        QVERIFY(late.on(availability).first().retained);
        QCOMPARE(late.on(availability).first().payload, QByteArray("online"));
    }

    // The broker publishes the gateway's last will when its connection dies without a goodbye.
    void lastWillWhenKilled() {
        startSim();
        startGateway(Config(broker_->port(), SensorTables(300)));
        QVERIFY(sub_->waitFor(
            [](const auto& m) {
                return m.topic == QLatin1String("t7k5/gateway/availability") && m.payload == "online";
            },
            Long));
        gateway_->process().kill();
        gateway_->process().waitForFinished(5000);
        QVERIFY(WaitUntil(
            [&] { return Last(*sub_, QStringLiteral("t7k5/gateway/availability")) == "offline"; }, Long));
        // The will is retained: a subscriber that comes after it finds the gateway offline.
        Subscriber late(QStringLiteral("late"));
        QVERIFY(late.start(broker_->port()));
        QVERIFY(late.waitFor(
            [](const auto& m) { return m.topic == QLatin1String("t7k5/gateway/availability"); }, Long));
        const auto told = late.on(QStringLiteral("t7k5/gateway/availability"));
        QVERIFY(told.first().retained);
        QCOMPARE(told.first().payload, QByteArray("offline"));
    }

    // SIGTERM: "offline" for the gateway and each sensor, retained, and a clean end.
    void terminatePublishesOffline() {
        startSim();
        startGateway(Config(broker_->port(), SensorTables(300)));
        for (const Sensor& s : Three)
            QVERIFY(sub_->waitFor(
                [&](const auto& m) {
                    return m.topic ==
                               QStringLiteral("t7k5/%1/availability").arg(QString::fromLatin1(s.name)) &&
                           m.payload == "online";
                },
                Long));
        QElapsedTimer took;
        took.start();
        QVERIFY(gateway_->stop());
        qInfo("SIGTERM to exit: %lld ms", took.elapsed());
        QVERIFY(WaitUntil(
            [&] { return Last(*sub_, QStringLiteral("t7k5/gateway/availability")) == "offline"; }, Long));
        for (const Sensor& s : Three)
            QCOMPARE(Last(*sub_, QStringLiteral("t7k5/%1/availability").arg(QString::fromLatin1(s.name))),
                     QByteArray("offline"));
        Subscriber late(QStringLiteral("late"));
        QVERIFY(late.start(broker_->port()));
        QVERIFY(late.waitFor(
            [](const auto& m) {
                return m.retained && m.topic == QLatin1String("t7k5/gateway/availability") &&
                       m.payload == "offline";
            },
            Long));
    }

    // SIGHUP: a sensor that left the file leaves the hub (empty retained configs); the others go on
    // without the line being dropped; a broken file is refused and the running setup stays.
    void reloadRemovesASensor() {
        startSim();
        startGateway(Config(broker_->port(), SensorTables(200)));
        QVERIFY(sub_->waitForCount(QStringLiteral("t7k5/bed-42/state"), 2, Long));

        gateway_->writeConfig(QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\n[[sensor\n"));
        gateway_->hangUp();
        QVERIFY(gateway_->waitForLog(QStringLiteral("reload refused"), Long));
        QVERIFY(gateway_->running());

        QString two;
        for (const Sensor& s : {Three[0], Three[1]})
            two += QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = 200\n")
                       .arg(QString::fromLatin1(s.name))
                       .arg(s.address);
        gateway_->writeConfig(Config(broker_->port(), two));
        gateway_->hangUp();
        QVERIFY(gateway_->waitForLog(QStringLiteral("reloaded"), Long));
        for (const QString& column : Columns)
            QVERIFY(sub_->waitFor(
                [&](const auto& m) {
                    return m.retained == false &&
                           m.topic ==
                               QStringLiteral("homeassistant/sensor/t7k5_bed-42/%1/config").arg(column) &&
                           m.payload.isEmpty();
                },
                Long));
        const int before = static_cast<int>(sub_->on(QStringLiteral("t7k5/bed-1/state")).size());
        QVERIFY(sub_->waitForCount(QStringLiteral("t7k5/bed-1/state"), before + 3, Long));
        const int lost = static_cast<int>(gateway_->log().count(QStringLiteral("line: COM4 lost")));
        QCOMPARE(lost, 0);
        // The late subscriber no longer finds the sensor that left.
        Subscriber late(QStringLiteral("late"));
        QVERIFY(late.start(broker_->port()));
        QVERIFY(late.waitFor(
            [](const auto& m) { return m.topic == QLatin1String("t7k5/bed-1/availability"); }, Long));
        for (const auto& m : late.messages())
            QVERIFY2(!m.topic.contains(QStringLiteral("bed-42")), qPrintable(m.topic));
    }

    // mqtts:// with ca_file, and a login whose password comes from password_file: the gateway checks the
    // broker's certificate, logs in, and never writes the password anywhere; a wrong password is
    // refused by the broker, told in the log, and tried again, without the gateway ending.
    void tlsAndLogin() {
        QTemporaryDir keys;
        const auto run = [&](const QString& program, const QStringList& arguments) {
            QProcess p;
            p.setWorkingDirectory(keys.path());
            p.start(program, arguments);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        // A certificate authority of the test's own, and the broker's certificate for 127.0.0.1.
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                     QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=t7k5 test CA")}));
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                     QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=127.0.0.1")}));
        QFile ext(keys.filePath(QStringLiteral("san.ext")));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        QVERIFY(run(QStringLiteral("openssl"),
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("san.ext")}));
        const QString secret = QStringLiteral("s3cret-Greenhouse-42");
        QVERIFY(run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), QStringLiteral("passwords"),
                     QStringLiteral("gw"), secret}));

        // The broker of init() is plain; this one speaks TLS and wants a login.
        cleanup();
        broker_ = std::make_unique<Broker>();
        broker_->anonymous = false;
        broker_->listenerOptions =
            QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\npassword_file %4\n")
                .arg(keys.filePath(QStringLiteral("ca.pem")), keys.filePath(QStringLiteral("server.pem")),
                     keys.filePath(QStringLiteral("server.key")), keys.filePath(QStringLiteral("passwords")));
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        sub_ = std::make_unique<Subscriber>(QStringLiteral("tls-sub"));
        sub_->connectOptions = {QStringLiteral("--cafile"), keys.filePath(QStringLiteral("ca.pem")),
                                QStringLiteral("-u"),       QStringLiteral("gw"),
                                QStringLiteral("-P"),       secret};
        QVERIFY(sub_->start(broker_->port()));

        QFile password(keys.filePath(QStringLiteral("gateway.password")));
        QVERIFY(password.open(QIODevice::WriteOnly));
        password.write(QStringLiteral("wrong-password\n").toUtf8());
        password.close();
        const QString config =
            QStringLiteral("[line]\nport = \"COM4\"\n[[sensor]]\nname = \"bed-7\"\naddress = 7\n"
                           "interval_ms = 300\n[mqtt]\nurl = \"mqtts://127.0.0.1:%1\"\n"
                           "username = \"gw\"\npassword_file = \"%2\"\nca_file = \"%3\"\n")
                .arg(broker_->port())
                .arg(password.fileName(), keys.filePath(QStringLiteral("ca.pem")));
        startSim();
        startGateway(config);
        QVERIFY2(gateway_->waitForLog(QStringLiteral("refused the connection"), Long),
                 qPrintable(gateway_->log()));
        QVERIFY(gateway_->stop());

        QVERIFY(password.open(QIODevice::WriteOnly | QIODevice::Truncate));
        password.write((secret + QStringLiteral("\n")).toUtf8());
        password.close();
        startGateway(config);
        QVERIFY2(sub_->waitForCount(QStringLiteral("t7k5/bed-7/state"), 2, Long),
                 qPrintable(gateway_->log()));
        QCOMPARE(JsonOf(Last(*sub_, QStringLiteral("t7k5/bed-7/state")))
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("ok"));
        QVERIFY(gateway_->stop());
        QVERIFY(!gateway_->log().contains(secret));
        QVERIFY(gateway_->log().contains(QStringLiteral("mqtt: connected to 127.0.0.1")));
    }

private:
    void startSim() {
        sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
        QVERIFY2(sim_->start({QStringLiteral("--ports"), ports_.path(), QStringLiteral("--com"),
                              QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("1,7,42")}),
                 qPrintable(sim_->errorText()));
    }

    void startGateway(const QString& config) {
        gateway_ = std::make_unique<GatewayProcess>();
        QVERIFY(gateway_->start(config, ports_.path()));
    }

    PortMap ports_;
    std::unique_ptr<Broker> broker_;
    std::unique_ptr<Subscriber> sub_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<GatewayProcess> gateway_;
};

QTEST_GUILESS_MAIN(GatewayMqttTest)
#include "tst_gateway_mqtt.moc"
