/*
 * Clicks the batch read, single read and read loop handlers of a form and checks what each one
 * sends, shows and records. Tests that expect a frame open a line and compare the bytes that reach
 * its peer; tests of a closed port use a bare form fixture. The usual path is to fill the boxes,
 * seed the form state with values the handler would not produce, call the handler, then compare.
 * The loop tests also connect the timer to its tick handler themselves and let the event loop run,
 * since the click only sets the interval.
 */
#include "ParameterReads.h"

#include "IdleTimer.h"
#include "ParameterTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {
const QString PortMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");
// Expected when the count is a number above 7. A count that is no number gets a different text, so
// the two cases can be told apart.
const QString CountMessage = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-7!");
} // namespace

// Each test slot builds its own OpenLine or FormFixture as a local, so no form state carries over
// from one test or row to the next.
class ParameterReadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void batchReadSendsAllParameters_data();
    void batchReadSendsAllParameters();
    void batchReadRefusedByModbusCheck_data();
    void batchReadRefusedByModbusCheck();
    void batchReadWithPortClosed();
    void batchReadIgnoresCommOpened();

    void singleReadSendsOneRegister_data();
    void singleReadSendsOneRegister();
    void singleReadWithPortClosedKeepsReadRow();

    void loopIntervalFromText_data();
    void loopIntervalFromText();
    void loopTicksSendBatchReads();
    void loopStopButtonStops();
    void loopWithPortClosedRepeatsMessage();
    void loopRepeatsFailedCheck();
};

void ParameterReadsTest::batchReadSendsAllParameters_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QByteArray>("frame");
    // The command text is the frame in upper case hex with a blank after every byte, the last one
    // included.
    QTest::addColumn<QString>("command");
    // Read byte by byte: address 02, function 03, start register 00 06, register count 00 19 (25),
    // then the two CRC bytes.
    QTest::newRow("address 2, fc 3") << "2"
                                     << "3" << Bytes("02 03 00 06 00 19 64 32") << "02 03 00 06 00 19 64 32 ";
    QTest::newRow("start-up address 100")
        << "100"
        << "3" << Bytes("64 03 00 06 00 19 6D F4") << "64 03 00 06 00 19 6D F4 ";
    QTest::newRow("function code from the box")
        << "2"
        << "4" << Bytes("02 04 00 06 00 19 D1 F2") << "02 04 00 06 00 19 D1 F2 ";
    // The address is rounded down, so 2.9 gives 2 and the same frame as the first row. The
    // function code in the next row goes to the nearest even number instead, 3.5 to 4.
    QTest::newRow("address 2.9 rounds down")
        << "2.9"
        << "3" << Bytes("02 03 00 06 00 19 64 32") << "02 03 00 06 00 19 64 32 ";
    QTest::newRow("function code 3.5 to nearest even")
        << "2"
        << "3.5" << Bytes("02 04 00 06 00 19 D1 F2") << "02 04 00 06 00 19 D1 F2 ";
    // Passes the check (a number) but is no byte: the byte stays 0 and the frame still goes.
    QTest::newRow("address 300 leaves byte 0 at 0")
        << "300"
        << "3" << Bytes("00 03 00 06 00 19 65 D0") << "00 03 00 06 00 19 65 D0 ";
}

void ParameterReadsTest::batchReadSendsAllParameters() {
    QFETCH(QString, address);
    QFETCH(QString, function);
    QFETCH(QByteArray, frame);
    QFETCH(QString, command);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(address);
    fx.controls.txtFunID->setText(function);
    fx.controls.txtState->setPlainText(" 01 02");
    // Seeded so the checks can tell the two fields apart: a batch read must set StartReadId to 6
    // and must leave ReadRow at 11.
    fx.state.StartReadId = 0;
    fx.state.ReadRow = 11;

    cmdReadRef_Click(fx.form);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), frame);
    QCOMPARE(fx.controls.txtCommand->text(), command);
    QCOMPARE(fx.state.CmdHex, command);
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    // 55 is the length of the full reply: address, function and byte count make 3, 25 registers of
    // 2 bytes make 50, and the CRC adds 2.
    QCOMPARE(fx.state.ReplyLen, int16_t{55});
    // The port's receive threshold has to equal ReplyLen, so that the receive event waits for the
    // whole reply.
    QCOMPARE(fx.port.RThreshold(), int16_t{55});
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyBlock});
    // The same 6 as the start register in the frame.
    QCOMPARE(fx.state.StartReadId, int16_t{6});
    QCOMPARE(fx.state.ReadRow, int16_t{11});
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QVERIFY(fx.boxes.shown.empty());
}

void ParameterReadsTest::batchReadRefusedByModbusCheck_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");
    // The batch frame always asks for 25 registers; the count box is checked all the same.
    QTest::newRow("count 8") << "0"
                             << "8" << CountMessage;
    QTest::newRow("count 9") << "0"
                             << "9" << CountMessage;
    QTest::newRow("count not a number") << "0"
                                        << "x" << QStringLiteral("你输入的数据长度格式有误!");
    // An empty start register box counts as no number. The count of 5 is valid here, so only the
    // start register can cause the refusal.
    QTest::newRow("start register not a number") << ""
                                                 << "5" << QStringLiteral("你输入的起始地址格式有误!");
}

void ParameterReadsTest::batchReadRefusedByModbusCheck() {
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QString, message);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText("2");
    fx.controls.txtStartID->setText(start);
    fx.controls.txtDataLength->setText(count);
    // These seeds differ from what a sent batch read leaves behind, so any step that ran in spite
    // of the refusal would show up in the checks below.
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");
    fx.state.ReplyKind = ReplyAddress;
    fx.state.StartReadId = 0;
    fx.state.ReplyLen = 6;

    cmdReadRef_Click(fx.form);

    QCOMPARE(fx.boxes.texts(), QStringList{message});
    QVERIFY(NothingArrives(line.peer));
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    // The reply text survives a failed check, while a closed port found after the check does clear
    // it.
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyAddress});
    QCOMPARE(fx.state.StartReadId, int16_t{0});
    QCOMPARE(fx.state.ReplyLen, int16_t{6});
}

void ParameterReadsTest::batchReadWithPortClosed() {
    FormFixture fx;
    // Set to true so that the test can see the handler clear it when it finds the port closed.
    fx.state.CommOpened = true;
    fx.state.ReplyKind = ReplyWrite;
    fx.state.StartReadId = 0;
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");
    fx.controls.status->bringToFront(StatusImage::Connected);

    cmdReadRef_Click(fx.form);

    QCOMPARE(fx.boxes.texts(), QStringList{PortMessage});
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QCOMPARE(fx.state.CommOpened, false);
    // The last command stays on show because no new frame went out, yet the reply text is already
    // empty: it is cleared before the port is tested.
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    // ReplyKind and StartReadId keep their old values too, so a request that was not sent does not
    // change how a reply is classed.
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyWrite});
    QCOMPARE(fx.state.StartReadId, int16_t{0});
}

void ParameterReadsTest::batchReadIgnoresCommOpened() {
    OpenLine line;
    QVERIFY(line.open());
    line.fx.controls.txtStationID->setText("2");
    // The port is open but the flag says otherwise. The frame must still go, which shows that the
    // handler asks the port and not the flag.
    line.fx.state.CommOpened = false;

    cmdReadRef_Click(line.fx.form);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), Bytes("02 03 00 06 00 19 64 32"));
    // A successful read does not set the flag back to true either.
    QCOMPARE(line.fx.state.CommOpened, false);
}

void ParameterReadsTest::singleReadSendsOneRegister_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("frame");
    // The register is the row plus 6: row 0 reads 00 06, row 7 reads 00 0D (13) and row 24 reads
    // 00 1E (30). The count bytes are always 00 01.
    QTest::newRow("row 0") << "2"
                           << "3" << 0 << Bytes("02 03 00 06 00 01 64 38");
    QTest::newRow("row 7") << "2"
                           << "3" << 7 << Bytes("02 03 00 0D 00 01 15 FA");
    QTest::newRow("row 24") << "2"
                            << "3" << 24 << Bytes("02 03 00 1E 00 01 E4 3F");
    QTest::newRow("function code from the box") << "2"
                                                << "4" << 7 << Bytes("02 04 00 0D 00 01 A0 3A");
    // No check before a single read: an address that does not convert leaves byte 0 at 0.
    QTest::newRow("address not a number") << "x"
                                          << "3" << 7 << Bytes("00 03 00 0D 00 01 14 18");
}

void ParameterReadsTest::singleReadSendsOneRegister() {
    QFETCH(QString, address);
    QFETCH(QString, function);
    QFETCH(int, row);
    QFETCH(QByteArray, frame);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(address);
    fx.controls.txtFunID->setText(function);
    // A count the MODBUS check would refuse: the single read does not run that check.
    fx.controls.txtDataLength->setText("9");
    // 42 must survive, because a single read records its target in ReadRow and leaves StartReadId
    // to the batch read.
    fx.state.StartReadId = 42;
    fx.state.ReadRow = 3;

    cmdREADS_Click(fx.form, row);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), frame);
    // toHex puts a blank only between the bytes, so the one after the last byte is added by hand.
    QCOMPARE(fx.controls.txtCommand->text(), QString::fromLatin1(frame.toHex(' ').toUpper() + ' '));
    // One register makes a reply of 7 bytes: 3 in front, 2 of data and 2 of CRC.
    QCOMPARE(fx.state.ReplyLen, int16_t{7});
    QCOMPARE(fx.port.RThreshold(), int16_t{7});
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplySingle});
    QCOMPARE(fx.state.ReadRow, int16_t(row));
    QCOMPARE(fx.state.StartReadId, int16_t{42});
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QVERIFY(fx.boxes.shown.empty());
}

void ParameterReadsTest::singleReadWithPortClosedKeepsReadRow() {
    FormFixture fx;
    fx.state.CommOpened = true;
    fx.state.ReadRow = 5;
    fx.state.ReplyKind = ReplyBlock;
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");

    cmdREADS_Click(fx.form, 7);

    QCOMPARE(fx.boxes.texts(), QStringList{PortMessage});
    // The row is recorded only for a request that is sent. Had 7 been stored here, the form would
    // point at a row that was not asked for.
    QCOMPARE(fx.state.ReadRow, int16_t{5});
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyBlock});
    QCOMPARE(fx.state.CommOpened, false);
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
}

void ParameterReadsTest::loopIntervalFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");
    QTest::newRow("500") << "500" << 500;
    QTest::newRow("0 stops") << "0" << 0;
    // The interval uses the same rounding of ties to even as the function code: 2.5 gives 2 and
    // 3.5 gives 4.
    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    QTest::newRow("1 ms, no lower bound") << "1" << 1;
    // 2147483647 is the largest 32-bit int. The value one higher, in a later row, no longer fits
    // and stops the loop.
    QTest::newRow("largest interval") << "2147483647" << 2147483647;
    // Texts that ask for no interval the timer can run stop the loop rather than send unasked.
    QTest::newRow("not a number stops") << "abc" << 0;
    QTest::newRow("empty stops") << "" << 0;
    QTest::newRow("negative stops") << "-5" << 0;
    QTest::newRow("above the largest interval stops") << "2147483648" << 0;
    QTest::newRow("huge stops") << "1e300" << 0;
}

void ParameterReadsTest::loopIntervalFromText() {
    QFETCH(QString, text);
    QFETCH(int, interval);

    FormFixture fx;
    // The loop runs at 250 ms first, so the rows that expect 0 prove that a running loop is
    // stopped and not merely left unstarted.
    fx.controls.txtTimer3Set->setText("250");
    cmdCirleReadRef_Click(fx.form);
    QVERIFY(fx.controls.Timer1->isTicking());

    fx.controls.txtTimer3Set->setText(text);
    cmdCirleReadRef_Click(fx.form);

    QCOMPARE(fx.controls.Timer1->Interval(), interval);
    QCOMPARE(fx.controls.Timer1->isTicking(), interval > 0);
    // A loop is stopped through interval 0 alone. The timer stays enabled, so a later click only
    // has to set an interval to start it again.
    QVERIFY(fx.controls.Timer1->Enabled());
    QVERIFY(fx.boxes.shown.empty());
    QCOMPARE(fx.controls.txtTimer3Set->text(), text);

    // From a stopped loop the same text gives the same interval.
    CmdStopReadref_Click(fx.form);
    cmdCirleReadRef_Click(fx.form);
    QCOMPARE(fx.controls.Timer1->Interval(), interval);
    fx.controls.Timer1->setInterval(0);
}

void ParameterReadsTest::loopTicksSendBatchReads() {
    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText("2");
    fx.state.CommOpened = false; // the loop does not look at it
    // Without this connection a tick would reach no handler in this test. The slot that checks the
    // intervals leaves it out and looks at the timer alone.
    connect(fx.controls.Timer1, &IdleTimer::Timer, this, [&fx] { Timer1_Timer(fx.form); });
    QCOMPARE(fx.controls.txtTimer3Set->text(), QStringLiteral("500"));

    cmdCirleReadRef_Click(fx.form);
    QCOMPARE(fx.controls.Timer1->Interval(), 500);
    QVERIFY(fx.controls.Timer1->isTicking());
    // The first frame comes with the first tick, a full interval after the click.
    QVERIFY(line.peer.received().isEmpty()); // the click itself sends nothing

    const QByteArray frame = Bytes("02 03 00 06 00 19 64 32");
    // 16 bytes are two frames of 8, which proves that the loop repeats and does not send just
    // once.
    QVERIFY(line.peer.waitForBytes(16, 5000));
    CmdStopReadref_Click(fx.form);
    QTest::qWait(150); // the last frame's bytes still on their way
    const QByteArray sent = line.peer.takeReceived();
    // More than two frames may have arrived by now, so the test asks for a whole number of frames
    // and then compares each one.
    QVERIFY(sent.size() % 8 == 0);
    for (qsizetype at = 0; at < sent.size(); at += 8)
        QCOMPARE(sent.mid(at, 8), frame);
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyBlock});
    QCOMPARE(fx.state.StartReadId, int16_t{6});
    QVERIFY(fx.boxes.shown.empty());

    QCOMPARE(fx.controls.Timer1->Interval(), 0);
    QVERIFY(!fx.controls.Timer1->isTicking());
    QVERIFY(NothingArrives(line.peer));

    // 0 stops a running loop as "停止" does.
    cmdCirleReadRef_Click(fx.form);
    // A loop stopped earlier starts again from the same text; one frame is enough to show that it
    // runs.
    QVERIFY(line.peer.waitForBytes(8, 5000));
    fx.controls.txtTimer3Set->setText("0");
    cmdCirleReadRef_Click(fx.form);
    QTest::qWait(150);
    // Empties the peer's buffer, so that the next look sees only bytes sent after the stop.
    line.peer.takeReceived();
    QVERIFY(!fx.controls.Timer1->isTicking());
    QVERIFY(NothingArrives(line.peer));
}

void ParameterReadsTest::loopStopButtonStops() {
    FormFixture fx;
    cmdCirleReadRef_Click(fx.form);
    QVERIFY(fx.controls.Timer1->isTicking());

    CmdStopReadref_Click(fx.form);
    QCOMPARE(fx.controls.Timer1->Interval(), 0);
    QVERIFY(!fx.controls.Timer1->isTicking());
    QVERIFY(fx.controls.Timer1->Enabled());

    // Stopping a stopped loop changes nothing.
    CmdStopReadref_Click(fx.form);
    QCOMPARE(fx.controls.Timer1->Interval(), 0);
    QVERIFY(fx.boxes.shown.empty());
}

void ParameterReadsTest::loopWithPortClosedRepeatsMessage() {
    FormFixture fx;
    fx.state.CommOpened = true;
    connect(fx.controls.Timer1, &IdleTimer::Timer, this, [&fx] { Timer1_Timer(fx.form); });
    fx.controls.txtTimer3Set->setText("20");

    cmdCirleReadRef_Click(fx.form);
    // Waiting this way runs the event loop, which lets the 20 ms timer tick. Three messages show
    // that neither the first nor the second failure ended the loop.
    QVERIFY(QTest::qWaitFor([&] { return fx.boxes.shown.size() >= 3; }, 5000));
    // Every tick shows the message again, also after the first one has cleared CommOpened.
    for (const QString& text : fx.boxes.texts())
        QCOMPARE(text, PortMessage);
    // A closed port does not stop the loop. Only the stop button or an interval of 0 does.
    QVERIFY(fx.controls.Timer1->isTicking());
    QCOMPARE(fx.state.CommOpened, false);
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    CmdStopReadref_Click(fx.form);
}

void ParameterReadsTest::loopRepeatsFailedCheck() {
    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    // The port is open here, so the count of 8 is the one thing that keeps each tick from sending.
    fx.controls.txtDataLength->setText("8");
    connect(fx.controls.Timer1, &IdleTimer::Timer, this, [&fx] { Timer1_Timer(fx.form); });
    fx.controls.txtTimer3Set->setText("20");

    cmdCirleReadRef_Click(fx.form);
    QVERIFY(QTest::qWaitFor([&] { return fx.boxes.shown.size() >= 3; }, 5000));
    CmdStopReadref_Click(fx.form);
    for (const QString& text : fx.boxes.texts())
        QCOMPARE(text, CountMessage);
    // Each tick runs the check again before sending, so not a single byte has gone out.
    QVERIFY(line.peer.received().isEmpty());
}

QTEST_MAIN(ParameterReadsTest)
#include "tst_parameter_reads.moc"
