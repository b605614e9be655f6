/*
 * Tests the two address buttons, the fixed address query and the address change, by calling their
 * click handlers directly and reading the bytes at the far end of the line. A test fills the
 * form's boxes and state with recognisable values, clicks, then compares the frame, the displayed
 * command, the reply expectations and the untouched fields. Refused input must leave everything as
 * it was, while a closed port still lets the command be built and shown. A fresh line and form are
 * opened for every data row, so no state carries over between rows.
 */
#include "DeviceAddress.h"

#include "ParameterTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {
const QString CurrentMessage = QStringLiteral("你输入的原设备地址格式有误!");
const QString TargetMessage = QStringLiteral("你输入的目标设备地址格式有误!");
} // namespace

class DeviceAddressTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressReadIsFixed_data();
    void addressReadIsFixed();
    void addressChangeSendsFrame_data();
    void addressChangeSendsFrame();
    void addressChangeRefused_data();
    void addressChangeRefused();
    void addressReadWithPortClosed();
    void addressChangeWithPortClosed();
};

// The three boxes take usable, unconvertible and out-of-range texts, yet one and the same frame is
// expected, which shows that the query neither reads nor checks them.
void DeviceAddressTest::addressReadIsFixed_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("current");
    QTest::newRow("start-up boxes") << "100"
                                    << "3"
                                    << "1";
    QTest::newRow("boxes that do not convert") << "x"
                                               << ""
                                               << "abc";
    QTest::newRow("out of range") << "300"
                                  << "9"
                                  << "-1";
}

// StartReadId and ReadRow get values of their own beforehand, so the later comparisons show that
// the handler leaves them alone.
void DeviceAddressTest::addressReadIsFixed() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, current);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(station);
    fx.controls.txtFunID->setText(function);
    fx.controls.txtSetID[0]->setText(current);
    // Old reply text is put in so that the empty box afterwards proves the click cleared it.
    fx.controls.txtState->setPlainText(" 01 02");
    fx.state.StartReadId = 6;
    fx.state.ReadRow = 9;

    cmdReadAdd_Click(fx.form);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), Bytes("FA 25 02 00 00 01 99 FE"));
    // The displayed command ends with a blank after the last byte, and CmdHex holds the same text.
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(fx.state.CmdHex, QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.port.RThreshold(), int16_t{6});
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyAddress});
    QCOMPARE(fx.controls.status->front(), StatusImage::Connected);
    QCOMPARE(fx.state.StartReadId, int16_t{6});
    QCOMPARE(fx.state.ReadRow, int16_t{9});
    QVERIFY(fx.boxes.shown.empty());
    // The request does not write the address boxes; only the reply does.
    QCOMPARE(fx.controls.txtStationID->text(), station);
    QCOMPARE(fx.controls.txtSetID[0]->text(), current);
}

// The frames carry the current address, function 06, register 0B 00, the new address as a 16-bit
// value and the CRC. For 100 to 2 that is 64 06 0B 00 00 02 followed by 03 DA.
void DeviceAddressTest::addressChangeSendsFrame_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("frame");
    // Changing an address to itself is sent like any other change.
    QTest::newRow("start-up 1 to 1") << "1"
                                     << "1" << Bytes("01 06 0B 00 00 01 4A 2E");
    QTest::newRow("1 to 2") << "1"
                            << "2" << Bytes("01 06 0B 00 00 02 0A 2F");
    QTest::newRow("100 to 2") << "100"
                              << "2" << Bytes("64 06 0B 00 00 02 03 DA");
    // 2.9 becomes 2, not 3, in either box; here it is the 02 that opens the frame.
    QTest::newRow("current 2.9 rounds down") << "2.9"
                                             << "1" << Bytes("02 06 0B 00 00 01 4A 1D");
    QTest::newRow("new 2.9 rounds down") << "1"
                                         << "2.9" << Bytes("01 06 0B 00 00 02 0A 2F");
    // Address 0 is accepted as the current address, and 255 in the next row for both; 256 as the
    // new address is among the refused rows.
    QTest::newRow("both ends of a byte") << "0"
                                         << "5" << Bytes("00 06 0B 00 00 05 4A 3C");
    QTest::newRow("255 to 255") << "255"
                                << "255" << Bytes("FF 06 0B 00 00 FF DE 70");
}

void DeviceAddressTest::addressChangeSendsFrame() {
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(QByteArray, frame);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText("7"); // not used by the change
    fx.controls.txtFunID->setText("x");
    fx.controls.txtSetID[0]->setText(current);
    fx.controls.txtSetID[1]->setText(target);
    fx.controls.txtState->setPlainText(" 01 02");
    // 55 is a leftover length from a longer reply; the change has to replace it with 6, or the
    // echo would be measured against the wrong length.
    fx.state.ReplyLen = 55;
    fx.state.StartReadId = 6;
    fx.state.ReadRow = 9;

    cmdChangeID_Click(fx.form);

    // Builds the displayed form from the raw frame: 01 06 0B becomes "01 06 0B ", upper case with
    // a blank after every byte, the last one included.
    const QString command = QString::fromLatin1(frame.toHex(' ').toUpper() + ' ');
    QCOMPARE(ReceivedAtLeast(line.peer, 8), frame);
    QCOMPARE(fx.controls.txtCommand->text(), command);
    QCOMPARE(fx.state.CmdHex, command);
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.state.ReplyLen, int16_t{6});
    // The threshold is 6 although the frame sent has 8 bytes, in line with the echo check, which
    // accepts six bytes before the CRC is in.
    QCOMPARE(fx.port.RThreshold(), int16_t{6});
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyAddress});
    QCOMPARE(fx.controls.status->front(), StatusImage::Connected);
    QCOMPARE(fx.state.StartReadId, int16_t{6});
    QCOMPARE(fx.state.ReadRow, int16_t{9});
    QVERIFY(fx.boxes.shown.empty());
    QCOMPARE(fx.controls.txtStationID->text(), QStringLiteral("7"));
    // The boxes keep the text as typed, so "2.9" is not rewritten to the 2 that was sent.
    QCOMPARE(fx.controls.txtSetID[0]->text(), current);
    QCOMPARE(fx.controls.txtSetID[1]->text(), target);
}

void DeviceAddressTest::addressChangeRefused_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("current empty") << ""
                                   << "1" << CurrentMessage;
    // The current address is checked first and its refusal ends the click, so the bad new address
    // brings no second message.
    QTest::newRow("both not numbers: only the first message") << ""
                                                              << "x" << CurrentMessage;
    QTest::newRow("current 300") << "300"
                                 << "1" << CurrentMessage;
    QTest::newRow("current -1") << "-1"
                                << "1" << CurrentMessage;
    // Rounding goes down, not towards zero: -0.5 becomes -1 and is refused, whereas cutting off
    // the fraction would give 0, which is accepted.
    QTest::newRow("current -0.5 rounds down to -1") << "-0.5"
                                                    << "1" << CurrentMessage;
    QTest::newRow("new x") << "1"
                           << "x" << TargetMessage;
    QTest::newRow("new empty") << "1"
                               << "" << TargetMessage;
    QTest::newRow("new 300") << "1"
                             << "300" << TargetMessage;
    QTest::newRow("new 256") << "1"
                             << "256" << TargetMessage;
    QTest::newRow("new -1") << "1"
                            << "-1" << TargetMessage;
}

// Everything a successful change would overwrite is set to a distinct value first, so any step
// taken before the address checks finish shows up as a difference.
void DeviceAddressTest::addressChangeRefused() {
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(QString, message);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtSetID[0]->setText(current);
    fx.controls.txtSetID[1]->setText(target);
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");
    // Yellow is chosen because a change that goes out brings Connected to the front.
    fx.controls.status->bringToFront(StatusImage::Yellow);
    fx.state.CmdHex = QStringLiteral("previous ");
    fx.state.ReplyKind = ReplyBlock;
    fx.state.ReplyLen = 55;
    fx.port.setRThreshold(55);

    cmdChangeID_Click(fx.form);

    // Comparing the whole list also proves that exactly one box was shown.
    QCOMPARE(fx.boxes.texts(), QStringList{message});
    QCOMPARE(fx.boxes.shown.front().title, QString());
    QVERIFY(!fx.boxes.shown.front().exclamation);
    QVERIFY(NothingArrives(line.peer));
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    QCOMPARE(fx.state.CmdHex, QStringLiteral("previous "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyBlock});
    QCOMPARE(fx.state.ReplyLen, int16_t{55});
    QCOMPARE(fx.port.RThreshold(), int16_t{55});
}

// The port is opened first and closed afterwards, so a peer is there to confirm that nothing was
// sent.
void DeviceAddressTest::addressReadWithPortClosed() {
    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.port.setPortOpen(false);
    QVERIFY(!fx.port.PortOpen());
    fx.controls.txtState->setPlainText(" 01 02");
    fx.controls.status->bringToFront(StatusImage::Connected);
    fx.state.CommOpened = true;

    cmdReadAdd_Click(fx.form);

    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    // The command is built and shown, and the reply text cleared, even though nothing can be sent.
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyAddress});
    // Unlike the measurement query, which shows a message and clears CommOpened when the port is
    // closed, this click only changes the status image.
    QCOMPARE(fx.state.CommOpened, true);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(NothingArrives(line.peer));
}

void DeviceAddressTest::addressChangeWithPortClosed() {
    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.port.setPortOpen(false);
    QVERIFY(!fx.port.PortOpen());
    // Only the new address is filled in; the current address box keeps its start-up value, which
    // gives the 01 at the front of the expected frame.
    fx.controls.txtSetID[1]->setText("2");
    fx.controls.txtState->setPlainText(" 01 02");
    fx.state.CommOpened = false;

    cmdChangeID_Click(fx.form);

    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("01 06 0B 00 00 02 0A 2F "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyAddress});
    // The reply length is set for the echo although no request left the port.
    QCOMPARE(fx.state.ReplyLen, int16_t{6});
    QCOMPARE(fx.state.CommOpened, false);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(NothingArrives(line.peer));
}

// The form's widgets and the waits on the line need an application object, so the variant without
// one would not do here.
QTEST_MAIN(DeviceAddressTest)
#include "tst_device_address.moc"
