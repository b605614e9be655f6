// The parameter rows from the hub: t7k5-gateway against a real mosquitto broker, an independent subscriber
// (mosquitto_sub) and publisher (mosquitto_pub), and the simulated sensor. A set writes the row and the
// retained rows show it; a value the row does not take, an unknown key or sensor, a retained set and writes
// off each give an error message and reach no sensor; discovery has the number entities with their ranges
// only with writes on. What the hub wrote is read back from the sensor with t7k5-cli, the gateway gone.
#include "GatewayParts.h"
#include "SimProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

namespace {

// Milliseconds. This is the limit given to the waitFor calls and to the QTRY wait on the number
// count; it bounds how long a missing message holds up a test.
constexpr int Long = 30000;
const QString Rows = QStringLiteral("t7k5/bed-1/parameters");
const QString Errors = QStringLiteral("t7k5/bed-1/parameters/error");

// Builds the gateway's configuration around the two things that differ between tests: the broker's
// port (%1) and the writes switch (%2). The rest has to agree with the fixture: COM4 and addresses
// 1 and 7 are what init() gives the simulator, and the prefix t7k5 is written out in Rows, Errors
// and the topics below. No sensor may be called bed-9 here, because one refused set depends on
// that name being unknown.
QString Config(quint16 brokerPort, bool writes) {
    return QStringLiteral(
               "[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 1\n\n"
               "[[sensor]]\nname = \"bed-1\"\naddress = 1\ninterval_ms = 500\n\n"
               "[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 500\n\n"
               "[mqtt]\nurl = \"mqtt://127.0.0.1:%1\"\nclient_id = \"gw-parameters\"\nprefix = \"t7k5\"\n"
               "discovery = true\nqos = 1\nwrites = %2\n")
        .arg(brokerPort)
        .arg(writes ? QStringLiteral("true") : QStringLiteral("false"));
}

// A payload that is empty, broken or not a JSON object gives an empty object, so a later value()
// is undefined and its toInt() is 0. The waits below look for 21 or 22, which such a payload
// cannot satisfy.
QJsonObject JsonOf(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

} // namespace

// Each test function, and each data row, gets its own simulator, broker and subscriber from
// init(), so no retained message or written register carries over. The gateway is left to the
// test, which picks the writes setting and may have to put a message on the broker first. Tests
// then publish a command, wait for the answer on the subscriber, and look at the gateway's log or
// the sensor for what happened on the line.
class GatewayMqttParameters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The order matters: the simulator needs the directory, and the subscriber needs the port of a
    // running broker. The gateway needs all of this, so startGateway() comes after it.
    void init() {
        ports_ = std::make_unique<QTemporaryDir>();
        sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
        QVERIFY2(sim_->start({QStringLiteral("--ports"), ports_->path(), QStringLiteral("--com"),
                              QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("1,7")}),
                 qPrintable(sim_->errorText()));
        broker_ = std::make_unique<Broker>();
        QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
        sub_ = std::make_unique<Subscriber>(QStringLiteral("sub-%1").arg(QTest::currentTestFunction()));
        // Subscribed before a gateway exists, so the gateway's messages arrive live, with the
        // retained flag clear. A subscriber that joins later gets the broker's stored copy with
        // the flag set, which is how the late subscribers below tell the two apart.
        QVERIFY(sub_->start(broker_->port()));
    }

    // Takes things down in the reverse order of their use: the gateway goes before the broker and
    // the simulator it talks to. A test may have dropped the gateway already; reset() on an empty
    // pointer does nothing. The ports directory stays until the next init() replaces it, by which
    // time the simulator is gone.
    void cleanup() {
        gateway_.reset();
        sub_.reset();
        broker_.reset();
        sim_.reset();
    }

    void setWritesTheRowAndTheRowsShowIt() {
        startGateway(true);
        // Every row, retained, once the gateway is there.
        QVERIFY2(sub_->waitFor([](const auto& m) { return m.topic == Rows && m.retained == false; }, Long),
                 qPrintable(gateway_->log()));
        const QJsonObject first = JsonOf(sub_->on(Rows).last().payload);
        // Rows 0 to 24, so the published object includes rows that have no number entity.
        QCOMPARE(first.size(), 25);
        QVERIFY(first.value(QStringLiteral("air_temperature_offset")).isDouble());
        const int before = first.value(QStringLiteral("air_temperature_offset")).toInt();
        // The new value must differ from the one the row holds, or rows published before the set
        // would satisfy the wait below. A row at 0 is set to 21; a row already at 21 is set to 22.
        const int wanted = before == 21 ? 22 : 21;

        publish(QStringLiteral("t7k5/bed-1/parameters/air_temperature_offset/set"),
                QByteArray::number(wanted));
        QVERIFY2(sub_->waitFor(
                     [&](const auto& m) {
                         return m.topic == Rows &&
                                JsonOf(m.payload).value(QStringLiteral("air_temperature_offset")).toInt() ==
                                    wanted;
                     },
                     Long),
                 qPrintable(gateway_->log()));
        QVERIFY(sub_->on(Errors).isEmpty());
        // The last of the rows is kept by the broker for a hub that comes later.
        Subscriber late(QStringLiteral("late-rows"));
        // This subscriber asks for the one topic and joins after the write, so a match with the
        // retained flag set can only be the broker's stored message, already holding the new
        // value.
        QVERIFY(late.start(broker_->port(), Rows));
        QVERIFY(late.waitFor(
            [&](const auto& m) {
                return m.retained &&
                       JsonOf(m.payload).value(QStringLiteral("air_temperature_offset")).toInt() == wanted;
            },
            Long));

        // get: read again and published again.
        const qsizetype published = sub_->on(Rows).size();
        // The get names bed-7 while the count taken above is bed-1's, so the comparison below
        // holds bed-1 to publishing nothing in the meantime.
        publish(QStringLiteral("t7k5/bed-7/parameters/get"), QByteArray());
        QVERIFY(sub_->waitFor([](const auto& m) { return m.topic == QLatin1String("t7k5/bed-7/parameters"); },
                              Long));
        QCOMPARE(sub_->on(Rows).size(), published);

        // On the sensor itself, read with nobody else on the line.
        gateway_.reset();
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same directory the simulator was given with --ports and the gateway was started
        // with, so COM4 means the simulated line for the CLI too.
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), ports_->path());
        cli.setProcessEnvironment(env);
        // Row 7 is air_temperature_offset and address 1 is bed-1, so this reads the register the
        // set was meant for, past the gateway and the broker.
        cli.start(QStringLiteral(T7K5_CLI_PATH),
                  {QStringLiteral("get"), QStringLiteral("7"), QStringLiteral("--port"),
                   QStringLiteral("COM4"), QStringLiteral("--address"), QStringLiteral("1"),
                   QStringLiteral("--format"), QStringLiteral("json")});
        QVERIFY(cli.waitForFinished(30'000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(JsonOf(cli.readAllStandardOutput().trimmed()).value(QStringLiteral("value")).toInt(),
                 wanted);
    }

    void refusedSetsSayWhyAndReachNoSensor_data() {
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QString>("topic");
        // The payload cells are spelled as QByteArray because Qt Test stores a bare string literal
        // as a QString, which would not fit this column. The topic and reason columns are QString
        // and can take literals.
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<QString>("errorTopic");
        // Only a fragment of the message, matched with contains(), so the wording around it may
        // change.
        QTest::addColumn<QString>("reason");
        const QString set = QStringLiteral("t7k5/bed-1/parameters/air_temperature_offset/set");
        QTest::newRow("too big") << true << set << QByteArray("70000") << false << Errors
                                 << "whole number from 0 to 65535";
        QTest::newRow("not a number")
            << true << set << QByteArray("warm") << false << Errors << "not a number";
        QTest::newRow("a fraction") << true << set << QByteArray("2.5") << false << Errors << "whole number";
        // A near miss, the real key without its _offset, so it shows that keys are matched whole.
        QTest::newRow("no such key") << true << QStringLiteral("t7k5/bed-1/parameters/air_temperature/set")
                                     << QByteArray("3") << false << Errors
                                     << "no parameter row named air_temperature";
        // The error goes out under the name used in the topic, although no such sensor is
        // configured, so the sender finds it beside its own command.
        QTest::newRow("no such sensor")
            << true << QStringLiteral("t7k5/bed-9/parameters/air_temperature_offset/set") << QByteArray("3")
            << false << QStringLiteral("t7k5/bed-9/parameters/error") << "no sensor named bed-9";
        // Here and in the next row the value 3 is one the row would take, which leaves the
        // retained flag, or the writes switch, as the only ground for refusal.
        QTest::newRow("retained") << true << set << QByteArray("3") << true << Errors << "retained";
        QTest::newRow("writes off") << false << set << QByteArray("3") << false << Errors
                                    << "writes over MQTT are off";
    }

    void refusedSetsSayWhyAndReachNoSensor() {
        QFETCH(bool, writes);
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retain);
        QFETCH(QString, errorTopic);
        QFETCH(QString, reason);
        // A retained set is one the broker hands to the gateway as it subscribes.
        if (retain)
            publish(topic, payload, true);
        // Must come after the retained publish above and before the plain one below, since a
        // message that is not retained is lost to a client that has not subscribed yet.
        startGateway(writes);
        // The gateway has subscribed once it is there (its availability comes first on its connection).
        QVERIFY(sub_->waitFor(
            [](const auto& m) {
                return m.topic == QLatin1String("t7k5/gateway/availability") && m.payload == "online";
            },
            Long));
        // Half a second of margin after the online message, so that the subscriptions are in place
        // before the plain set is sent.
        QTest::qWait(500);
        if (!retain)
            publish(topic, payload);
        QVERIFY2(sub_->waitFor([&](const auto& m) { return m.topic == errorTopic; }, Long),
                 qPrintable(gateway_->log()));
        const QJsonObject error = JsonOf(sub_->on(errorTopic).last().payload);
        QVERIFY2(error.value(QStringLiteral("reason")).toString().contains(reason),
                 qPrintable(error.value(QStringLiteral("reason")).toString()));
        // Sections count from 0: in t7k5/bed-1/parameters/air_temperature_offset/set, section 3 is
        // the key. An unknown key is therefore expected back as it was sent.
        QCOMPARE(error.value(QStringLiteral("key")).toString(), topic.section(QLatin1Char('/'), 3, 3));
        // The value may come back as a JSON number (70000) or as a string (warm); going through
        // QVariant turns both into text that can be compared with the payload.
        QCOMPARE(error.value(QStringLiteral("value")).toVariant().toString(), QString::fromUtf8(payload));
        QVERIFY(!sub_->on(errorTopic).last().retained);
        // Nothing was tried on the line: the gateway logs every write it makes.
        QTest::qWait(500);
        // Relies on the gateway using the word "written" when it logs a write, so the log text and
        // this check have to change together.
        QVERIFY2(!gateway_->log().contains(QStringLiteral("written")), qPrintable(gateway_->log()));
        // With writes off the rows are published on get only, and the hub has no number to set.
        if (!writes) {
            QVERIFY(sub_->on(Rows).isEmpty());
            // An empty payload on a config topic is how an entity is taken away from the hub.
            // last() needs a message to be there, so the removal must have been sent by now.
            QVERIFY(sub_->on(QStringLiteral("homeassistant/number/t7k5_bed-1/air_temperature_offset/config"))
                        .last()
                        .payload.isEmpty());
        }
    }

    void discoveryHasTheNumbersWithTheirRanges() {
        startGateway(true);
        for (const QString& sensor : {QStringLiteral("bed-1"), QStringLiteral("bed-7")}) {
            const QString node = QStringLiteral("t7k5_") + sensor;
            const QString topic =
                QStringLiteral("homeassistant/number/%1/soil_temperature_range_low/config").arg(node);
            // Waits for row 23, near the end of the announcements, which go out in row order after
            // the sensor's value entities. The air_temperature_c and air_temperature_offset
            // messages looked up with last() below have therefore come in by then.
            QVERIFY2(
                sub_->waitFor([&](const auto& m) { return m.topic == topic && !m.payload.isEmpty(); }, Long),
                qPrintable(gateway_->log()));
            const QJsonObject signedRow = JsonOf(sub_->on(topic).last().payload);
            // This row is a signed 16-bit register, unlike the offset row checked further down,
            // which runs from 0 to 65535.
            QCOMPARE(signedRow.value(QStringLiteral("min")).toInt(), -32768);
            QCOMPARE(signedRow.value(QStringLiteral("max")).toInt(), 32767);
            QCOMPARE(signedRow.value(QStringLiteral("step")).toInt(), 1);
            QCOMPARE(signedRow.value(QStringLiteral("entity_category")).toString(), QStringLiteral("config"));
            QCOMPARE(signedRow.value(QStringLiteral("command_topic")).toString(),
                     QStringLiteral("t7k5/%1/parameters/soil_temperature_range_low/set").arg(sensor));
            // The hub groups entities by these identifiers, so equal ones put the numbers and the
            // measured values under one device.
            QCOMPARE(
                signedRow.value(QStringLiteral("device")).toObject().value(QStringLiteral("identifiers")),
                JsonOf(sub_->on(QStringLiteral("homeassistant/sensor/%1/air_temperature_c/config").arg(node))
                           .last()
                           .payload)
                    .value(QStringLiteral("device"))
                    .toObject()
                    .value(QStringLiteral("identifiers")));
            const QJsonObject offset = JsonOf(
                sub_->on(QStringLiteral("homeassistant/number/%1/air_temperature_offset/config").arg(node))
                    .last()
                    .payload);
            QCOMPARE(offset.value(QStringLiteral("min")).toInt(), 0);
            QCOMPARE(offset.value(QStringLiteral("max")).toInt(), 65535);
            // Rows 7 .. 24, not the carbon-dioxide group.
            QVERIFY(
                sub_->on(QStringLiteral("homeassistant/number/%1/co2_voltage/config").arg(node)).isEmpty());
            // Every row's entity, however the broker spaces them out (row 24's comes after row 23's).
            const auto numbers = [&] {
                // Counts messages, not distinct topics. The slash after the node name keeps a
                // sensor such as bed-10 from being counted for bed-1.
                int count = 0;
                for (const auto& m : sub_->messages())
                    count += m.topic.startsWith(QStringLiteral("homeassistant/number/%1/").arg(node)) &&
                                     !m.payload.isEmpty()
                                 ? 1
                                 : 0;
                return count;
            };
            // 24 - 7 + 1 = 18 rows. The comparison is >= because an entity announced twice is
            // counted twice; the count is taken anew on each try while events are handled.
            QTRY_VERIFY2_WITH_TIMEOUT(numbers() >= 18, qPrintable(QString::number(numbers())), Long);
        }
        // Retained, for a hub that comes later.
        Subscriber late(QStringLiteral("late-numbers"));
        QVERIFY(late.start(broker_->port(), QStringLiteral("homeassistant/number/#")));
        QVERIFY(late.waitFor(
            [](const auto& m) {
                return m.retained &&
                       m.topic == QLatin1String("homeassistant/number/t7k5_bed-7/illuminance_offset/config");
            },
            Long));
    }

private:
    // Needs the broker port and the ports directory from init(). A gateway still held from before
    // is replaced.
    void startGateway(bool writes) {
        gateway_ = std::make_unique<GatewayProcess>();
        QVERIFY(gateway_->start(Config(broker_->port(), writes), ports_->path()));
    }

    // Runs mosquitto_pub to its end. At QoS 1 it waits for the broker's acknowledgement, so on
    // return the broker has the message; the retained case depends on that, as its set must be
    // stored before the gateway starts.
    void publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        QStringList arguments{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(broker_->port()),
                              QStringLiteral("-q"), QStringLiteral("1"),
                              QStringLiteral("-t"), topic};
        // mosquitto_pub has a switch of its own for a message without content, which the get uses.
        if (payload.isEmpty())
            arguments << QStringLiteral("-n");
        else
            arguments << QStringLiteral("-m") << QString::fromUtf8(payload);
        if (retain)
            arguments << QStringLiteral("-r");
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"), arguments), 0);
    }

    // Members are destroyed in reverse order of declaration, so the gateway would go first and the
    // directory with the ports last, as in cleanup().
    std::unique_ptr<QTemporaryDir> ports_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Broker> broker_;
    std::unique_ptr<Subscriber> sub_;
    std::unique_ptr<GatewayProcess> gateway_;
};

QTEST_GUILESS_MAIN(GatewayMqttParameters)
#include "tst_gateway_mqtt_parameters.moc"
