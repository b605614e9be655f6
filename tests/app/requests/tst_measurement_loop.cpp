// The polling loop: "循环" with its counters and interval check, the poll tick with its count-box
// fix, counter wrap and CommOpened latch, "停止", and "单次" while polling, over a real
// pseudo-terminal. Ticks are driven by calling the tick handler, except where the timer itself is
// the subject.
#include "FormFixture.h"
#include "IdleTimer.h"
#include "MeasurementQuery.h"
#include "OpenLine.h"
#include "PtyPeer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {

const QString PortMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");
const QString NotANumberMessage = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
const QString OutOfRangeMessage = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// The start-up query: address 100, function 3, registers 0..4.
const QByteArray DefaultQuery = Hex("64 03 00 00 00 05 8C 3C");

// An open line to a scripted peer, with what these tests do on it.
struct PtyLine : OpenLine {
    QString counter() const { return fx.controls.lblCounter->text(); }
    void tick() { Timer2_Timer(fx.form); }
    // The next frame the program sends.
    QByteArray nextFrame() {
        if (!peer.waitForBytes(8))
            return {};
        return peer.takeReceived();
    }
    // Nothing at all reaches the peer during a short look.
    bool nothingArrives() {
        QTest::qWait(250);
        return peer.received().isEmpty();
    }
};

} // namespace

class MeasurementLoopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startResetsCountersAndSendsNothing();
    void interval_data();
    void interval();
    void refusedIntervalLeavesAStoppedTimerStopped();
    void tickCountsAndQueries();
    void tickRepeatsTheQuery();
    void tickWithFailingCheckCountsAndGoesOn();
    void counterWraps_data();
    void counterWraps();
    void emptiedCountBoxIsRefilled_data();
    void emptiedCountBoxIsRefilled();
    void closedPortMakesTheLoopIdleUntilCommOpenedIsSet();
    void stopWhileStoppedChangesNothing();
    void singleQueryWhilePollingLeavesTheCounter();
    void runningTimerSendsOnItsOwn();
};

void MeasurementLoopTest::startResetsCountersAndSendsNothing() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.lblCounter->setText("57");
    fx.controls.lblErrCounter->setText("9");
    fx.state.CommEventCount = 9;
    fx.controls.txtTimerSet->setText("60000");

    cmdOneM_Click(fx.form);

    QCOMPARE(line.counter(), QStringLiteral("1"));
    QCOMPARE(fx.controls.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(fx.state.CommEventCount, 1);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(fx.controls.Timer2->isTicking());
    QVERIFY(line.nothingArrives());
}

void MeasurementLoopTest::interval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("interval");    // when accepted

    QTest::newRow("50") << "50"
                        << "" << 50;
    QTest::newRow("60000") << "60000"
                           << "" << 60000;
    QTest::newRow("1000") << "1000"
                          << "" << 1000;
    QTest::newRow("blanks around") << " 100 "
                                   << "" << 100;
    QTest::newRow("60000.7 rounds down into range, to 60001 ms") << "60000.7"
                                                                 << "" << 60001;
    QTest::newRow("50.5 half to even") << "50.5"
                                       << "" << 50;
    QTest::newRow("51.5 half to even") << "51.5"
                                       << "" << 52;
    QTest::newRow("exponent") << "1e3"
                              << "" << 1000;
    QTest::newRow("49.9 rounds down to 49") << "49.9" << OutOfRangeMessage << 0;
    QTest::newRow("49") << "49" << OutOfRangeMessage << 0;
    QTest::newRow("-5") << "-5" << OutOfRangeMessage << 0;
    QTest::newRow("0") << "0" << OutOfRangeMessage << 0;
    QTest::newRow("60001") << "60001" << OutOfRangeMessage << 0;
    QTest::newRow("huge") << "1e300" << OutOfRangeMessage << 0;
    QTest::newRow("empty") << "" << NotANumberMessage << 0;
    QTest::newRow("1a") << "1a" << NotANumberMessage << 0;
    QTest::newRow("comma") << "1,5" << NotANumberMessage << 0;
    QTest::newRow("overflow") << "1e309" << NotANumberMessage << 0;
}

// A refused interval leaves a running timer running with its old interval.
void MeasurementLoopTest::interval() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, interval);

    FormFixture fx;
    fx.controls.lblCounter->setText("57");
    fx.controls.lblErrCounter->setText("9");
    fx.state.CommEventCount = 9;
    fx.controls.Timer2->setInterval(777);
    fx.controls.Timer2->setEnabled(true);
    fx.controls.txtTimerSet->setText(text);

    cmdOneM_Click(fx.form);

    // The counters start again even when the interval is refused.
    QCOMPARE(fx.controls.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(fx.controls.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(fx.state.CommEventCount, 1);
    QVERIFY(fx.controls.Timer2->Enabled());
    QVERIFY(fx.controls.Timer2->isTicking());
    if (message.isEmpty()) {
        QVERIFY(fx.boxes.shown.empty());
        QCOMPARE(fx.controls.Timer2->Interval(), interval);
    } else {
        QCOMPARE(fx.boxes.texts(), QStringList{message});
        QVERIFY(fx.boxes.shown[0].title.isEmpty());
        QVERIFY(!fx.boxes.shown[0].exclamation);
        QCOMPARE(fx.controls.Timer2->Interval(), 777);
    }
}

void MeasurementLoopTest::refusedIntervalLeavesAStoppedTimerStopped() {
    FormFixture fx;
    fx.controls.txtTimerSet->setText("1000");
    cmdOneM_Click(fx.form);
    cmdStopOnce_Click(fx.form);
    QVERIFY(!fx.controls.Timer2->isTicking());

    fx.controls.txtTimerSet->setText("10");
    cmdOneM_Click(fx.form);
    QCOMPARE(fx.boxes.texts(), QStringList{OutOfRangeMessage});
    QVERIFY(!fx.controls.Timer2->Enabled());
    QVERIFY(!fx.controls.Timer2->isTicking());
    QCOMPARE(fx.controls.Timer2->Interval(), 1000);

    // And a valid click starts it again with the new interval.
    fx.controls.txtTimerSet->setText("250");
    cmdOneM_Click(fx.form);
    QVERIFY(fx.controls.Timer2->isTicking());
    QCOMPARE(fx.controls.Timer2->Interval(), 250);
}

void MeasurementLoopTest::tickCountsAndQueries() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtTimerSet->setText("60000");
    cmdOneM_Click(fx.form);
    QVERIFY(line.nothingArrives());

    line.tick();

    QCOMPARE(line.counter(), QStringLiteral("2"));
    QCOMPARE(line.nextFrame(), DefaultQuery);
    QCOMPARE(fx.port.RThreshold(), int16_t(15));
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyBlock));
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("64 03 00 00 00 05 8C 3C "));
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QVERIFY(fx.boxes.shown.empty());
    // The event counter is the receive handler's; a tick leaves it.
    QCOMPARE(fx.state.CommEventCount, 1);
    QCOMPARE(fx.controls.lblErrCounter->text(), QStringLiteral("1"));
}

// Address 2, start register 2, count 3: every tick sends the same three-register query.
void MeasurementLoopTest::tickRepeatsTheQuery() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtStationID->setText("2");
    fx.controls.txtStartID->setText("2");
    fx.controls.txtDataLength->setText("3");
    fx.controls.lblCounter->setText("1");

    for (int n = 2; n <= 4; ++n) {
        line.tick();
        QCOMPARE(line.counter(), QString::number(n));
        QCOMPARE(line.nextFrame(), Hex("02 03 00 02 00 03 A4 38"));
        QCOMPARE(fx.port.RThreshold(), int16_t(11));
        QCOMPARE(fx.state.StartReadId, int16_t(0));
    }
}

// A tick whose query fails its check still counts, shows the message, sends nothing, and the loop
// goes on repeating the message until the box is mended.
void MeasurementLoopTest::tickWithFailingCheckCountsAndGoesOn() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtTimerSet->setText("60000");
    cmdOneM_Click(fx.form);
    fx.controls.txtStationID->setText("x");

    line.tick();
    line.tick();
    QCOMPARE(line.counter(), QStringLiteral("3"));
    const QString address = QStringLiteral("你输入的设备地址格式有误!");
    QCOMPARE(fx.boxes.texts(), (QStringList{address, address}));
    QVERIFY(fx.controls.Timer2->isTicking());
    QVERIFY(fx.state.CommOpened);
    QVERIFY(line.nothingArrives());

    fx.controls.txtStationID->setText("100");
    line.tick();
    QCOMPARE(line.counter(), QStringLiteral("4"));
    QCOMPARE(line.nextFrame(), DefaultQuery);
    QCOMPARE(fx.boxes.shown.size(), std::size_t(2));
}

void MeasurementLoopTest::counterWraps_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("commOpened");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("sends");

    QTest::newRow("65535 counts to 65536") << "65535" << true << "65536" << true;
    QTest::newRow("65536 wraps and counts to 1") << "65536" << true << "1" << true;
    QTest::newRow("65536 wraps to 0 while idle") << "65536" << false << "0" << false;
    QTest::newRow("65535 stays while idle") << "65535" << false << "65535" << false;
    QTest::newRow("above the wrap from elsewhere") << "70000" << true << "1" << true;
}

void MeasurementLoopTest::counterWraps() {
    QFETCH(QString, before);
    QFETCH(bool, commOpened);
    QFETCH(QString, after);
    QFETCH(bool, sends);

    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.lblCounter->setText(before);
    fx.state.CommOpened = commOpened;

    line.tick();

    QCOMPARE(line.counter(), after);
    if (sends)
        QCOMPARE(line.nextFrame(), DefaultQuery);
    else
        QVERIFY(line.nothingArrives());
    QVERIFY(fx.boxes.shown.empty());
}

void MeasurementLoopTest::emptiedCountBoxIsRefilled_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("commOpened");

    QTest::newRow("empty, polling") << "" << true;
    QTest::newRow("empty, idle") << "" << false;
    QTest::newRow("not a number, polling") << "five" << true;
    QTest::newRow("not a number, idle") << "five" << false;
}

// The tick puts "1" back into a count box that is not a number, before anything else, so the query
// asks for one register instead of stopping at the count message.
void MeasurementLoopTest::emptiedCountBoxIsRefilled() {
    QFETCH(QString, count);
    QFETCH(bool, commOpened);

    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.lblCounter->setText("5");
    fx.controls.txtDataLength->setText(count);
    fx.state.CommOpened = commOpened;

    line.tick();

    QCOMPARE(fx.controls.txtDataLength->text(), QStringLiteral("1"));
    QVERIFY(fx.boxes.shown.empty());
    if (commOpened) {
        QCOMPARE(line.counter(), QStringLiteral("6"));
        QCOMPARE(line.nextFrame(), Hex("64 03 00 00 00 01 8D FF"));
        QCOMPARE(fx.port.RThreshold(), int16_t(7));
        QCOMPARE(fx.state.ReplyLen, int16_t(7));
    } else {
        QCOMPARE(line.counter(), QStringLiteral("5"));
        QVERIFY(line.nothingArrives());
    }
}

// The first query that finds the port closed reports it and clears CommOpened; later ticks neither
// count nor send nor show anything, until CommOpened is set again (port selection or saving the
// settings), after which the loop polls again by itself.
void MeasurementLoopTest::closedPortMakesTheLoopIdleUntilCommOpenedIsSet() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtTimerSet->setText("60000");
    cmdOneM_Click(fx.form);
    fx.port.setPortOpen(false);
    QVERIFY(!fx.port.PortOpen());

    line.tick();
    QCOMPARE(line.counter(), QStringLiteral("2"));
    QCOMPARE(fx.boxes.texts(), QStringList{PortMessage});
    QVERIFY(!fx.state.CommOpened);
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);

    for (int i = 0; i < 5; ++i)
        line.tick();
    QCOMPARE(line.counter(), QStringLiteral("2"));
    QCOMPARE(fx.boxes.shown.size(), std::size_t(1));
    QVERIFY(fx.controls.Timer2->isTicking());

    // The port opens again, but the latch still holds: still idle.
    fx.port.setPortOpen(true);
    QVERIFY(fx.port.PortOpen());
    line.tick();
    QCOMPARE(line.counter(), QStringLiteral("2"));
    QVERIFY(line.nothingArrives());

    // The port selection sets the latch again.
    QVERIFY(fx.openPortTo(line.peer));
    QVERIFY(fx.state.CommOpened);
    line.tick();
    QCOMPARE(line.counter(), QStringLiteral("3"));
    QCOMPARE(line.nextFrame(), DefaultQuery);
    QCOMPARE(fx.boxes.shown.size(), std::size_t(1));
}

void MeasurementLoopTest::stopWhileStoppedChangesNothing() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;

    // As start-up leaves it: interval 0, not ticking.
    cmdStopOnce_Click(fx.form);
    QVERIFY(!fx.controls.Timer2->isTicking());
    QCOMPARE(fx.controls.Timer2->Interval(), 0);

    fx.controls.txtTimerSet->setText("1000");
    cmdOneM_Click(fx.form);
    line.tick();
    QCOMPARE(line.nextFrame(), DefaultQuery);
    cmdStopOnce_Click(fx.form);
    QVERIFY(!fx.controls.Timer2->isTicking());

    const QString counter = line.counter();
    const QString events = fx.controls.lblErrCounter->text();
    const QString command = fx.controls.txtCommand->text();
    const auto front = fx.controls.status->front();
    const int16_t kind = fx.state.ReplyKind;
    const int16_t threshold = fx.port.RThreshold();

    cmdStopOnce_Click(fx.form);

    QVERIFY(!fx.controls.Timer2->isTicking());
    QCOMPARE(fx.controls.Timer2->Interval(), 1000);
    QCOMPARE(line.counter(), counter);
    QCOMPARE(fx.controls.lblErrCounter->text(), events);
    QCOMPARE(fx.controls.txtCommand->text(), command);
    QCOMPARE(fx.controls.status->front(), front);
    QCOMPARE(fx.state.ReplyKind, kind);
    QCOMPARE(fx.port.RThreshold(), threshold);
    QCOMPARE(fx.state.CommEventCount, 1);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(line.nothingArrives());
}

void MeasurementLoopTest::singleQueryWhilePollingLeavesTheCounter() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtTimerSet->setText("60000");
    cmdOneM_Click(fx.form);
    line.tick();
    QCOMPARE(line.nextFrame(), DefaultQuery);
    QCOMPARE(line.counter(), QStringLiteral("2"));

    comDoOnce_Click(fx.form);

    QCOMPARE(line.nextFrame(), DefaultQuery);
    QCOMPARE(line.counter(), QStringLiteral("2"));
    QCOMPARE(fx.controls.lblErrCounter->text(), QStringLiteral("1"));
    QVERIFY(fx.controls.Timer2->isTicking());
}

// Bound as the window binds it, a running Timer2 sends the query on its own, one interval after the
// click, and stops sending once stopped.
void MeasurementLoopTest::runningTimerSendsOnItsOwn() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    QObject::connect(fx.controls.Timer2, &IdleTimer::Timer, fx.controls.Timer2,
                     [&fx] { Timer2_Timer(fx.form); });
    fx.controls.txtTimerSet->setText("50");

    cmdOneM_Click(fx.form);
    QVERIFY(line.peer.received().isEmpty());

    QVERIFY(line.peer.waitForBytes(16, 5000));
    QCOMPARE(line.peer.received().left(16), DefaultQuery + DefaultQuery);
    QVERIFY(line.counter().toInt() >= 3);

    cmdStopOnce_Click(fx.form);
    QTest::qWait(100); // what was already written drains
    line.peer.takeReceived();
    const QString counter = line.counter();
    QVERIFY(line.nothingArrives());
    QCOMPARE(line.counter(), counter);
    QVERIFY(fx.boxes.shown.empty());
}

QTEST_MAIN(MeasurementLoopTest)
#include "tst_measurement_loop.moc"
