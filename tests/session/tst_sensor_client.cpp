// The sensor client over a real pseudo-terminal: each call against the simulated sensor, and against a
// scripted bus of sensors where a test needs what the simulated one does not do (a row that echoes a
// write but holds another value, a second sensor at the new address, silence, a line that goes); the
// lanes taking turns, their bounds, owners that leave, and the line coming back by itself.
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "ScriptedBus.h"
#include "SensorClient.h"
#include "SerialLinePort.h"
#include "Session.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <set>

using namespace t7k5;
using namespace t7k5::test;

Q_DECLARE_METATYPE(t7k5::SensorResult::Refusal)

namespace {

constexpr int Long = 30000;
constexpr uint8_t SimAddress = 100;

// A serial line whose device is not there, with the times the client tried to open it.
class WatchedPort : public SerialLinePort {
public:
    WatchedPort(std::vector<qint64>& opens, const QElapsedTimer& clock)
        : SerialLinePort(QStringLiteral("/dev/t7k5-no-such-device"),
                         PortNames(QStringLiteral("/nonexistent"))),
          opens_(opens), clock_(clock) {}
    bool open() override {
        opens_.push_back(clock_.elapsed());
        return SerialLinePort::open();
    }

private:
    std::vector<qint64>& opens_;
    const QElapsedTimer& clock_;
};

// Results as their calls end, and whether any came from inside the call that asked.
struct Results {
    std::vector<SensorResult> got;
    std::vector<int> tags;
    bool insideCall = false;
    bool calling = false;

    SensorClient::Done take(int tag = 0) {
        return [this, tag](const SensorResult& r) {
            insideCall = insideCall || calling;
            got.push_back(r);
            tags.push_back(tag);
        };
    }
    template <typename Ask> SensorClient::CallId ask(Ask asking) {
        calling = true;
        const SensorClient::CallId id = asking();
        calling = false;
        return id;
    }
};

// The simulated sensor as COM4 of a port map of the test's own, and a client on it at 19200 baud.
struct SimClient {
    QTemporaryDir dir;
    SimProcess sim;
    std::unique_ptr<SensorClient> client;

    bool start() {
        if (!dir.isValid() || !sim.start(QStringList{"--ports", dir.path(), "--com", "4", "--baud", "19200"}))
            return false;
        client = std::make_unique<SensorClient>(
            std::make_unique<SerialLinePort>(QStringLiteral("COM4"), PortNames(dir.path()), 19200));
        client->start();
        return client->lineUp();
    }
};

// A scripted bus as COM3, and a client on it at 19200 baud with a short time-out.
struct BusClient {
    PortMap ports;
    std::unique_ptr<PtyPeer> peer = std::make_unique<PtyPeer>();
    std::unique_ptr<ScriptedBus> bus = std::make_unique<ScriptedBus>(*peer);
    std::unique_ptr<SensorClient> client;

    bool start() {
        if (!peer->isValid() || !ports.link(3, peer->slavePath()))
            return false;
        client = std::make_unique<SensorClient>(
            std::make_unique<SerialLinePort>(QStringLiteral("com3"), PortNames(ports.path()), 19200));
        client->setTimeoutMs(150);
        client->start();
        return client->lineUp();
    }
};

} // namespace

class SensorClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void callsAgainstTheSensor();
    void timeOutHasNoResponseTime();
    void readBackMismatch_data();
    void readBackMismatch();
    void changeAddress_data();
    void changeAddress();
    void lanesTakeTurns();
    void networkLaneIsBounded_data();
    void networkLaneIsBounded();
    void cancelAndDropOwner();
    void cancelUnderWayEndsAfterItsExchange();
    void stopEndsEveryCall();
    void lineGoesAndComesBack_data();
    void lineGoesAndComesBack();
    void reopenPauseGrowsToItsCap();
    void portNames_data();
    void portNames();
};

// Each call's main path against the simulated sensor, each answered from the event loop.
void SensorClientTest::callsAgainstTheSensor() {
    SimClient line;
    QVERIFY2(line.start(), qPrintable(line.sim.errorText()));
    SensorClient& client = *line.client;
    Results results;

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(results.ask([&] { return client.readMeasurement(SimAddress, results.take()); }) != 0);
    QVERIFY(results.got.empty());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(1), Long);
    {
        const SensorResult& r = results.got.back();
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.statusWord(), QStringLiteral("ok"));
        QVERIFY(r.failure.isEmpty());
        QVERIFY(r.measurement);
        QVERIFY(r.measurement->values[0] > 10.0 && r.measurement->values[0] < 35.0);
        // Request handed to the line -> the reply's last byte.
        QVERIFY(r.responseMs);
        QCOMPARE(*r.responseMs, double(r.exchange.endNs - r.exchange.sentNs) / 1e6);
        QVERIFY(*r.responseMs > 0);
        QCOMPARE(r.endNs, r.exchange.endNs);
        QVERIFY(r.time >= before.addMSecs(-1) && r.time <= QDateTime::currentDateTimeUtc().addMSecs(1));
        QCOMPARE(r.steps.size(), std::size_t(1));
    }

    client.readParameters(SimAddress, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(2), Long);
    QVERIFY(results.got.back().ok());
    QCOMPARE(int(results.got.back().parameters.size()), ParameterRowCount);
    QCOMPARE(results.got.back().parameters.at(23).value, -40);
    QCOMPARE(results.got.back().parameters.at(24).registerNumber, uint16_t(30));

    client.readParameter(SimAddress, 23, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(3), Long);
    QVERIFY(results.got.back().ok());
    QCOMPARE(results.got.back().parameters.size(), std::size_t(1));
    QCOMPARE(results.got.back().parameters.front().row, 23);
    QCOMPARE(results.got.back().parameters.front().raw, uint16_t(0xFFD8));

    // A write: its echo, then the read-back, which holds the value.
    client.writeParameter(SimAddress, 7, 15, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(4), Long);
    {
        const SensorResult& r = results.got.back();
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.written, std::optional<uint16_t>(15));
        QCOMPARE(r.readBack, std::optional<uint16_t>(15));
        QCOMPARE(r.steps.size(), std::size_t(2));
        QCOMPARE(FrameRegister(r.steps[0].request), ParameterWriteRegister(7));
        QCOMPARE(FrameRegister(r.exchange.request), ParameterReadRegister(7));
    }

    client.queryAddress(results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(5), Long);
    QVERIFY(results.got.back().ok());
    QCOMPARE(results.got.back().address, std::optional<uint8_t>(SimAddress));

    // An address change onto a free address: the check there (no answer), the change, the proof.
    client.setTimeoutMs(200);
    client.changeAddress(SimAddress, 42, false, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(6), Long);
    {
        const SensorResult& r = results.got.back();
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.address, std::optional<uint8_t>(42));
        QCOMPARE(r.steps.size(), std::size_t(3));
        QCOMPARE(r.steps[0].judgement.verdict, ReplyVerdict::NoReply);
        QVERIFY(IsAddressChange(r.steps[1].request));
        QCOMPARE(int(r.exchange.request[0]), 42);
        QVERIFY(r.measurement);
    }
    client.readMeasurement(42, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(7), Long);
    QVERIFY(results.got.back().ok());

    QVERIFY(!results.insideCall);
    QCOMPARE(client.exchanges(), quint64(10));
    QVERIFY(client.lineUse() > 0 && client.lineUse() <= 1);
    QCOMPARE(client.waiting(), 0);
}

// No reply: no response time, and the result's time is the time-out's end.
void SensorClientTest::timeOutHasNoResponseTime() {
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->silent.insert(1);
    line.client->setRetries(1);
    Results results;
    line.client->readMeasurement(1, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(1), Long);
    const SensorResult& r = results.got.back();
    QCOMPARE(r.status, ExchangeStatus::Timeout);
    QCOMPARE(r.statusWord(), QStringLiteral("timeout"));
    QVERIFY(!r.ok());
    QVERIFY(!r.responseMs);
    QVERIFY(!r.measurement);
    QCOMPARE(r.exchange.tries, 2);
    QVERIFY(r.endNs - r.exchange.sentNs >= qint64{150} * 1'000'000);
    QVERIFY2(r.failure.contains(QStringLiteral("time-out")) && r.failure.contains(QStringLiteral("150 ms")),
             qPrintable(r.failure));
    QCOMPARE(line.bus->requests.size(), std::size_t(2));
}

// A row that echoes the write and keeps another value: a failure with both values.
void SensorClientTest::readBackMismatch_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("writtenText");
    QTest::addColumn<QString>("heldText");
    QTest::newRow("row 7") << 7 << 15 << 12 << "15 (000F)"
                           << "12 (000C)";
    QTest::newRow("row 23, signed") << 23 << 0xFFD8 << 40 << "-40 (FFD8)"
                                    << "40 (0028)";
    QTest::newRow("the same low byte") << 9 << 0x0105 << 0x0005 << "261 (0105)"
                                       << "5 (0005)";
}

void SensorClientTest::readBackMismatch() {
    QFETCH(int, row);
    QFETCH(int, written);
    QFETCH(int, held);
    QFETCH(QString, writtenText);
    QFETCH(QString, heldText);
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->setRegister(1, ParameterReadRegister(row), static_cast<uint16_t>(held));
    line.bus->stubbornRows.insert(row);
    Results results;
    line.client->writeParameter(1, row, static_cast<uint16_t>(written), results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(1), Long);
    const SensorResult& r = results.got.back();
    QVERIFY(!r.ok());
    QCOMPARE(r.refusal, SensorResult::Refusal::ReadBackMismatch);
    QCOMPARE(r.status, ExchangeStatus::Ok); // both exchanges were right
    QCOMPARE(r.written, std::optional<uint16_t>(static_cast<uint16_t>(written)));
    QCOMPARE(r.readBack, std::optional<uint16_t>(static_cast<uint16_t>(held)));
    QVERIFY2(r.failure.contains(writtenText) && r.failure.contains(heldText), qPrintable(r.failure));
    QCOMPARE(line.bus->requests.size(), std::size_t(2));
}

// Onto an address that answers: refused, nothing written, unless forced; onto a free one: the change.
void SensorClientTest::changeAddress_data() {
    QTest::addColumn<int>("newAddress");
    QTest::addColumn<bool>("force");
    QTest::addColumn<SensorResult::Refusal>("refusal");
    QTest::addColumn<QList<int>>("functions"); // of the requests on the line, in order
    QTest::newRow("taken") << 2 << false << SensorResult::Refusal::AddressTaken << QList<int>{3};
    QTest::newRow("taken, forced") << 2 << true << SensorResult::Refusal::None << QList<int>{6, 3};
    QTest::newRow("free") << 3 << false << SensorResult::Refusal::None << QList<int>{3, 6, 3};
    QTest::newRow("the same") << 1 << false << SensorResult::Refusal::None << QList<int>{6, 3};
}

void SensorClientTest::changeAddress() {
    QFETCH(int, newAddress);
    QFETCH(bool, force);
    QFETCH(SensorResult::Refusal, refusal);
    QFETCH(QList<int>, functions);
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->addSensor(2);
    Results results;
    line.client->changeAddress(1, static_cast<uint8_t>(newAddress), force, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(1), Long);
    const SensorResult& r = results.got.back();
    QCOMPARE(r.refusal, refusal);
    QList<int> seen;
    for (const auto& request : line.bus->requests)
        seen << request.function;
    QCOMPARE(seen, functions);
    if (refusal == SensorResult::Refusal::AddressTaken) {
        QVERIFY(!r.ok());
        QVERIFY(line.bus->has(1));
        QVERIFY2(r.failure.contains(QStringLiteral("address %1 answers already").arg(newAddress)),
                 qPrintable(r.failure));
        QVERIFY(!r.address);
    } else {
        QVERIFY2(r.ok(), qPrintable(r.failure));
        QCOMPARE(r.address, std::optional<uint8_t>(static_cast<uint8_t>(newAddress)));
        QCOMPARE(line.bus->requests.back().address, newAddress);
        QVERIFY(line.bus->has(newAddress));
    }
}

// While both lanes hold calls, neither goes twice in a row; the line sees them in the same order.
void SensorClientTest::lanesTakeTurns() {
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(50);
    line.bus->addSensor(60);
    Results results;
    SensorClient& client = *line.client;
    for (int k = 0; k < 10; ++k) {
        QVERIFY(client.readMeasurement(50, results.take('n')) != 0);
        QVERIFY(client.readMeasurement(60, results.take('p'), SensorCallOptions::poll()) != 0);
    }
    QCOMPARE(client.waiting(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(20), Long);
    int networkLeft = 10;
    int pollsLeft = 10;
    std::string order;
    for (const int tag : results.tags)
        order += static_cast<char>(tag);
    for (std::size_t k = 0; k < order.size(); ++k) {
        (order[k] == 'n' ? networkLeft : pollsLeft) -= 1;
        if (k + 1 < order.size() && order[k] == order[k + 1])
            QVERIFY2((order[k] == 'n' ? pollsLeft : networkLeft) == 0, order.c_str());
        QVERIFY(results.got[k].ok());
        QCOMPARE(int(results.got[k].exchange.reply[0]), order[k] == 'n' ? 50 : 60);
        QCOMPARE(line.bus->requests[k].address, order[k] == 'n' ? 50 : 60);
    }
    QCOMPARE(line.bus->requests.size(), std::size_t(20));
    QCOMPARE(client.waiting(), 0);
    QCOMPARE(client.exchanges(), quint64(20));
}

// The network lane refuses what it cannot hold, in all and of one owner; the polls' lane has no bound.
void SensorClientTest::networkLaneIsBounded_data() {
    QTest::addColumn<quintptr>("owner");
    QTest::addColumn<int>("room");
    QTest::newRow("in all") << quintptr(0) << SensorClient::NetworkLaneSize;
    QTest::newRow("of one owner") << quintptr(7) << SensorClient::OwnerShare;
}

void SensorClientTest::networkLaneIsBounded() {
    QFETCH(quintptr, owner);
    QFETCH(int, room);
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(50);
    SensorClient& client = *line.client;
    Results results;
    int accepted = 0;
    for (int k = 0; k < room + 5; ++k)
        accepted += client.readMeasurement(50, results.take(1), SensorCallOptions::network(owner)) != 0;
    QCOMPARE(accepted, room);
    // Another owner, and a poll, still get in.
    QVERIFY(client.readMeasurement(50, results.take(2), SensorCallOptions::poll()) != 0);
    if (owner != 0)
        QVERIFY(client.readMeasurement(50, results.take(3), SensorCallOptions::network(owner + 1)) != 0);
    const std::size_t all = static_cast<std::size_t>(room + 5 + 1 + (owner != 0 ? 1 : 0));
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), all, Long);
    int full = 0;
    for (const SensorResult& r : results.got) {
        if (r.refusal == SensorResult::Refusal::LaneFull) {
            ++full;
            QVERIFY(!r.ok());
            QVERIFY(r.steps.empty());
            QVERIFY(!r.failure.isEmpty());
        } else {
            QVERIFY2(r.ok(), qPrintable(r.failure));
        }
    }
    QCOMPARE(full, 5);
    // The refusals came first: they did not wait.
    for (std::size_t k = 0; k < 5; ++k)
        QCOMPARE(results.got[k].refusal, SensorResult::Refusal::LaneFull);
    // With room again, a call is taken.
    QVERIFY(client.readMeasurement(50, results.take(), SensorCallOptions::network(owner)) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), all + 1, Long);
    QVERIFY(results.got.back().ok());
}

// A cancelled call and a departed owner's calls end without going out; the others are served.
void SensorClientTest::cancelAndDropOwner() {
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->addSensor(2);
    line.bus->addSensor(3);
    SensorClient& client = *line.client;
    Results results;
    constexpr quintptr Leaves = 11;
    constexpr quintptr Stays = 12;
    for (int k = 0; k < 3; ++k)
        client.readMeasurement(1, results.take(1), SensorCallOptions::network(Leaves));
    client.readMeasurement(2, results.take(2), SensorCallOptions::network(Stays));
    const SensorClient::CallId cancelled =
        client.readMeasurement(2, results.take(3), SensorCallOptions::network(Stays));
    client.readMeasurement(3, results.take(4), SensorCallOptions::poll());
    client.cancel(cancelled);
    client.dropOwner(Leaves);
    QCOMPARE(client.waiting(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(6), Long);
    for (std::size_t k = 0; k < results.got.size(); ++k) {
        const SensorResult& r = results.got[k];
        if (results.tags[k] == 1 || results.tags[k] == 3) {
            QCOMPARE(r.refusal, SensorResult::Refusal::Cancelled);
            QVERIFY(!r.ok());
            QVERIFY(r.steps.empty());
        } else {
            QVERIFY2(r.ok(), qPrintable(r.failure));
        }
    }
    QCOMPARE(line.bus->requests.size(), std::size_t(2));
    std::set<int> addresses{line.bus->requests[0].address, line.bus->requests[1].address};
    QCOMPARE(addresses, (std::set<int>{2, 3}));
}

// A call under way finishes its exchange (the sensor may be answering), then ends cancelled, with no
// retry and none of its later steps; so does a departed owner's call under way.
void SensorClientTest::cancelUnderWayEndsAfterItsExchange() {
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->silent.insert(1);
    SensorClient& client = *line.client;
    client.setRetries(3);
    Results results;
    const SensorClient::CallId id = client.writeParameter(1, 7, 5, results.take(1));
    constexpr quintptr Owner = 5;
    client.readMeasurement(1, results.take(2), SensorCallOptions::network(Owner));
    QTRY_COMPARE_WITH_TIMEOUT(line.bus->requests.size(), std::size_t(1), Long);
    client.cancel(id);
    QTRY_COMPARE_WITH_TIMEOUT(line.bus->requests.size(), std::size_t(2), Long);
    QCOMPARE(line.bus->requests[1].function, 3);
    client.dropOwner(Owner);
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(2), Long);
    for (const SensorResult& r : results.got) {
        QCOMPARE(r.refusal, SensorResult::Refusal::Cancelled);
        QCOMPARE(r.steps.size(), std::size_t(1));
        QCOMPARE(r.status, ExchangeStatus::Timeout);
        QVERIFY(!r.responseMs);
    }
    QCOMPARE(results.got[0].steps[0].tries, 1); // the cancel kept its retries from going out
    QTest::qWait(300);
    QCOMPARE(line.bus->requests.size(), std::size_t(2));
}

void SensorClientTest::stopEndsEveryCall() {
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(1);
    line.bus->silent.insert(1);
    SensorClient& client = *line.client;
    Results results;
    for (int k = 0; k < 3; ++k)
        client.readMeasurement(1, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(line.bus->requests.size(), std::size_t(1), Long);
    client.stop();
    QVERIFY(!client.lineUp());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(3), Long);
    for (const SensorResult& r : results.got)
        QCOMPARE(r.refusal, SensorResult::Refusal::Cancelled);
    // Stopped, a call cannot go out.
    client.readMeasurement(1, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), std::size_t(4), Long);
    QCOMPARE(results.got.back().status, ExchangeStatus::Port);
    QVERIFY(results.got.back().steps.empty());
    QCOMPARE(line.bus->requests.size(), std::size_t(1));
}

// The adapter goes with calls waiting: every one ends, status port; while it is gone a call ends at
// once; a new adapter under the same name is opened by itself and served.
void SensorClientTest::lineGoesAndComesBack_data() {
    QTest::addColumn<int>("calls"); // waiting when the adapter goes, the first under way
    QTest::newRow("calls waiting") << 5;
    QTest::newRow("an idle line") << 0;
}

void SensorClientTest::lineGoesAndComesBack() {
    QFETCH(int, calls);
    const auto ended = static_cast<std::size_t>(calls);
    BusClient line;
    QVERIFY(line.start());
    line.bus->addSensor(50);
    line.bus->silent.insert(50);
    SensorClient& client = *line.client;
    client.setTimeoutMs(5000); // the first call is still awaiting its reply when the adapter goes
    QSignalSpy up(&client, &SensorClient::lineWentUp);
    QSignalSpy down(&client, &SensorClient::lineWentDown);
    Results results;
    for (int k = 0; k < calls; ++k)
        client.readMeasurement(50, results.take(), SensorCallOptions::poll());
    QTRY_COMPARE_WITH_TIMEOUT(line.bus->requests.size(), std::size_t(calls > 0 ? 1 : 0), Long);
    line.bus.reset();
    line.peer->close();
    line.ports.unlink(3);
    QTRY_COMPARE_WITH_TIMEOUT(down.size(), 1, Long);
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), ended, Long);
    for (const SensorResult& r : results.got) {
        QCOMPARE(r.status, ExchangeStatus::Port);
        QCOMPARE(r.statusWord(), QStringLiteral("port"));
        QVERIFY(!r.ok());
        QVERIFY(!r.responseMs);
    }
    QVERIFY(!client.lineUp());
    QCOMPARE(client.waiting(), 0);
    QVERIFY(!client.lastError().isEmpty());

    client.readMeasurement(50, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), ended + 1, Long);
    QCOMPARE(results.got.back().status, ExchangeStatus::Port);
    QVERIFY(results.got.back().steps.empty());

    PtyPeer again;
    QVERIFY(line.ports.link(3, again.slavePath()));
    ScriptedBus answering(again);
    answering.addSensor(50);
    QTRY_COMPARE_WITH_TIMEOUT(up.size(), 1, Long);
    QVERIFY(client.lineUp());
    QCOMPARE(client.reopens(), quint64(1));
    client.readMeasurement(50, results.take());
    QTRY_COMPARE_WITH_TIMEOUT(results.got.size(), ended + 2, Long);
    QVERIFY2(results.got.back().ok(), qPrintable(results.got.back().failure));
}

// A line that is not there is tried again and again, the pause doubling from 200 ms up to 5 s.
void SensorClientTest::reopenPauseGrowsToItsCap() {
    std::vector<qint64> opens;
    QElapsedTimer clock;
    clock.start();
    SensorClient client(std::make_unique<WatchedPort>(opens, clock));
    client.start();
    QVERIFY(!client.lineUp());
    QVERIFY(!client.lastError().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(opens.size() >= 8, Long);
    client.stop();
    const std::vector<qint64> pauses{200, 400, 800, 1600, 3200, 5000, 5000};
    for (std::size_t k = 0; k < pauses.size(); ++k) {
        const qint64 gap = opens[k + 1] - opens[k];
        QVERIFY2(gap >= pauses[k] - 5, qPrintable(QStringLiteral("pause %1: %2 ms").arg(k).arg(gap)));
    }
    // Capped: doubled once more, the last pauses would be 6.4 s and more.
    QVERIFY2(opens[7] - opens[6] < 6000, qPrintable(QString::number(opens[7] - opens[6])));
    QCOMPARE(client.reopens(), quint64(0));
}

void SensorClientTest::portNames_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("number"); // 0: a device path
    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("com16") << "com16" << 16;
    QTest::newRow("COM17 is past the port map") << "COM17" << 0;
    QTest::newRow("COM0") << "COM0" << 0;
    QTest::newRow("COM") << "COM" << 0;
    QTest::newRow("COM4x") << "COM4x" << 0;
    QTest::newRow("COM+4") << "COM+4" << 0;
    QTest::newRow("a device") << "/dev/ttyUSB0" << 0;
}

void SensorClientTest::portNames() {
    QFETCH(QString, port);
    QFETCH(int, number);
    QCOMPARE(ComPortNumber(port).value_or(0), number);
    SerialLinePort line(port, PortNames(QStringLiteral("/nonexistent")));
    if (number == 0)
        QCOMPARE(line.deviceName(), port);
}

QTEST_GUILESS_MAIN(SensorClientTest)
#include "tst_sensor_client.moc"
