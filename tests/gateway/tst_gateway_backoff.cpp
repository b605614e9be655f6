// A sensor that stops answering is polled less often: the pause before each poll, as a table up to its
// minute, and t7k5-gateway polling a terminal where nothing ever answers, timed where the requests arrive.
#include "GatewayParts.h"
#include "PollPause.h"
#include "PortMap.h"
#include "PtyPeer.h"

#include <QTest>
#include <vector>

using namespace t7k5::gateway;
using namespace t7k5::test;

class GatewayBackOffTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauseBeforeTheNextPoll_data() {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("offlineAfter");
        QTest::addColumn<int>("missed");
        QTest::addColumn<qint64>("pauseMs");
        QTest::newRow("answering") << 1000 << 3 << 0 << qint64(1000);
        QTest::newRow("missed, still online") << 1000 << 3 << 2 << qint64(1000);
        QTest::newRow("the miss that makes it offline") << 1000 << 3 << 3 << qint64(2000);
        QTest::newRow("one more") << 1000 << 3 << 4 << qint64(4000);
        QTest::newRow("offline at the first miss") << 1000 << 1 << 1 << qint64(2000);
        QTest::newRow("32 s") << 1000 << 3 << 7 << qint64(32000);
        QTest::newRow("a minute, not 64 s") << 1000 << 3 << 8 << qint64(60000);
        QTest::newRow("a minute after a thousand misses") << 1000 << 3 << 1000 << qint64(60000);
        QTest::newRow("the shortest interval") << 10 << 1 << 1000 << qint64(60000);
        QTest::newRow("an interval longer than a minute stays") << 120000 << 2 << 5 << qint64(120000);
        QTest::newRow("40 s doubled is a minute") << 40000 << 2 << 2 << qint64(60000);
    }

    void pauseBeforeTheNextPoll() {
        QFETCH(int, intervalMs);
        QFETCH(int, offlineAfter);
        QFETCH(int, missed);
        QFETCH(qint64, pauseMs);
        QCOMPARE(PollPauseMs(intervalMs, missed, offlineAfter), pauseMs);
    }

    // Nothing answers: the polls come an interval apart until the sensor counts as offline, then twice the
    // interval, then four times. Each request is timed as it arrives; the gateway's own lateness can only
    // make a pause look longer, except for the poll a pause is measured from (kept small here: nothing
    // else waits for the line).
    void silentSensorIsPolledLessOften() {
        PortMap ports;
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(ports.link(6, peer.slavePath()));
        GatewayProcess gateway;
        QVERIFY(gateway.start(
            QStringLiteral("[line]\nport = \"COM6\"\nbaud = 9600\ntimeout_ms = 50\nretries = 0\n"
                           "[[sensor]]\nname = \"dead\"\naddress = 7\ninterval_ms = 300\n"
                           "offline_after = 2\n"),
            ports.path()));
        // Where each eight-byte request began, on the steady clock.
        std::vector<qint64> requestNs;
        qsizetype bytes = 0;
        QVERIFY2(WaitUntil(
                     [&] {
                         const auto& timeline = peer.timeline();
                         requestNs.clear();
                         bytes = 0;
                         for (const PtyPeer::TimedBytes& batch : timeline) {
                             if (batch.fromPeer)
                                 continue;
                             for (qsizetype k = 0; k < batch.bytes.size(); ++k, ++bytes)
                                 if (bytes % 8 == 0)
                                     requestNs.push_back(batch.ns);
                         }
                         return requestNs.size() >= 4;
                     },
                     30000),
                 qPrintable(gateway.log()));
        const auto ms = [&](std::size_t from, std::size_t to) {
            return (requestNs[to] - requestNs[from]) / 1'000'000;
        };
        // 300 ms after the first miss; after the second (offline) 600 ms, after the third 1200 ms: from the
        // second request to the fourth 1800 ms, where a back-off begun one miss late would take 900.
        qInfo("pauses %lld, %lld, %lld ms", ms(0, 1), ms(1, 2), ms(2, 3));
        QVERIFY2(ms(0, 1) >= 250, qPrintable(QString::number(ms(0, 1))));
        QVERIFY2(ms(1, 3) >= 1600, qPrintable(QStringLiteral("%1 ms").arg(ms(1, 3))));
        QVERIFY(gateway.running());
    }
};

QTEST_GUILESS_MAIN(GatewayBackOffTest)
#include "tst_gateway_backoff.moc"
