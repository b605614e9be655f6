// The set-up view's pure parts: every row as the API lists it, the [[sensor]] table for a found sensor, and
// the search for sensors over a scripted line (which addresses answer, and a queue that is full for a while).
#include "GatewayConfig.h"
#include "LineScan.h"
#include "ParameterRequests.h"
#include "RegisterMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace t7k5;
using namespace t7k5::web;

// Each slot builds its own objects, so the slots do not depend on each other's order. In the scan
// tests the scripted line is declared before the scan, because the scan's probe points into it.
class WebSetupPure : public QObject {
    Q_OBJECT
private slots:
    void everyRowListed();
    void sensorTable_data();
    void sensorTable();
    void sensorTableReadsBackAsConfiguration();
    void scanListsWhatAnswers();
    void scanWaitsForAFullQueue();
    void scanGivesUpOnAQueueThatStaysFull();
    void scanRefusesBadRangesAndASecondSweep();
    void movedDeviceListedAtItsNewAddress();
    void foundAsTheConfigurationStandsNow();
    void scanEndsWhenTheLineGoes();
};

// Gives each row its own value, so that two rows swapped on the way from register to JSON would
// show.
void WebSetupPure::everyRowListed() {
    std::vector<uint16_t> registers(ParameterRowCount);
    // The signed row gets 65526, which as a signed 16-bit number is 65526 - 65536 = -10. The
    // others get 100 plus their row, so row 3 holds 103.
    for (int row = 0; row < ParameterRowCount; ++row)
        registers[static_cast<std::size_t>(row)] =
            static_cast<uint16_t>(row == SignedParameterRow ? 65526 : 100 + row);
    const std::vector<ParameterReading> readings = DecodeParameters(registers, 0);
    const QJsonArray rows =
        QJsonDocument::fromJson(ParametersJson(QStringLiteral("bed-3"), readings)).array();
    QCOMPARE(rows.size(), ParameterRowCount);
    for (int row = 0; row < ParameterRowCount; ++row) {
        const QJsonObject o = rows[row].toObject();
        QCOMPARE(o["row"].toInt(), row);
        QCOMPARE(o["key"].toString(), QString::fromLatin1(ParameterKey(row)));
        // Rows count from 0 and registers from 6: row 0 is register 6, row 24 is register 30.
        QCOMPARE(o["register"].toInt(), row + 6);
        QCOMPARE(o["caption"].toString(),
                 QString::fromUtf8(ParameterCaptions[static_cast<std::size_t>(row)]));
        QCOMPARE(o["group"].toString(), QString::fromUtf8(ParameterGroupName(row)));
        // The signed row has to come out as -10; 65526 here would mean that its sign was lost.
        QCOMPARE(o["value"].toInt(), row == SignedParameterRow ? -10 : 100 + row);
        // The same object a single row's GET gives.
        QCOMPARE(o, ParameterObject(QStringLiteral("bed-3"), readings[static_cast<std::size_t>(row)]));
    }
}

// The name is "sensor-" and the address. If that is taken, a number is added, beginning at 2 and
// going up until the name is free: with sensor-8 and sensor-8-2 taken it is sensor-8-3.
void WebSetupPure::sensorTable_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::newRow("free name") << 55 << QStringList{QStringLiteral("bed-1")} << "sensor-55";
    QTest::newRow("name taken") << 55 << QStringList{QStringLiteral("sensor-55")} << "sensor-55-2";
    QTest::newRow("two taken") << 8 << QStringList{QStringLiteral("sensor-8"), QStringLiteral("sensor-8-2")}
                               << "sensor-8-3";
}

void WebSetupPure::sensorTable() {
    QFETCH(int, address);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    // Compared as a whole, line breaks included, because the text is meant to be pasted into a
    // configuration file as it stands.
    QCOMPARE(SensorTableText(address, taken),
             QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = 1000\n")
                 .arg(name)
                 .arg(address));
}

void WebSetupPure::sensorTableReadsBackAsConfiguration() {
    // Added to a file that has a sensor by that name already, the table is still a configuration that holds.
    const QString file =
        QStringLiteral("[line]\nport = \"COM4\"\n[[sensor]]\nname = \"sensor-247\"\naddress = 1\n") +
        SensorTableText(247, {QStringLiteral("sensor-247")});
    const auto result = gateway::ParseGatewayConfig(file, QStringLiteral("added.toml"));
    // The errors are checked before the configuration is used. The message tests for an empty list
    // again because front() must not be called on one.
    QVERIFY2(result.errors.empty(),
             qPrintable(result.errors.empty() ? QString() : result.errors.front().text()));
    // Sensors keep the order of the file, so the added one is at index 1, with the suffix that
    // keeps its name apart from the first.
    QCOMPARE(result.config->sensors.size(), std::size_t(2));
    QCOMPARE(result.config->sensors[1].address, 247);
    QCOMPARE(result.config->sensors[1].name, QStringLiteral("sensor-247-2"));
}

namespace {
// A line on which the given addresses answer; each probe answered from the event loop, as the client does.
struct ScriptedLine {
    QSet<int> answering;
    // Holds the addresses that were really tried, in order. Probes refused by a full queue or lost
    // with the line are not entered, so a retried address appears once.
    QList<int> asked;
    int refuseFirst = 0; // probes answered as by a full queue
    // 0 means that the line stays up, since a sweep cannot include address 0.
    int lineDownAt = 0;  // the address at which the line goes
    // The returned function keeps a pointer to this object, which therefore has to stay in place
    // and outlive the scan that uses it.
    LineScan::Probe probe() {
        return [this](uint8_t address, LineScan::Answered answered) {
            using Outcome = LineScan::Outcome;
            Outcome outcome = answering.contains(address) ? Outcome::Answered : Outcome::Silent;
            // The lost line comes before the full queue: at that address the answer is LineDown
            // even if refusals are left, and none is used up.
            if (lineDownAt == address)
                outcome = Outcome::LineDown;
            else if (refuseFirst > 0) {
                --refuseFirst;
                outcome = Outcome::Busy;
            }
            if (outcome == Outcome::Answered || outcome == Outcome::Silent)
                asked.append(address);
            // The zero timer delivers the answer after the probe has returned, never from inside
            // the call. Callback and outcome are captured by copy because the locals are gone by
            // then.
            QTimer::singleShot(0, [answered, outcome] { answered(outcome); });
        };
    }
};

// Passed to the scan as a function, not as a list, so the scan can ask for the configuration
// whenever it needs it.
QList<SensorConfig> Configured() {
    return {{QStringLiteral("bed-1"), 1, 1000, 3}, {QStringLiteral("bed-7"), 7, 1000, 3}};
}
} // namespace

// Sweeps the whole range, with two configured sensors (1 and 7) and two unknown ones (55 and 247)
// answering.
void WebSetupPure::scanListsWhatAnswers() {
    ScriptedLine line;
    line.answering = {1, 7, 55, 247};
    LineScan scan(line.probe(), Configured);
    QSignalSpy progress(&scan, &LineScan::progressed);
    QVERIFY(scan.start(1, 247));
    // Still running at this point, because no answer can arrive before the event loop turns.
    QVERIFY(scan.running());
    QCOMPARE(scan.total(), 247);
    // qWaitFor turns the event loop, which the scripted answers need in order to arrive at all.
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    QCOMPARE(scan.done(), 247);
    // One address at a time, each once, in order.
    QCOMPARE(line.asked.size(), 247);
    QCOMPARE(line.asked.front(), 1);
    QCOMPARE(line.asked.back(), 247);
    QVERIFY(std::is_sorted(line.asked.begin(), line.asked.end()));
    // At least one signal for each address; the test leaves room for further ones.
    QVERIFY(progress.size() >= 247);

    const QJsonObject status = scan.status();
    // The default of true makes a missing "running" key fail the check instead of passing as
    // false.
    QCOMPARE(status["running"].toBool(true), false);
    QCOMPARE(status["done"].toInt(), 247);
    QCOMPARE(status["total"].toInt(), 247);
    const QJsonArray found = status["found"].toArray();
    QCOMPARE(found.size(), 4);
    QCOMPARE(found[0].toObject()["address"].toInt(), 1);
    QVERIFY(found[0].toObject()["configured"].toBool());
    // A configured sensor needs no table to paste, so its text is empty.
    QCOMPARE(found[0].toObject()["toml"].toString(), QString());
    // The list follows the sweep, 1, 7, 55, 247, so index 2 is the first device that is not
    // configured.
    QCOMPARE(found[2].toObject()["address"].toInt(), 55);
    QVERIFY(!found[2].toObject()["configured"].toBool());
    QCOMPARE(found[2].toObject()["toml"].toString(),
             SensorTableText(55, {QStringLiteral("bed-1"), QStringLiteral("bed-7")}));
    QCOMPARE(found[3].toObject()["address"].toInt(), 247);
}

// The three refusals all fall on address 2, which is tried again until it gets through. The sweep
// then goes on, so no address is skipped and no error remains.
void WebSetupPure::scanWaitsForAFullQueue() {
    ScriptedLine line;
    line.answering = {3};
    line.refuseFirst = 3;
    LineScan scan(line.probe(), Configured);
    QVERIFY(scan.start(2, 4));
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    QCOMPARE(line.asked, (QList<int>{2, 3, 4}));
    QCOMPARE(scan.found().size(), 1);
    QVERIFY(!scan.status().contains("error"));
}

// With 1000 refusals the queue is still full when the scan stops trying. It has to end by itself
// with an error that names the queue.
void WebSetupPure::scanGivesUpOnAQueueThatStaysFull() {
    ScriptedLine line;
    line.refuseFirst = 1000;
    LineScan scan(line.probe(), Configured);
    QVERIFY(scan.start(1, 2));
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 20000));
    // An address that was only ever refused does not count as done.
    QCOMPARE(scan.done(), 0);
    QVERIFY(scan.status()["error"].toString().contains(QStringLiteral("queue")));
}

// Tries one range below 1, one above 247 and one that runs backwards, each of which has to leave
// the scan idle.
void WebSetupPure::scanRefusesBadRangesAndASecondSweep() {
    ScriptedLine line;
    LineScan scan(line.probe(), Configured);
    QVERIFY(!scan.start(0, 10));
    QVERIFY(!scan.start(1, 248));
    QVERIFY(!scan.start(20, 10));
    QVERIFY(!scan.running());
    QVERIFY(scan.start(10, 20));
    QVERIFY(!scan.start(1, 247)); // one at a time
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    // 10 to 20 with both ends included is 11 addresses, so the refused second start did not alter
    // the sweep under way.
    QCOMPARE(scan.done(), 11);
    QVERIFY(scan.start(5, 5)); // and again once it ended
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    // A range with equal ends is valid and holds one address.
    QCOMPARE(scan.total(), 1);
}

void WebSetupPure::movedDeviceListedAtItsNewAddress() {
    ScriptedLine line;
    line.answering = {55, 60};
    LineScan scan(line.probe(), Configured);
    QVERIFY(scan.start(50, 70));
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    // Changes the finished list without another sweep: the entry for 55 becomes 56, its table is
    // rewritten to match, and 60 stays as it was.
    scan.moved(55, 56);
    QCOMPARE(scan.found().size(), 2);
    QCOMPARE(scan.found()[0].address, 56);
    QCOMPARE(scan.found()[1].address, 60);
    QVERIFY(scan.found()[0].toml.contains(QStringLiteral("address = 56")));
}

void WebSetupPure::foundAsTheConfigurationStandsNow() {
    ScriptedLine line;
    line.answering = {55};
    QList<SensorConfig> configured = Configured();
    // Captures the list by reference, so each call gives the list as it is at that moment; the
    // list is declared before the scan so that it outlives it.
    LineScan scan(line.probe(), [&configured] { return configured; });
    QVERIFY(scan.start(54, 56));
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    QVERIFY(!scan.found().front().configured);
    // The technician adds the lines to the file; the gateway reloads it.
    SensorConfig added;
    added.name = QStringLiteral("sensor-55");
    added.address = 55;
    configured.append(added);
    // No sweep ran in between: "configured" and the table text follow from the configuration at
    // the time of asking, not from what held when the device answered.
    QVERIFY(scan.found().front().configured);
    QVERIFY(scan.found().front().toml.isEmpty());
    QVERIFY(scan.status()["found"].toArray()[0].toObject()["configured"].toBool());
}

// The line goes at 5, so the sweep ends after 1 to 4 and does not try the remaining addresses.
// What it had found by then, the sensor at 3, stays listed beside the error.
void WebSetupPure::scanEndsWhenTheLineGoes() {
    ScriptedLine line;
    line.answering = {3};
    line.lineDownAt = 5;
    LineScan scan(line.probe(), Configured);
    QVERIFY(scan.start(1, 247));
    QVERIFY(QTest::qWaitFor([&] { return !scan.running(); }, 10000));
    QCOMPARE(scan.done(), 4);
    QCOMPARE(line.asked, (QList<int>{1, 2, 3, 4}));
    QVERIFY(scan.status()["error"].toString().contains(QStringLiteral("lost the line")));
    QCOMPARE(scan.found().size(), 1);
}

// The scan's timers need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(WebSetupPure)
#include "tst_web_setup_pure.moc"
