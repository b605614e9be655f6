// The parameter rows over MQTT, pure: the topics the gateway takes, the values a set takes, the payloads
// it publishes, and the hub's number entities with their ranges.
#include "MqttMessages.h"
#include "ParameterTopics.h"
#include "RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace t7k5;
using namespace t7k5::gateway;

// Calls the topic, value, payload and discovery functions directly, with no broker, process or
// serial line. Topics are parsed and then rebuilt from the parsed row, so parser and builder are
// held to the same spelling; set values are checked as the 16-bit register they become; the
// discovery lists are compared with one another for order, topics and device. The tables and loops
// rely on the numbers starting at row 7 and on row 23 being the signed one.
class GatewayParameterTopics : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void topics_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("topic");
        // An empty kind means that the topic is no command at all; the sensor and row cells then
        // go unchecked.
        QTest::addColumn<QString>("kind"); // "", "get", "set"
        QTest::addColumn<QString>("sensor");
        QTest::addColumn<int>("row"); // -1: none
        QTest::newRow("set") << "t7k5"
                             << "t7k5/bed-1/parameters/air_temperature_offset/set"
                             << "set"
                             << "bed-1" << 7;
        QTest::newRow("set, last row") << "t7k5"
                                       << "t7k5/bed-1/parameters/soil_temperature_range_high/set"
                                       << "set"
                                       << "bed-1" << 24;
        // Still a command, only without a row. A parser that dropped it would leave the gateway
        // nothing to answer with an error that names the key.
        QTest::newRow("set, unknown key") << "t7k5"
                                          << "t7k5/bed-1/parameters/nothing/set"
                                          << "set"
                                          << "bed-1" << -1;
        QTest::newRow("get") << "t7k5"
                             << "t7k5/bed-1/parameters/get"
                             << "get"
                             << "bed-1" << -1;
        // The sensor is the third level here and the second with a one-level prefix, so levels
        // have to be counted from the end of the prefix.
        QTest::newRow("prefix of two levels") << "farm/t7k5"
                                              << "farm/t7k5/bed_4/parameters/illuminance_offset/set"
                                              << "set"
                                              << "bed_4" << 10;
        QTest::newRow("other prefix") << "t7k5"
                                      << "other/bed-1/parameters/get"
                                      << ""
                                      << "" << -1;
        // The prefix has to end at a slash; comparing only the leading characters would accept
        // this topic.
        QTest::newRow("prefix as a part of a word") << "t7k5"
                                                    << "t7k5x/bed-1/parameters/get"
                                                    << ""
                                                    << "" << -1;
        // This topic and the error topic are ones the gateway publishes on, so they must not be
        // read back as commands.
        QTest::newRow("the retained rows") << "t7k5"
                                           << "t7k5/bed-1/parameters"
                                           << ""
                                           << "" << -1;
        QTest::newRow("the errors") << "t7k5"
                                    << "t7k5/bed-1/parameters/error"
                                    << ""
                                    << "" << -1;
        // In MQTT a + also matches an empty level, so the set subscription would let this topic
        // through and the parser has to turn it down.
        QTest::newRow("set without key") << "t7k5"
                                         << "t7k5/bed-1/parameters//set"
                                         << ""
                                         << "" << -1;
        QTest::newRow("deeper") << "t7k5"
                                << "t7k5/bed-1/parameters/air_temperature_offset/set/x"
                                << ""
                                << "" << -1;
        QTest::newRow("state") << "t7k5"
                               << "t7k5/bed-1/state"
                               << ""
                               << "" << -1;
    }
    void topics() {
        QFETCH(QString, prefix);
        QFETCH(QString, topic);
        QFETCH(QString, kind);
        QFETCH(QString, sensor);
        QFETCH(int, row);
        const auto command = ParseParameterTopic(prefix, topic);
        // A command must be found exactly when the table names a kind, so this catches both a
        // missed command and a wrongly accepted topic.
        QCOMPARE(command.has_value(), !kind.isEmpty());
        if (!command)
            return;
        QCOMPARE(command->kind == ParameterCommand::Kind::Set ? QStringLiteral("set") : QStringLiteral("get"),
                 kind);
        QCOMPARE(command->sensor, sensor);
        // A missing row becomes -1, which covers both a get and a set with an unknown key.
        QCOMPARE(command->row.value_or(-1), row);
        // The way back: row 7 gives the key air_temperature_offset, and the topic built from it
        // must equal the one parsed.
        if (command->row)
            QCOMPARE(ParameterSetTopic(prefix, sensor, QString::fromLatin1(ParameterKey(row))), topic);
    }

    // A + stands for exactly one level. The two filters therefore match neither the retained rows,
    // which end at parameters, nor parameters/error, and the gateway is not sent its own messages.
    void subscriptionsCoverTheTopics() {
        const auto subscriptions = ParameterSubscriptions(QStringLiteral("farm/t7k5"));
        QCOMPARE(subscriptions.size(), std::size_t(2));
        QCOMPARE(subscriptions[0], QStringLiteral("farm/t7k5/+/parameters/get"));
        QCOMPARE(subscriptions[1], QStringLiteral("farm/t7k5/+/parameters/+/set"));
        QCOMPARE(ParametersGetTopic(QStringLiteral("farm/t7k5"), QStringLiteral("b")),
                 QStringLiteral("farm/t7k5/b/parameters/get"));
        QCOMPARE(ParametersErrorTopic(QStringLiteral("t7k5"), QStringLiteral("b")),
                 QStringLiteral("t7k5/b/parameters/error"));
    }

    void setValues_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("payload");
        // An int rather than a 16-bit type, so that the refusal mark -1 stays distinct from the
        // valid register 65535.
        QTest::addColumn<int>("registerValue"); // -1: refused
        QTest::newRow("12") << 7 << QByteArray("12") << 12;
        // What counts is that the number is whole, not that it has no decimal point: 12.0 is taken
        // and 2.5 further down is not.
        QTest::newRow("12.0 as the hub may send") << 7 << QByteArray("12.0") << 12;
        QTest::newRow("spaces and a line end") << 7 << QByteArray(" 12\n") << 12;
        QTest::newRow("0") << 7 << QByteArray("0") << 0;
        QTest::newRow("65535") << 8 << QByteArray("65535") << 65535;
        QTest::newRow("65536") << 8 << QByteArray("65536") << -1;
        // 65536 - 1 = 65535. A set takes negative numbers for an unsigned row as well, although
        // the hub's number entity offers 0 as the minimum.
        QTest::newRow("negative, unsigned row: two's complement") << 7 << QByteArray("-1") << 65535;
        // One below the lowest signed 16-bit value; the lower limit holds for unsigned rows too.
        QTest::newRow("below -32768") << 7 << QByteArray("-32769") << -1;
        QTest::newRow("fraction") << 7 << QByteArray("2.5") << -1;
        QTest::newRow("text") << 7 << QByteArray("twelve") << -1;
        QTest::newRow("empty") << 7 << QByteArray("") << -1;
        QTest::newRow("JSON") << 7 << QByteArray("{\"value\": 12}") << -1;
        // This is the whole number 1000 and in range, yet refused for its spelling. A general
        // conversion to double would accept both this and inf, so the text itself has to be
        // checked.
        QTest::newRow("exponent") << 7 << QByteArray("1e3") << -1;
        QTest::newRow("infinity") << 7 << QByteArray("inf") << -1;
        QTest::newRow("hex") << 7 << QByteArray("0x10") << -1;
        // 65536 - 10 = 65526, the two's complement pattern of -10.
        QTest::newRow("row 23 -10") << 23 << QByteArray("-10") << 65526;
        QTest::newRow("row 23 at its low end") << 23 << QByteArray("-32768") << 32768;
        QTest::newRow("row 23 at its high end") << 23 << QByteArray("32767") << 32767;
        // Row 8 takes values up to 65535, but in the signed row 32768 has the same bits as -32768
        // and would read back as that.
        QTest::newRow("row 23 past its end") << 23 << QByteArray("32768") << -1;
    }
    void setValues() {
        QFETCH(int, row);
        QFETCH(QByteArray, payload);
        QFETCH(int, registerValue);
        const SetValue value = ParameterSetValue(row, payload);
        // A refusal has two parts: no register value, and a text that names the row's key so that
        // the sender can tell which set failed.
        if (registerValue < 0) {
            QVERIFY(!value.registerValue);
            QVERIFY(value.refusal.contains(QString::fromLatin1(ParameterKey(row))));
            return;
        }
        QVERIFY2(value.registerValue, qPrintable(value.refusal));
        QCOMPARE(int(*value.registerValue), registerValue);
    }

    void payloads() {
        std::vector<uint16_t> registers(ParameterRowCount, 5);
        // The other rows hold 5. In the signed row the register 65535 must be published as -1,
        // while an unsigned row would show it as 65535.
        registers[SignedParameterRow] = 65535;
        const auto readings = DecodeParameters(registers, 0);
        const QJsonObject rows = QJsonDocument::fromJson(ParametersPayload(readings)).object();
        QCOMPARE(rows.size(), ParameterRowCount);
        QCOMPARE(rows["air_temperature_offset"].toInt(), 5);
        QCOMPARE(rows["soil_temperature_range_low"].toInt(), -1);
        QCOMPARE(rows["co2_voltage"].toInt(), 5);

        const QJsonObject refused =
            QJsonDocument::fromJson(ParameterErrorPayload(QStringLiteral("air_temperature_offset"), "70000",
                                                          QStringLiteral("too big")))
                .object();
        QCOMPARE(refused["key"].toString(), QStringLiteral("air_temperature_offset"));
        QCOMPARE(refused["value"].toDouble(), 70000.0);
        QCOMPARE(refused["reason"].toString(), QStringLiteral("too big"));
        const QJsonObject text =
            QJsonDocument::fromJson(ParameterErrorPayload(QStringLiteral("k"), "abc", QStringLiteral("r")))
                .object();
        QCOMPARE(text["value"].toString(), QStringLiteral("abc"));
    }

    // Checks each number entity field by field, then how the numbers sit in the full discovery and
    // removal lists, where they follow the five value entities.
    void numberEntities() {
        SensorConfig sensor;
        sensor.name = QStringLiteral("bed-7");
        sensor.address = 7;
        const auto numbers = ParameterDiscoveryMessages(QStringLiteral("farm/t7k5"), sensor);
        QCOMPARE(numbers.size(), std::size_t(18)); // rows 7 .. 24
        auto values = DiscoveryMessages(QStringLiteral("farm/t7k5"), sensor);
        // The device block of the first value entity is the reference that the numbers are
        // compared with.
        const QJsonObject valueDevice =
            QJsonDocument::fromJson(values.front().payload).object()["device"].toObject();
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            // The list is in row order without gaps: index 0 is row 7 and index 17 is row 24.
            const int row = 7 + static_cast<int>(k);
            const QString key = QString::fromLatin1(ParameterKey(row));
            const MqttMessage& m = numbers[k];
            // The slash in the prefix becomes an underscore here and in unique_id, because the
            // node has to be a single topic level; the command and state topics keep farm/t7k5 as
            // it is.
            QCOMPARE(m.topic, QStringLiteral("homeassistant/number/farm_t7k5_bed-7/%1/config").arg(key));
            QVERIFY(m.retain);
            const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
            QCOMPARE(o["command_topic"].toString(),
                     QStringLiteral("farm/t7k5/bed-7/parameters/%1/set").arg(key));
            QCOMPARE(o["state_topic"].toString(), QStringLiteral("farm/t7k5/bed-7/parameters"));
            // The entities share one state topic that carries all the rows as an object, so each
            // one picks out its own key.
            QCOMPARE(o["value_template"].toString(), QStringLiteral("{{ value_json.%1 }}").arg(key));
            QCOMPARE(o["entity_category"].toString(), QStringLiteral("config"));
            QCOMPARE(o["min"].toInt(), row == SignedParameterRow ? LowestParameterValue : 0);
            QCOMPARE(o["max"].toInt(), HighestValueOfRow(row));
            QCOMPARE(o["step"].toInt(), 1);
            QCOMPARE(o["unique_id"].toString(), QStringLiteral("farm_t7k5_bed-7_%1").arg(key));
            // With "all", the hub shows the entity as available only while both of its
            // availability topics say so.
            QCOMPARE(o["availability_mode"].toString(), QStringLiteral("all"));
            QCOMPARE(o["availability"].toArray().size(), 2);
            // Under the same device as the sensor's values.
            QCOMPARE(o["device"].toObject(), valueDevice);
        }
        QCOMPARE(QJsonDocument::fromJson(numbers.front().payload).object()["name"].toString(),
                 QStringLiteral("Air temperature offset"));
        // Index 16 is row 7 + 16 = 23. The limits are written out here, so a wrong constant behind
        // the comparisons in the loop would still show.
        QCOMPARE(QJsonDocument::fromJson(numbers[16].payload).object()["min"].toInt(), -32768); // row 23
        QCOMPARE(QJsonDocument::fromJson(numbers[16].payload).object()["max"].toInt(), 32767);
        QCOMPARE(QJsonDocument::fromJson(numbers[0].payload).object()["max"].toInt(), 65535);

        // Announced with the values only when writes are on, else removed; always removed with the sensor.
        QCOMPARE(values.size(), std::size_t(5 + 18));
        // Without the third argument the number topics are still listed, from index 5 on, but with
        // empty retained payloads. These clear what an earlier run with writes on may have left on
        // the broker.
        for (std::size_t k = 5; k < values.size(); ++k) {
            QCOMPARE(values[k].topic, numbers[k - 5].topic);
            QVERIFY(values[k].payload.isEmpty() && values[k].retain);
        }
        // The same length as without writes: a number topic has its place in the list either way.
        QCOMPARE(DiscoveryMessages(QStringLiteral("farm/t7k5"), sensor, true).size(), std::size_t(5 + 18));
        // Takes only the sensor's name, with no configuration, so a sensor that is no longer
        // configured can be removed too.
        const auto removals = DiscoveryRemovals(QStringLiteral("farm/t7k5"), QStringLiteral("bed-7"));
        QCOMPARE(removals.size(), std::size_t(5 + 18));
        for (const MqttMessage& m : removals) {
            QVERIFY(m.payload.isEmpty());
            QVERIFY(m.retain);
        }
        // The last removal is for row 24, so the removals end in the same order as the
        // announcements.
        QCOMPARE(removals.back().topic, numbers.back().topic);
    }
};

QTEST_GUILESS_MAIN(GatewayParameterTopics)
#include "tst_gateway_parameter_topics.moc"
