// SIGINT, SIGTERM and SIGHUP as Qt signals, raised in this process: a stop comes once however many stop
// signals came; a program that reloads on SIGHUP gets a reload for each one, and none once it is
// stopping; for the others SIGHUP is a stop.
#include "ProcessSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace t7k5;

class ProcessSignalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stopSignals_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("hangUp");
        QTest::newRow("SIGINT") << int(SIGINT) << int(ProcessSignals::HangUp::Stops);
        QTest::newRow("SIGTERM") << int(SIGTERM) << int(ProcessSignals::HangUp::Stops);
        QTest::newRow("SIGHUP where it stops") << int(SIGHUP) << int(ProcessSignals::HangUp::Stops);
        QTest::newRow("SIGTERM where SIGHUP reloads") << int(SIGTERM) << int(ProcessSignals::HangUp::Reloads);
    }
    void stopSignals() {
        QFETCH(int, signalNumber);
        QFETCH(int, hangUp);
        ProcessSignals watched(static_cast<ProcessSignals::HangUp>(hangUp));
        QVERIFY(watched.watching());
        QSignalSpy stops(&watched, &ProcessSignals::stopRequested);
        QSignalSpy reloads(&watched, &ProcessSignals::reloadRequested);
        QVERIFY(!watched.hasStopRequest());
        QCOMPARE(std::raise(signalNumber), 0);
        QTRY_COMPARE(stops.count(), 1);
        QVERIFY(watched.hasStopRequest());
        QCOMPARE(reloads.count(), 0);
    }

    void everyHangUpIsAReload() {
        ProcessSignals watched(ProcessSignals::HangUp::Reloads);
        QSignalSpy stops(&watched, &ProcessSignals::stopRequested);
        QSignalSpy reloads(&watched, &ProcessSignals::reloadRequested);
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(std::raise(SIGHUP), 0);
            QTRY_COMPARE(reloads.count(), n);
        }
        QCOMPARE(stops.count(), 0);
        QVERIFY(!watched.hasStopRequest());
        // Stopping, a hang-up reloads nothing.
        QCOMPARE(std::raise(SIGINT), 0);
        QTRY_COMPARE(stops.count(), 1);
        QCOMPARE(std::raise(SIGHUP), 0);
        QTest::qWait(100);
        QCOMPARE(reloads.count(), 3);
        QCOMPARE(stops.count(), 1);
    }

    // Once the object is gone the watched have their default effect again: here, SIGHUP ignored by the
    // test's own choice stays harmless, and a new object watches them anew.
    void aNewObjectWatchesAgain() {
        {
            ProcessSignals first;
            QSignalSpy stops(&first, &ProcessSignals::stopRequested);
            QCOMPARE(std::raise(SIGHUP), 0);
            QTRY_COMPARE(stops.count(), 1);
        }
        ProcessSignals second;
        QSignalSpy stops(&second, &ProcessSignals::stopRequested);
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_COMPARE(stops.count(), 1);
    }
};

QTEST_GUILESS_MAIN(ProcessSignalsTest)
#include "tst_process_signals.moc"
