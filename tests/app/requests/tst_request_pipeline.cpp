// The MODBUS input check, the guarded request (through the measurement query "单次") and the direct
// request, over a real pseudo-terminal: the frames that reach the far end, the receive threshold,
// the status images and what each sequence records.
#include "FormFixture.h"
#include "HexBytes.h"
#include "HexText.h"
#include "IdleTimer.h"
#include "MeasurementQuery.h"
#include "ModbusInputCheck.h"
#include "OpenLine.h"
#include "PtyPeer.h"
#include "RequestPipeline.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {

const QString PortMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");

QByteArray Hex(const char* text) {
    // fromHex skips the blanks between the pairs, so frames can be written here the way the form
    // shows them.
    return QByteArray::fromHex(QByteArray(text));
}

// A request frame from its bytes 0..5.
QByteArray WithCrc(const char* firstSix) {
    return RawWithCrc(firstSix);
}

QByteArray AsBytes(const RequestFrame& frame) {
    // The frame's unsigned bytes are read as char, because that is what QByteArray holds. The
    // constructor copies the 8 bytes, so the result does not depend on the frame staying alive.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), 8);
}

// An open line to a scripted peer, with what these tests do on it.
struct PtyLine : OpenLine {
    // The arguments follow the column order of the tables below: address, function code, start
    // register, count.
    void setBoxes(const QString& address, const QString& function, const QString& start,
                  const QString& count) {
        fx.controls.txtStationID->setText(address);
        fx.controls.txtFunID->setText(function);
        fx.controls.txtStartID->setText(start);
        fx.controls.txtDataLength->setText(count);
    }
    // Nothing at all reaches the peer during a short look.
    bool nothingArrives() {
        // qWait keeps the event loop running, so a byte on its way has time to arrive. The result
        // is true only if the peer's buffer is empty, so bytes expected earlier must be taken out
        // first.
        QTest::qWait(250);
        return peer.received().isEmpty();
    }
};

// The address read's frame, as a small direct request of the test's own.
DirectRequest AddressQuery(bool thresholdThroughReplyLen = false) {
    DirectRequest request;
    request.buildFrame = [](Form&) {
        // The last two zeros only hold the places of the CRC. CompleteFrame fills them in, which
        // turns the frame into FA 25 02 00 00 01 99 FE.
        RequestFrame frame{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00};
        CompleteFrame(frame);
        return frame;
    };
    request.replyKind = ReplyAddress;
    // Chooses how the threshold of 6 is set: true also stores it in ReplyLen, false leaves
    // ReplyLen as it was.
    request.thresholdThroughReplyLen = thresholdThroughReplyLen;
    return request;
}

} // namespace

// Each test builds its own line or form fixture, so ports, flags and boxes start fresh for every
// slot and every row.
class RequestPipelineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inputCheck_data();
    void inputCheck();
    void measurementFrames_data();
    void measurementFrames();
    void eventComesAtTheThreshold();
    void staleInputIsDroppedAndYellowStaysWhileWaiting();
    void guardedWithPortClosed();
    void failedCheckWithPortClosedShowsOnlyItsMessage();
    void commOpenedLatchStaysCleared();
    void directWithPortClosed();
    void directWithPortOpen_data();
    void directWithPortOpen();
    void directCheckRefusedChangesNothing();
};

void RequestPipelineTest::inputCheck_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message"); // empty: the check passes
    // Byte 5 is the register count in the frame. This column and the next are compared only for
    // rows that pass; refused rows hold 0 in both.
    QTest::addColumn<int>("byte5");
    QTest::addColumn<int>("threshold");

    const QString address = QStringLiteral("你输入的设备地址格式有误!");
    const QString function = QStringLiteral("你输入的功能码格式有误!");
    const QString count = QStringLiteral("你输入的数据长度格式有误!");
    const QString start = QStringLiteral("你输入的起始地址格式有误!");
    const QString upTo7 = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-7!");

    // Order: address, function code, count, start register, then the count's upper bound.
    QTest::newRow("address first, others bad too") << "abc"
                                                   << "?"
                                                   << "x"
                                                   << "8" << address << 0 << 0;
    QTest::newRow("empty address") << ""
                                   << "3"
                                   << "0"
                                   << "5" << address << 0 << 0;
    QTest::newRow("function before count") << "100"
                                           << ""
                                           << "0"
                                           << "z" << function << 0 << 0;
    QTest::newRow("count before start") << "100"
                                        << "3"
                                        << "s"
                                        << "1a" << count << 0 << 0;
    QTest::newRow("start") << "100"
                           << "3"
                           << "0x10"
                           << "5" << start << 0 << 0;
    // The count is already too large here, yet the start register is reported: the upper bound is
    // tested only after all four boxes have been read as numbers.
    QTest::newRow("start before upper bound") << "100"
                                              << "3"
                                              << "s"
                                              << "8" << start << 0 << 0;
    QTest::newRow("count 8") << "100"
                             << "3"
                             << "0"
                             << "8" << upTo7 << 0 << 0;
    // The bound looks at the number and not at the length of the text: 1e1 is 10 and so above 7.
    QTest::newRow("count 1e1") << "100"
                               << "3"
                               << "0"
                               << "1e1" << upTo7 << 0 << 0;
    // 300 fits no byte, but it still gets the message about the range. The bound therefore does
    // not depend on the conversion to a byte.
    QTest::newRow("count 300") << "100"
                               << "3"
                               << "0"
                               << "300" << upTo7 << 0 << 0;

    // The expected reply is 5 bytes plus 2 for each register: address, function, byte count and
    // two CRC bytes around the data. 7 registers give 5 + 14 = 19.
    QTest::newRow("count 7") << "100"
                             << "3"
                             << "0"
                             << "7"
                             << "" << 7 << 19;
    // 7.9 is above 7 as typed but passes, so the bound must apply to the number after rounding
    // down.
    QTest::newRow("count 7.9 rounded down") << "100"
                                            << "3"
                                            << "0"
                                            << "7.9"
                                            << "" << 7 << 19;
    QTest::newRow("count with blanks") << "100"
                                       << "3"
                                       << "0"
                                       << " 2 "
                                       << "" << 2 << 9;
    // No lower bound is checked. A count of 0 goes out, and the threshold is the bare 5 bytes of a
    // reply without data.
    QTest::newRow("count 0") << "100"
                             << "3"
                             << "0"
                             << "0"
                             << "" << 0 << 5;
    QTest::newRow("count -3 passes, byte stays 0") << "100"
                                                   << "3"
                                                   << "0"
                                                   << "-3"
                                                   << "" << 0 << 5;
    // Rounded down this is -1, which is no byte. The count byte keeps its initial 0, and the
    // threshold follows that byte: 5 + 2 * 0 = 5.
    QTest::newRow("count -0.5 passes, byte stays 0") << "100"
                                                     << "3"
                                                     << "0"
                                                     << "-0.5"
                                                     << "" << 0 << 5;
    // The check asks only whether the address is a number. What becomes of 300 in the frame is
    // covered by measurementFrames.
    QTest::newRow("address 300 passes the check") << "300"
                                                  << "3"
                                                  << "0"
                                                  << "5"
                                                  << "" << 5 << 15;
    QTest::newRow("start 999 passes the check") << "100"
                                                << "3"
                                                << "999"
                                                << "5"
                                                << "" << 5 << 15;
}

void RequestPipelineTest::inputCheck() {
    QFETCH(QString, address);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QString, message);
    QFETCH(int, byte5);
    QFETCH(int, threshold);

    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    line.setBoxes(address, function, start, count);
    // The seeds stand for an earlier exchange. They differ from what a sent request leaves, so a
    // refused row can show that nothing else moved.
    fx.controls.txtState->setPlainText(" 01 02");
    fx.controls.txtCommand->setText("previous");
    fx.state.CmdHex = "previous";
    fx.state.ReplyKind = ReplySingle;
    fx.state.StartReadId = 6;
    fx.controls.status->bringToFront(StatusImage::Connected);

    // The check is reached through the real click handler, so its place before the rest of the
    // request is tested along with its messages.
    comDoOnce_Click(fx.form);

    if (!message.isEmpty()) {
        QCOMPARE(fx.boxes.texts(), QStringList{message});
        QVERIFY(fx.boxes.shown[0].title.isEmpty());
        QVERIFY(!fx.boxes.shown[0].exclamation);
        // Nothing but CmdHex has changed.
        QVERIFY(fx.state.CmdHex.isEmpty());
        QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
        QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous"));
        QCOMPARE(fx.state.ReplyKind, int16_t(ReplySingle));
        QCOMPARE(fx.state.StartReadId, int16_t(6));
        QCOMPARE(fx.controls.status->front(), StatusImage::Connected);
        // The opened line still has the threshold of 1 that it had before the click, so a refused
        // request does not touch the port's settings.
        QCOMPARE(fx.port.RThreshold(), int16_t(1));
        QVERIFY(line.nothingArrives());
        // A refused row ends here, because it has no frame whose count byte or threshold could be
        // compared.
        return;
    }

    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(line.peer.waitForBytes(8));
    const QByteArray sent = line.peer.takeReceived();
    QCOMPARE(sent.size(), 8);
    // char may be signed, so the byte goes through uint8_t first; otherwise values from 0x80 up
    // could turn negative.
    QCOMPARE(int(uint8_t(sent[5])), byte5);
    QCOMPARE(fx.state.ReplyLen, int16_t(threshold));
    QCOMPARE(fx.port.RThreshold(), int16_t(threshold));
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyBlock));
    QCOMPARE(fx.state.StartReadId, int16_t(0));
}

void RequestPipelineTest::measurementFrames_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("threshold");

    // Read byte by byte: address 64 (100), function 03, start register 00 00, count 00 05, then
    // the two CRC bytes. The threshold is 5 + 2 * 5 = 15.
    QTest::newRow("start-up boxes") << "100"
                                    << "3"
                                    << "0"
                                    << "5" << Hex("64 03 00 00 00 05 8C 3C") << 15;
    QTest::newRow("address 2") << "2"
                               << "3"
                               << "0"
                               << "5" << Hex("02 03 00 00 00 05 85 FA") << 15;
    // The start register lands in byte 3 and the count in byte 5. Different values make sure the
    // two are not swapped; 3 registers give a threshold of 11.
    QTest::newRow("start 2 count 3") << "2"
                                     << "3"
                                     << "2"
                                     << "3" << Hex("02 03 00 02 00 03 A4 38") << 11;
    // The function code goes to the nearest number with ties to even: 2.5 gives 2, 3.5 gives 4 and
    // 2.6 gives 3. The address is rounded down instead, as the row with 2.9 shows.
    QTest::newRow("function 2.5 to 2") << "2"
                                       << "2.5"
                                       << "0"
                                       << "5" << WithCrc("02 02 00 00 00 05") << 15;
    QTest::newRow("function 3.5 to 4") << "2"
                                       << "3.5"
                                       << "0"
                                       << "5" << WithCrc("02 04 00 00 00 05") << 15;
    QTest::newRow("function 2.6 to 3") << "2"
                                       << "2.6"
                                       << "0"
                                       << "5" << Hex("02 03 00 00 00 05 85 FA") << 15;
    QTest::newRow("address 2.9 to 2") << "2.9"
                                      << "3"
                                      << "0"
                                      << "5" << Hex("02 03 00 00 00 05 85 FA") << 15;
    // Rounded down, -0.5 becomes -1 and does not convert, so byte 0 keeps its initial 0. The
    // request still goes out, since the check asks only for a number.
    QTest::newRow("address -0.5 to 0") << "-0.5"
                                       << "3"
                                       << "0"
                                       << "5" << WithCrc("00 03 00 00 00 05") << 15;
    QTest::newRow("address 300 to 0") << "300"
                                      << "3"
                                      << "0"
                                      << "5" << WithCrc("00 03 00 00 00 05") << 15;
    QTest::newRow("function 256 to 0") << "2"
                                       << "256"
                                       << "0"
                                       << "5" << WithCrc("02 00 00 00 00 05") << 15;
    // 255 is the highest start register that reaches the frame, because only byte 3 is filled from
    // the box. The high byte in front of it stays 00.
    QTest::newRow("start 255") << "2"
                               << "3"
                               << "255"
                               << "1" << WithCrc("02 03 00 FF 00 01") << 7;
    // 256 is not spread over two bytes as 01 00. It fails to convert and leaves byte 3 at 0, so
    // the request reads from register 0.
    QTest::newRow("start 256 to 0") << "2"
                                    << "3"
                                    << "256"
                                    << "1" << WithCrc("02 03 00 00 00 01") << 7;
    // The blanks are skipped and 1e1 reads as 10, which makes the address byte 0A.
    QTest::newRow("blanks and exponent") << " 1e1 "
                                         << "3"
                                         << "0"
                                         << "5" << WithCrc("0A 03 00 00 00 05") << 15;
}

void RequestPipelineTest::measurementFrames() {
    QFETCH(QString, address);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QByteArray, frame);
    QFETCH(int, threshold);

    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    line.setBoxes(address, function, start, count);
    fx.controls.txtState->setPlainText(" 64 03 0A");
    // Stale values from other kinds of request: the measurement query must replace both with its
    // own 0 and ReplyBlock.
    fx.state.StartReadId = 6;
    fx.state.ReplyKind = ReplyAddress;
    // Emptied first, so that the record found after the click can only come from this request.
    fx.state.SentRequest.reset();

    comDoOnce_Click(fx.form);

    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(line.peer.waitForBytes(8));
    QTest::qWait(200); // one frame and nothing more
    // Compared as hex text, so a failing row prints readable bytes.
    QCOMPARE(line.peer.received().toHex(' '), frame.toHex(' '));

    QString text;
    // The expected command text is built from the frame with FormatHex, with a blank after every
    // byte, the last included.
    for (char b : frame)
        text += QString::fromStdString(FormatHex(uint8_t(b))) + ' ';
    QCOMPARE(fx.controls.txtCommand->text(), text);
    QCOMPARE(fx.state.CmdHex, text);
    QVERIFY(fx.controls.txtState->toPlainText().isEmpty());
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);

    // HiByte holds frame byte 6 and LoByte byte 7, the two CRC bytes in the order they are sent.
    QCOMPARE(fx.state.HiByte, int(uint8_t(frame[6])));
    QCOMPARE(fx.state.LoByte, uint8_t(frame[7]));
    QCOMPARE(fx.state.ReplyLen, int16_t(threshold));
    QCOMPARE(fx.port.RThreshold(), int16_t(threshold));
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyBlock));
    QCOMPARE(fx.state.StartReadId, int16_t(0));
    QVERIFY(fx.state.SentRequest.has_value());
    // The record has to hold the full frame with its CRC, exactly as the peer received it.
    QCOMPARE(AsBytes(fx.state.SentRequest->request).toHex(' '), frame.toHex(' '));
    QVERIFY(fx.state.CommOpened);
}

// The reply arrives one byte at a time: the receive event comes with byte 15, not before.
void RequestPipelineTest::eventComesAtTheThreshold() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    int events = 0;
    // Only receive events are counted, so another kind of event from the port cannot upset the
    // count.
    QObject::connect(&fx.port, &SerialPort::OnComm, &fx.port, [&] {
        if (fx.port.CommEvent() == comEvReceive)
            ++events;
    });

    comDoOnce_Click(fx.form);
    QVERIFY(line.peer.waitForBytes(8));
    // The boxes still hold their start-up texts, with a count of 5, hence 5 + 2 * 5 = 15.
    QCOMPARE(fx.port.RThreshold(), int16_t(15));

    // Any 13 bytes and a CRC make a 15-byte reply; the threshold does not look at the contents.
    const QByteArray full = RawWithCrc("64 03 0A 09 C4 17 70 01 F4 0A 28 FF 38");
    QCOMPARE(full.size(), 15);

    // Sends the first 14 bytes one at a time. Each round waits until the byte is in the port's
    // buffer, so the count of 0 is not checked before the byte has come; the extra 20 ms would let
    // a late event show.
    for (int i = 0; i < 14; ++i) {
        line.peer.write(full.mid(i, 1));
        QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == i + 1; }, 3000));
        QTest::qWait(20);
        QCOMPARE(events, 0);
    }
    line.peer.write(full.mid(14, 1));
    QVERIFY(QTest::qWaitFor([&] { return events >= 1; }, 3000));
    // Leaves time for a second event, which would mean that one reply is reported twice.
    QTest::qWait(200);
    QCOMPARE(events, 1);
    // All 15 bytes are still in the buffer and come out in one read, as counting them towards the
    // threshold does not consume them.
    QCOMPARE(fx.port.Input(), full);
}

// Bytes still waiting from an earlier reply are dropped by the request's input reset, and with no
// reply the yellow image stays in front.
void RequestPipelineTest::staleInputIsDroppedAndYellowStaysWhileWaiting() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.port.setRThreshold(0);
    line.peer.write(Hex("64 03 0A"));
    // The three bytes must really be waiting before the click. Otherwise the empty buffer checked
    // later would prove nothing.
    QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == 3; }, 3000));
    // Both settings are put wrong on purpose. Were InputLen left at 2, the read at the end would
    // return only two of the three bytes.
    fx.port.setInputMode(0);
    fx.port.setInputLen(2);

    comDoOnce_Click(fx.form);

    QCOMPARE(fx.port.InBufferCount(), 0);
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QVERIFY(line.peer.waitForBytes(8));
    // The peer sends no reply, so nothing may change the image during this wait.
    QTest::qWait(300);
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);

    // InputMode is back to 1 and InputLen to 0: a read takes every waiting byte, as bytes.
    QCOMPARE(fx.port.InputMode(), 1);
    line.peer.write(Hex("01 02 03"));
    QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == 3; }, 3000));
    QCOMPARE(fx.port.Input(), Hex("01 02 03"));
}

void RequestPipelineTest::guardedWithPortClosed() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    // Closed after a successful open, so the peer still exists and can show that no byte gets
    // through.
    fx.port.setPortOpen(false);
    QVERIFY(!fx.port.PortOpen());

    // The boxes and fields are filled as if an earlier request had run. The checks below then
    // separate what a closed port clears from what it must keep.
    fx.controls.txtCommand->setText("02 03 00 00 00 05 85 FA ");
    fx.controls.txtState->setPlainText(" 02 03 0A");
    fx.controls.status->bringToFront(StatusImage::Connected);
    fx.state.CmdHex = "02 03 00 00 00 05 85 FA ";
    fx.state.ReplyKind = ReplySingle;
    fx.state.ReplyLen = 7;
    fx.state.StartReadId = 6;
    fx.state.ReadRow = 9;
    fx.state.HiByte = 0x11;
    fx.state.LoByte = 0x22;

    comDoOnce_Click(fx.form);

    QCOMPARE(fx.boxes.texts(), QStringList{PortMessage});
    QVERIFY(fx.boxes.shown[0].title.isEmpty());
    QVERIFY(!fx.boxes.shown[0].exclamation);
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QVERIFY(!fx.state.CommOpened);
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("02 03 00 00 00 05 85 FA "));
    // The reply text and CmdHex are cleared before the port is tested, but the command box is
    // written only for a frame that goes out. It therefore still shows the earlier command.
    QVERIFY(fx.controls.txtState->toPlainText().isEmpty());
    QVERIFY(fx.state.CmdHex.isEmpty());
    // The reply kind, length, start and row, and the CRC bytes, all belong to the last request
    // that was sent, so they stay as seeded.
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplySingle));
    QCOMPARE(fx.state.ReplyLen, int16_t(7));
    QCOMPARE(fx.state.StartReadId, int16_t(6));
    QCOMPARE(fx.state.ReadRow, int16_t(9));
    QCOMPARE(fx.state.HiByte, 0x11);
    QCOMPARE(fx.state.LoByte, uint8_t(0x22));
    QVERIFY(line.nothingArrives());
}

// The check comes before the port test: its message alone, and the latch is not touched.
void RequestPipelineTest::failedCheckWithPortClosedShowsOnlyItsMessage() {
    FormFixture fx;
    QVERIFY(!fx.port.PortOpen());
    // Seeded as true: had the port test been reached, it would have cleared the flag and added its
    // own message.
    fx.state.CommOpened = true;
    fx.controls.txtStationID->setText("x");
    fx.controls.txtState->setPlainText(" 02");

    comDoOnce_Click(fx.form);

    QCOMPARE(fx.boxes.texts(), QStringList{QStringLiteral("你输入的设备地址格式有误!")});
    QVERIFY(fx.state.CommOpened);
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected); // as start-up left it
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 02"));
}

// Once a request has found the port closed, CommOpened stays false through later requests, which
// still report the closed port; a request that then succeeds does not set it again.
void RequestPipelineTest::commOpenedLatchStaysCleared() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.port.setPortOpen(false);

    // The first click clears CommOpened, and the next two find it already false. Three messages
    // show that the report depends on the port and not on the flag.
    for (int i = 0; i < 3; ++i)
        comDoOnce_Click(fx.form);
    QCOMPARE(fx.boxes.texts(), (QStringList{PortMessage, PortMessage, PortMessage}));
    QVERIFY(!fx.state.CommOpened);

    fx.port.setPortOpen(true);
    QVERIFY(fx.port.PortOpen());
    comDoOnce_Click(fx.form);
    QVERIFY(line.peer.waitForBytes(8));
    // The frame of the start-up boxes: address 100, function 3, start 0, count 5.
    QCOMPARE(line.peer.takeReceived(), Hex("64 03 00 00 00 05 8C 3C"));
    QVERIFY(!fx.state.CommOpened);
    // Still the three messages from before, so the request on the reopened port added none.
    QCOMPARE(fx.boxes.shown.size(), std::size_t(3));
}

void RequestPipelineTest::directWithPortClosed() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.port.setPortOpen(false);
    fx.controls.txtCommand->setText("02 03 00 00 00 05 85 FA ");
    fx.controls.txtState->setPlainText(" 02 03");
    fx.controls.status->bringToFront(StatusImage::Connected);
    fx.state.ReplyKind = ReplyBlock;
    // An older exchange is on record. It must be gone afterwards, because this request replaces it
    // but is not sent.
    fx.state.SentRequest = PendingExchange::Of(RequestFrame{0x02, 0x03, 0, 0, 0, 5, 0x85, 0xFA});

    // Runs the request with both values of the flag, since a direct request must neither read nor
    // change it. The checks after the loop see the state left by the second run.
    for (const bool latch : {true, false}) {
        fx.state.CommOpened = latch;
        RunDirectRequest(fx.form, AddressQuery());
        QVERIFY(fx.boxes.shown.empty());
        QCOMPARE(fx.state.CommOpened, latch);
    }

    // A direct request builds its frame, shows it and records the reply kind and CRC before the
    // port matters. A guarded request on a closed port leaves all of these alone.
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(fx.state.CmdHex, QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QVERIFY(fx.controls.txtState->toPlainText().isEmpty());
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyAddress));
    QCOMPARE(fx.state.HiByte, 0x99);
    QCOMPARE(fx.state.LoByte, uint8_t(0xFE));
    // The threshold is set on the closed port as well.
    QCOMPARE(fx.port.RThreshold(), int16_t(6));
    QVERIFY(!fx.state.SentRequest.has_value());
    QVERIFY(line.nothingArrives());
}

void RequestPipelineTest::directWithPortOpen_data() {
    QTest::addColumn<bool>("throughReplyLen");
    QTest::newRow("threshold 6 directly") << false;
    QTest::newRow("threshold through ReplyLen") << true;
}

void RequestPipelineTest::directWithPortOpen() {
    QFETCH(bool, throughReplyLen);
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    // 15 is neither the threshold of this request nor a default the test relies on, so it tells
    // the two rows apart: one must leave 15 and the other must store 6.
    fx.state.ReplyLen = 15;
    fx.state.CommOpened = false; // a direct request neither looks at the latch nor sets it
    fx.port.setRThreshold(0);
    line.peer.write(Hex("AA BB"));
    // Two stale bytes must be waiting before the request, so that the empty buffer afterwards
    // shows that they were dropped.
    QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == 2; }, 3000));

    RunDirectRequest(fx.form, AddressQuery(throughReplyLen));

    QCOMPARE(fx.port.InBufferCount(), 0);
    QVERIFY(line.peer.waitForBytes(8));
    QCOMPARE(line.peer.takeReceived(), Hex("FA 25 02 00 00 01 99 FE"));
    QVERIFY(fx.boxes.shown.empty());
    // A direct request shows the connected image, while a guarded one shows yellow after sending.
    QCOMPARE(fx.controls.status->front(), StatusImage::Connected);
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(fx.port.RThreshold(), int16_t(6));
    QCOMPARE(fx.state.ReplyLen, int16_t(throughReplyLen ? 6 : 15));
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyAddress));
    QVERIFY(fx.state.SentRequest.has_value());
    QCOMPARE(AsBytes(fx.state.SentRequest->request), Hex("FA 25 02 00 00 01 99 FE"));
    QVERIFY(!fx.state.CommOpened);

    // The event comes at the sixth byte of the reply.
    int events = 0;
    QObject::connect(&fx.port, &SerialPort::OnComm, &fx.port, [&] { ++events; });
    // Five bytes, one short of the threshold. The test waits until all of them are in the buffer
    // and a little longer, then expects no event.
    line.peer.write(Hex("FA 25 02 64 00"));
    QVERIFY(QTest::qWaitFor([&] { return fx.port.InBufferCount() == 5; }, 3000));
    QTest::qWait(50);
    QCOMPARE(events, 0);
    line.peer.write(Hex("00"));
    QVERIFY(QTest::qWaitFor([&] { return events == 1; }, 3000));
}

void RequestPipelineTest::directCheckRefusedChangesNothing() {
    PtyLine line;
    QVERIFY(line.open());
    auto& fx = line.fx;
    fx.controls.txtCommand->setText("previous");
    fx.controls.txtState->setPlainText(" 01");
    fx.state.CmdHex = "previous";
    fx.state.ReplyKind = ReplyBlock;
    // The frame's contents do not matter here. The record only has to be present, so that clearing
    // it would be noticed.
    fx.state.SentRequest = PendingExchange::Of(RequestFrame{});

    DirectRequest request = AddressQuery();
    // The check reports the problem itself and returns false, which ends the request before its
    // frame is built or shown.
    request.check = [](Form& form) {
        ShowMessage(form, QStringLiteral("refused"));
        return false;
    };
    RunDirectRequest(fx.form, request);

    QCOMPARE(fx.boxes.texts(), QStringList{QStringLiteral("refused")});
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous"));
    // A refused direct request keeps CmdHex, whereas the guarded request empties it even when its
    // check fails.
    QCOMPARE(fx.state.CmdHex, QStringLiteral("previous"));
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01"));
    QCOMPARE(fx.state.ReplyKind, int16_t(ReplyBlock));
    QVERIFY(fx.state.SentRequest.has_value());
    QCOMPARE(fx.port.RThreshold(), int16_t(1));
    // The image is the one the fixture started with, as the test never moved it; a direct request
    // that ran on the open port would have shown the connected one.
    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QVERIFY(line.nothingArrives());
}

QTEST_MAIN(RequestPipelineTest)
#include "tst_request_pipeline.moc"
