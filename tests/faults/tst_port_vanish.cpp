// The port vanishing while the window polls (a USB adapter pulled out, the sensor's terminal gone):
// nothing crashes, the next request reports the closed port as the window does, the polling loop goes
// idle, and choosing the port again once it is back resumes polling by itself.
#include "DropDownList.h"
#include "FaultSupport.h"
#include "IdleTimer.h"
#include "MeasurementQuery.h"
#include "ParameterReads.h"
#include "StatusIndicator.h"
#include "WindowOnSim.h"

#include <QFile>
#include <QLabel>
#include <QTest>

using namespace t7k5;
using namespace t7k5::faults;

namespace {

const QString PortClosed = QStringLiteral("打开串口出错，请确定串口是否已被占用");

// The sensor is linked as COM16: while it is away the port map has no link for it, and the window's
// fallback device /dev/ttyS15 is one that a test machine does not have.
constexpr int SensorPort = 16;

} // namespace

class PortVanishTest : public QObject {
    Q_OBJECT

    WindowOnSim w;
    QByteArray simOutput;

    // Waits for the sensor's next "ready" line: it serves again on a new terminal.
    bool sensorBack(int timeoutMs) {
        return QTest::qWaitFor(
            [&] {
                simOutput += w.sim.process.readAllStandardOutput();
                return simOutput.contains("ready ");
            },
            timeoutMs);
    }

    int polls() { return w.c().lblCounter->text().toInt(); }

private Q_SLOTS:
    void init() {
        w.com = SensorPort;
        simOutput.clear();
    }
    void cleanup() {
        w.stop();
        w.boxes.clear();
    }

    void pollingAcrossAVanishedPort() {
        // After every 5 replies the sensor closes its terminal for 1.5 s.
        QVERIFY(w.start({"--vanish-after", "5:1500"}, 19200));
        BoxWatch watch(w.c(), w.state());
        w.c().txtTimerSet->setText("60");
        cmdOneM_Click(w.form());

        // The first query after the terminal closed reports the closed port, once.
        QVERIFY(QTest::qWaitFor([&] { return !w.boxes.shown.empty(); }, 5000));
        QCOMPARE(w.boxes.texts(), QStringList{PortClosed});
        QVERIFY(!w.window->serialPort().PortOpen());
        QVERIFY(!w.state().CommOpened);
        QCOMPARE(w.c().status->front(), StatusImage::NotConnected);
        QVERIFY(w.c().Timer2->isTicking());
        QVERIFY(w.state().CommEventCount >= 5);

        // The loop idles: the ticks neither count nor send nor say anything.
        const int idlePolls = polls();
        const int32_t idleEvents = w.state().CommEventCount;
        const QString lastCommand = w.c().txtCommand->text();
        QTest::qWait(300);
        QCOMPARE(polls(), idlePolls);
        QCOMPARE(w.state().CommEventCount, idleEvents);
        QCOMPARE(w.boxes.texts(), QStringList{PortClosed});
        QCOMPARE(w.c().txtCommand->text(), lastCommand);

        // Choosing the port while the sensor is still away opens nothing: the next tick reports it again.
        if (!QFile::exists(QStringLiteral("/dev/ttyS%1").arg(SensorPort - 1))) {
            w.c().Combo1->selectEntry(SensorPort - 1);
            QVERIFY(w.state().CommOpened);
            QVERIFY(!w.window->serialPort().PortOpen());
            QVERIFY(QTest::qWaitFor([&] { return w.boxes.shown.size() == 2; }, 3000));
            QCOMPARE(w.boxes.texts(), (QStringList{PortClosed, PortClosed}));
            QVERIFY(!w.state().CommOpened);
        }
        const std::size_t messages = w.boxes.shown.size();

        // Once it is back, choosing the port again is all it takes: polling resumes by itself.
        QVERIFY(sensorBack(5000));
        w.c().Combo1->selectEntry(SensorPort - 1);
        QVERIFY(w.window->serialPort().PortOpen());
        QVERIFY(w.state().CommOpened);
        const int resumedFrom = polls();
        QVERIFY(QTest::qWaitFor(
            [&] { return w.state().CommEventCount > idleEvents + 1 && polls() > resumedFrom + 1; }, 5000));
        cmdStopOnce_Click(w.form());
        QTest::qWait(100);
        QCOMPARE(w.boxes.shown.size(), messages);
        const auto reply = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(reply);
        QVERIFY(AnswersRead(*reply, SentBytes(w.state())));
        QCOMPARE(w.c().txtValue[0]->text(), MeasurementText(*reply, 0));
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
    }

    // A single query whose reply is still to come when the terminal goes: nothing crashes, nothing is
    // decoded from what never came, and the next query reports the closed port.
    void queryPendingWhenThePortGoes() {
        // One reply, then the sensor goes away; the second query goes out in its grace time and is
        // never answered.
        QVERIFY(w.start({"--vanish-after", "1:1000"}, 19200));
        BoxWatch watch(w.c(), w.state());
        comDoOnce_Click(w.form());
        QVERIFY(QTest::qWaitFor([&] { return w.state().CommEventCount == 1; }, 3000));
        const QStringList shown = [&] {
            QStringList texts;
            for (QLineEdit* box : w.c().txtValue)
                texts << box->text();
            return texts;
        }();
        comDoOnce_Click(w.form());
        QCOMPARE(w.c().status->front(), StatusImage::Yellow);
        QVERIFY(QTest::qWaitFor([&] { return !w.window->serialPort().PortOpen(); }, 3000));
        QCOMPARE(w.state().CommEventCount, 1);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(w.c().txtValue[k]->text(), shown[k]);
        QVERIFY(w.boxes.shown.empty());

        comDoOnce_Click(w.form());
        QCOMPARE(w.boxes.texts(), QStringList{PortClosed});
        QCOMPARE(w.c().status->front(), StatusImage::NotConnected);
        QVERIFY(!w.state().CommOpened);
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
    }

    // The batch-read loop does not look at the latch: across a vanished port every tick reports it, and
    // once the port is chosen again the loop reads again.
    void batchLoopAcrossAVanishedPort() {
        QVERIFY(w.start({"--vanish-after", "2:1500"}, 19200));
        BoxWatch watch(w.c(), w.state());
        w.c().txtTimer3Set->setText("100");
        cmdCirleReadRef_Click(w.form());
        QVERIFY(QTest::qWaitFor([&] { return w.boxes.shown.size() >= 3; }, 5000));
        for (const QString& text : w.boxes.texts())
            QCOMPARE(text, PortClosed);
        QVERIFY(!w.window->serialPort().PortOpen());
        QVERIFY(sensorBack(5000));
        w.c().Combo1->selectEntry(SensorPort - 1);
        QVERIFY(w.window->serialPort().PortOpen());
        const int32_t events = w.state().CommEventCount;
        QVERIFY(QTest::qWaitFor([&] { return w.state().CommEventCount > events; }, 3000));
        CmdStopReadref_Click(w.form());
        QTest::qWait(200);
        const auto reply = DumpBytes(w.c().txtState->toPlainText());
        QVERIFY(reply);
        QVERIFY(AnswersRead(*reply, SentBytes(w.state())));
        QCOMPARE(w.c().txtsetValue[7]->text(), ParameterText(7, Register(*reply, 7)));
        QVERIFY2(watch.violations.isEmpty(), qPrintable(watch.violations.join('\n')));
    }
};

QTEST_MAIN(PortVanishTest)
#include "tst_port_vanish.moc"
