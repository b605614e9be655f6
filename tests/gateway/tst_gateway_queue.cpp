// The gateway's line queue and its sensors' polling, in process, over a real pseudo-terminal whose far
// end answers as sensors would: clients and polls take turns, the clients' lane is bounded, a line that
// goes ends every waiting entry and comes back by itself; a sensor that stops answering goes offline, is
// polled less and less often, and comes back at its first answer, while the others are polled on.
#include "HexBytes.h"
#include "LineQueue.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RequestFrames.h"
#include "SensorBoard.h"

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

RequestFrame Read(int address) {
    return MeasurementQueryFrame(static_cast<uint8_t>(address), 3, 0, 5);
}

LineConfig Config() {
    LineConfig c;
    c.port = QStringLiteral("COM3");
    c.baud = 19200;
    c.timeoutMs = 150;
    c.retries = 0;
    return c;
}

} // namespace

class GatewayQueueTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clientsAndPollsTakeTurns() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(ports.link(3, peer.slavePath()));
        Sensors sensors(peer);
        LineQueue queue(Config(), ports.path());
        QSignalSpy up(&queue, &LineQueue::lineWentUp);
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(queue.lineUp(), Long);
        QCOMPARE(up.size(), 1);

        std::vector<char> order; // 'c' a client's request, 'p' a poll, as each ended
        std::vector<int> answeredBy;
        for (int k = 0; k < 10; ++k) {
            QVERIFY(queue.submit(Read(50), [&](const Exchange& e) {
                order.push_back('c');
                answeredBy.push_back(e.right() ? static_cast<uint8_t>(e.reply[0]) : -1);
            }));
            queue.submitPoll(Read(60), [&](const Exchange& e) {
                order.push_back('p');
                answeredBy.push_back(e.right() ? static_cast<uint8_t>(e.reply[0]) : -1);
            });
        }
        QCOMPARE(queue.length(), 20);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(20), Long);
        // While both lanes hold entries, neither goes twice in a row.
        int clientsLeft = 10;
        int pollsLeft = 10;
        for (std::size_t k = 0; k < order.size(); ++k) {
            (order[k] == 'c' ? clientsLeft : pollsLeft) -= 1;
            if (k + 1 < order.size() && order[k] == order[k + 1])
                QVERIFY2((order[k] == 'c' ? pollsLeft : clientsLeft) == 0,
                         std::string(order.begin(), order.end()).c_str());
            QCOMPARE(answeredBy[k], order[k] == 'c' ? 50 : 60);
        }
        // The line saw them in the same order, one at a time.
        QCOMPARE(sensors.requests.size(), std::size_t(20));
        for (std::size_t k = 0; k < 20; ++k)
            QCOMPARE(sensors.requests[k].first, order[k] == 'c' ? 50 : 60);
        QVERIFY(queue.lineUse() > 0);
        QCOMPARE(queue.length(), 0);
    }

    void clientsLaneIsBounded() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(ports.link(3, peer.slavePath()));
        Sensors sensors(peer);
        LineQueue queue(Config(), ports.path());
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(queue.lineUp(), Long);
        int accepted = 0;
        int done = 0;
        for (int k = 0; k < LineQueue::ClientLaneSize + 10; ++k)
            accepted += queue.submit(Read(50), [&](const Exchange&) { ++done; }) ? 1 : 0;
        QCOMPARE(accepted, LineQueue::ClientLaneSize);
        QTRY_COMPARE_WITH_TIMEOUT(done, accepted, Long);
        // With room again, a request is taken.
        QVERIFY(queue.submit(Read(50), [&](const Exchange&) { ++done; }));
        QTRY_COMPARE_WITH_TIMEOUT(done, accepted + 1, Long);
    }

    void lineGoesAndComesBack() {
        PortMap ports;
        auto peer = std::make_unique<PtyPeer>();
        QVERIFY(ports.link(3, peer->slavePath()));
        auto sensors = std::make_unique<Sensors>(*peer);
        LineQueue queue(Config(), ports.path());
        QSignalSpy up(&queue, &LineQueue::lineWentUp);
        QSignalSpy down(&queue, &LineQueue::lineWentDown);
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(queue.lineUp(), Long);

        // The adapter goes with requests waiting: every one ends, none sent after it went.
        sensors->silent.insert(50);
        int ended = 0;
        int endedUnsent = 0;
        for (int k = 0; k < 5; ++k)
            queue.submit(Read(50), [&](const Exchange& e) {
                ++ended;
                endedUnsent += (!e.sent || e.lineClosed) ? 1 : 0;
            });
        QTest::qWait(50);
        sensors.reset();
        peer->close();
        ports.unlink(3);
        QTRY_COMPARE_WITH_TIMEOUT(down.size(), 1, Long);
        QTRY_COMPARE_WITH_TIMEOUT(ended, 5, Long);
        QVERIFY(endedUnsent >= 4);
        QVERIFY(!queue.lineUp());
        QCOMPARE(queue.length(), 0);
        // While it is gone a request ends at once, not sent.
        bool unsent = false;
        queue.submit(Read(50), [&](const Exchange& e) { unsent = !e.sent; });
        QTRY_VERIFY_WITH_TIMEOUT(unsent, Long);

        // A new adapter under the same name: the queue opens it by itself and serves again.
        QTest::qWait(500);
        PtyPeer again;
        QVERIFY(ports.link(3, again.slavePath()));
        Sensors answering(again);
        QTRY_COMPARE_WITH_TIMEOUT(up.size(), 2, Long);
        QCOMPARE(queue.reopens(), quint64(1));
        bool right = false;
        queue.submit(Read(50), [&](const Exchange& e) { right = e.right(); });
        QTRY_VERIFY_WITH_TIMEOUT(right, Long);
    }

    void silentSensorBacksOffAndComesBack() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(ports.link(3, peer.slavePath()));
        Sensors sensors(peer);
        LineQueue queue(Config(), ports.path());
        SensorBoard board(queue);
        board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("b"), 2, 100, 2}});
        std::vector<std::pair<QString, bool>> availability;
        connect(&board, &SensorBoard::availabilityChanged, this, [&](const QString& name, bool online) {
            availability.push_back({name, online});
        });
        queue.start();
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
        QVERIFY(b->pollsByStatus.value(QStringLiteral("timeout")) >= 2);
        const std::size_t offlineAt = sensors.requests.size();
        const quint64 aBefore = board.sensor(QStringLiteral("a"))->pollsByStatus.value(QStringLiteral("ok"));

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
        QVERIFY(board.sensor(QStringLiteral("a"))->pollsByStatus.value(QStringLiteral("ok")) >= aBefore + 10);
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
        LineQueue queue(Config(), ports.path());
        SensorBoard board(queue);
        board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("b"), 2, 100, 2}});
        queue.start();
        board.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            board.sensor(QStringLiteral("a"))->online && board.sensor(QStringLiteral("b"))->online, Long);
        const quint64 polls = board.sensor(QStringLiteral("a"))->pollsByStatus.value(QStringLiteral("ok"));
        const QStringList left =
            board.setSensors({{QStringLiteral("a"), 1, 100, 2}, {QStringLiteral("c"), 3, 100, 2}});
        QCOMPARE(left, QStringList{QStringLiteral("b")});
        QVERIFY(!board.sensor(QStringLiteral("b")));
        QVERIFY(board.sensor(QStringLiteral("a"))->pollsByStatus.value(QStringLiteral("ok")) >= polls);
        QVERIFY(board.sensor(QStringLiteral("a"))->online);
        QTRY_VERIFY_WITH_TIMEOUT(board.sensor(QStringLiteral("c"))->online, Long);
        // Polls of b have stopped.
        const std::size_t after = sensors.requests.size();
        QTest::qWait(500);
        for (std::size_t k = after; k < sensors.requests.size(); ++k)
            QVERIFY(sensors.requests[k].first != 2);
    }
};

QTEST_GUILESS_MAIN(GatewayQueueTest)
#include "tst_gateway_queue.moc"
