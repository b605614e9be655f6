// The gateway's sensors polled through the sensor client, in process, over a real pseudo-terminal whose
// far end answers as sensors would: a sensor that stops answering goes offline, is polled less and less
// often, and comes back at its first answer, while the others are polled on; a reload keeps what stays.
// (The client's own lanes and line are its test's: tests/session/tst_sensor_client.cpp.)
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "SensorBoard.h"
#include "SensorClient.h"
#include "SerialLinePort.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <set>

using namespace t7k5;
using namespace t7k5::gateway;
using namespace t7k5::test;

namespace {

constexpr int Long = 30000;

// The far end of the line: every request to an address that answers gets its reply 5 ms later.
class Sensors : public QObject {
public:
    explicit Sensors(PtyPeer& peer) : peer_(peer) {
        connect(&watch_, &QTimer::timeout, this, [this] { take(); });
        watch_.start(1);
    }
    std::set<int> silent;
    std::vector<std::pair<int, qint64>> requests; // address, when it came (ms on elapsed_)

private:
    void take() {
        QByteArray bytes = peer_.received();
        if (bytes.size() < 8)
            return;
        peer_.takeReceived();
        const int address = static_cast<uint8_t>(bytes[0]);
        requests.push_back({address, clock_.elapsed()});
        if (silent.count(address))
            return;
        const QByteArray hex =
            QByteArray::number(address, 16).rightJustified(2, '0') + " 03 0A 0929 162E 034F 0744 0D05";
        QTimer::singleShot(5, this, [this, hex] { peer_.write(RawWithCrc(hex)); });
    }

    PtyPeer& peer_;
    QTimer watch_;
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// A client on COM3 of the port map at 19200 baud, with a short time-out and no retries.
std::unique_ptr<SensorClient> ClientOn(const PortMap& ports) {
    auto client = std::make_unique<SensorClient>(
        std::make_unique<SerialLinePort>(QStringLiteral("COM3"), PortNames(ports.path()), 19200));
    client->setTimeoutMs(150);
    client->setRetries(0);
    return client;
}

} // namespace

class SensorBoardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silentSensorBacksOffAndComesBack() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(ports.link(3, peer.slavePath()));
        Sensors sensors(peer);
        const std::unique_ptr<SensorClient> client = ClientOn(ports);
        SensorBoard board(*client);
        board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("b"), 2, 100, 2}});
        std::vector<std::pair<QString, bool>> availability;
        connect(&board, &SensorBoard::availabilityChanged, this, [&](const QString& name, bool online) {
            availability.push_back({name, online});
        });
        client->start();
        board.start();
        QTRY_VERIFY_WITH_TIMEOUT(board.sensor(QStringLiteral("b"))->online, Long);
        QVERIFY(board.sensor(QStringLiteral("a"))->online);

        sensors.silent.insert(2);
        QTRY_VERIFY_WITH_TIMEOUT(!board.sensor(QStringLiteral("b"))->online, Long);
        const SensorState* b = board.sensor(QStringLiteral("b"));
        QVERIFY(b->missed >= 2);
        QCOMPARE(b->latest->status, QStringLiteral("timeout"));
        QVERIFY(!b->latest->values);
        QVERIFY(b->lastGood && b->lastGood->values);
        QVERIFY(b->polls.byStatus().value(QStringLiteral("timeout")) >= 2);
        const std::size_t offlineAt = sensors.requests.size();
        const quint64 aBefore =
            board.sensor(QStringLiteral("a"))->polls.byStatus().value(QStringLiteral("ok"));

        // Offline, b is polled at 200, 400, 800 ms ... : the gaps between its requests only grow.
        QTest::qWait(2500);
        std::vector<qint64> times;
        for (std::size_t k = offlineAt; k < sensors.requests.size(); ++k)
            if (sensors.requests[k].first == 2)
                times.push_back(sensors.requests[k].second);
        QVERIFY2(times.size() >= 2 && times.size() <= 5, qPrintable(QString::number(times.size())));
        for (std::size_t k = 1; k < times.size(); ++k)
            QVERIFY2(times[k] - times[k - 1] >= 180, qPrintable(QString::number(times[k] - times[k - 1])));
        // a went on meanwhile, at its own interval.
        QVERIFY(board.sensor(QStringLiteral("a"))->polls.byStatus().value(QStringLiteral("ok")) >=
                aBefore + 10);
        QVERIFY(board.sensor(QStringLiteral("a"))->online);

        // b answers again: online at its first answer.
        sensors.silent.clear();
        QTRY_VERIFY_WITH_TIMEOUT(board.sensor(QStringLiteral("b"))->online, Long);
        QCOMPARE(board.sensor(QStringLiteral("b"))->missed, 0);
        const std::vector<std::pair<QString, bool>> expected{{QStringLiteral("a"), true},
                                                             {QStringLiteral("b"), true},
                                                             {QStringLiteral("b"), false},
                                                             {QStringLiteral("b"), true}};
        std::vector<std::pair<QString, bool>> sorted = availability;
        // a and b come online in either order at the start.
        if (sorted.size() >= 2 && sorted[0].first == QLatin1String("b"))
            std::swap(sorted[0], sorted[1]);
        QCOMPARE(sorted, expected);
    }

    void reloadKeepsWhatStays() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(ports.link(3, peer.slavePath()));
        Sensors sensors(peer);
        const std::unique_ptr<SensorClient> client = ClientOn(ports);
        SensorBoard board(*client);
        board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("b"), 2, 100, 2}});
        client->start();
        board.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            board.sensor(QStringLiteral("a"))->online && board.sensor(QStringLiteral("b"))->online, Long);
        const quint64 polls = board.sensor(QStringLiteral("a"))->polls.byStatus().value(QStringLiteral("ok"));
        const QStringList left =
            board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("c"), 3, 100, 2}});
        QCOMPARE(left, QStringList{QStringLiteral("b")});
        QVERIFY(!board.sensor(QStringLiteral("b")));
        QVERIFY(board.sensor(QStringLiteral("a"))->polls.byStatus().value(QStringLiteral("ok")) >= polls);
        QVERIFY(board.sensor(QStringLiteral("a"))->online);
        QTRY_VERIFY_WITH_TIMEOUT(board.sensor(QStringLiteral("c"))->online, Long);
        // Polls of b have stopped.
        const std::size_t after = sensors.requests.size();
        QTest::qWait(500);
        for (std::size_t k = after; k < sensors.requests.size(); ++k)
            QVERIFY(sensors.requests[k].first != 2);
    }
};

QTEST_GUILESS_MAIN(SensorBoardTest)
#include "tst_gateway_board.moc"
