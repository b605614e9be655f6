/*
 * Clicks the handler that writes one parameter row and checks how the typed value becomes two
 * frame bytes. The value box is read first and the address box second; a refusal of either shows
 * one message and leaves the form and the line untouched. Once both pass, the frame is shown and
 * the reply kind recorded whether or not the port is open. The tests compare the bytes at the far
 * end of an open line, and one closes the port first to see what is left without sending.
 */
#include "ParameterWrite.h"

#include "ParameterTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {
const QString ValueMessage = QStringLiteral("你输入的值有误!");
const QString AddressMessage = QStringLiteral("你输入的设备地址格式有误!");
} // namespace

class ParameterWriteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeSendsValue_data();
    void writeSendsValue();
    void writeFrameAndState_data();
    void writeFrameAndState();
    void refusedValue_data();
    void refusedValue();
    void refusedAddress_data();
    void refusedAddress();
    void writeWithPortClosed();
};

void ParameterWriteTest::writeSendsValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("frame");
    // Read byte by byte: address 02, function 06, register 0A 0D, value FF FF, then two CRC bytes.
    // The register is 0x0A06 plus the row, here 7.
    QTest::newRow("65535") << "65535" << Bytes("02 06 0A 0D FF FF 1A 52");
    // Negative values are raised by 65536, so -65535 becomes 1 and goes out as 00 01.
    QTest::newRow("-65535") << "-65535" << Bytes("02 06 0A 0D 00 01 DA 22");
    QTest::newRow("-1") << "-1" << Bytes("02 06 0A 0D FF FF 1A 52");
    QTest::newRow("0") << "0" << Bytes("02 06 0A 0D 00 00 1B E2");
    QTest::newRow("2.5 to even") << "2.5" << Bytes("02 06 0A 0D 00 02 9A 23");
    QTest::newRow("3.5 to even") << "3.5" << Bytes("02 06 0A 0D 00 04 1A 21");
    // The offset comes before the rounding: -2.5 becomes 65533.5, whose even neighbour is 65534,
    // or FF FE.
    QTest::newRow("-2.5 to even") << "-2.5" << Bytes("02 06 0A 0D FF FE DB 92");
    // Single precision steps by about 0.00000024 near 2.5, so the extra digit is lost and the tie
    // rounds to 2. Held as a double, the value would round to 3.
    QTest::newRow("2.50000001 held as 2.5") << "2.50000001" << Bytes("02 06 0A 0D 00 02 9A 23");
    // -0.6 becomes 65535.4 and rounds to 65535, the same bytes as -1.
    QTest::newRow("-0.6") << "-0.6" << Bytes("02 06 0A 0D FF FF 1A 52");
    // Just below 0 the offset and rounding give 65536: its nearest register value is 0.
    QTest::newRow("-0.3 goes out as 0") << "-0.3" << Bytes("02 06 0A 0D 00 00 1B E2");
    QTest::newRow("-1e-20 goes out as 0") << "-1e-20" << Bytes("02 06 0A 0D 00 00 1B E2");
    QTest::newRow("-10") << "-10" << Bytes("02 06 0A 0D FF F6 DA 54");
    QTest::newRow("10") << "10" << Bytes("02 06 0A 0D 00 0A 9B E5");
    // 4660 is 0x1234. With two different bytes the row shows that the high byte goes first.
    QTest::newRow("4660 high and low bytes") << "4660" << Bytes("02 06 0A 0D 12 34 16 95");
    QTest::newRow("blanks around the number") << " 10 " << Bytes("02 06 0A 0D 00 0A 9B E5");
}

void ParameterWriteTest::writeSendsValue() {
    QFETCH(QString, value);
    QFETCH(QByteArray, frame);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText("2");
    fx.controls.txtsetValue[7]->setText(value);

    cmdSet_Click(fx.form, 7);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), frame);
    QCOMPARE(fx.controls.txtCommand->text(), QString::fromLatin1(frame.toHex(' ').toUpper() + ' '));
    QVERIFY(fx.boxes.shown.empty());
    QCOMPARE(fx.controls.txtsetValue[7]->text(), value); // the box keeps what was typed
}

void ParameterWriteTest::writeFrameAndState_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("command");
    // writeFrameAndState types 10 into the box for each row of this table, so the value bytes are
    // 00 0A throughout.
    QTest::newRow("worked example -10 to row 7")
        << "2" << 7 << Bytes("02 06 0A 0D 00 0A 9B E5") << "02 06 0A 0D 00 0A 9B E5 ";
    QTest::newRow("row 24 writes register 0x0A1E")
        << "2" << 24 << Bytes("02 06 0A 1E 00 0A 6A 20") << "02 06 0A 1E 00 0A 6A 20 ";
    QTest::newRow("address 2.9 rounds down")
        << "2.9" << 7 << Bytes("02 06 0A 0D 00 0A 9B E5") << "02 06 0A 0D 00 0A 9B E5 ";
    // 0 converts: it goes out as typed.
    QTest::newRow("address 0 as typed")
        << "0" << 7 << Bytes("00 06 0A 0D 00 0A 9A 07") << "00 06 0A 0D 00 0A 9A 07 ";
}

void ParameterWriteTest::writeFrameAndState() {
    QFETCH(QString, address);
    QFETCH(int, row);
    QFETCH(QByteArray, frame);
    QFETCH(QString, command);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(address);
    fx.controls.txtFunID->setText("x"); // the write does not use the function code box
    fx.controls.txtsetValue[row]->setText("10");
    fx.controls.txtState->setPlainText(" 01 02");
    // A write must leave both read targets alone; the seeds 6 and 3 are compared again at the end.
    fx.state.StartReadId = 6;
    fx.state.ReadRow = 3;
    fx.state.ReplyLen = 55;

    cmdSet_Click(fx.form, row);

    QCOMPARE(ReceivedAtLeast(line.peer, 8), frame);
    QCOMPARE(fx.controls.txtCommand->text(), command);
    QCOMPARE(fx.state.CmdHex, command);
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyWrite});
    // The write sets its own threshold of 6 and does not take over the 55 left in ReplyLen.
    QCOMPARE(fx.port.RThreshold(), int16_t{6});
    // A write brings the connected image to the front, where the read requests show the yellow
    // one.
    QCOMPARE(fx.controls.status->front(), StatusImage::Connected);
    QCOMPARE(fx.state.StartReadId, int16_t{6});
    QCOMPARE(fx.state.ReadRow, int16_t{3});
    QCOMPARE(fx.state.CommOpened, true);
    QVERIFY(fx.boxes.shown.empty());
}

void ParameterWriteTest::refusedValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address");
    // 65535 is the highest value accepted, and half a step more is refused. A sum of 65536 goes
    // out as 0 only when it comes from a value just below zero.
    QTest::newRow("65535.5") << "65535.5"
                             << "2";
    // Raised by 65536 this would give 0, but the accepted range ends at -65535.
    QTest::newRow("-65536") << "-65536"
                            << "2";
    QTest::newRow("empty") << ""
                           << "2";
    QTest::newRow("abc") << "abc"
                         << "2";
    // The largest single precision number is about 3.4e38. 1e39 reads well as a double but has no
    // finite single precision value.
    QTest::newRow("1e39 beyond single precision") << "1e39"
                                                  << "2";
    // The value is checked first: with both boxes wrong only its message is shown.
    QTest::newRow("address not a number too") << "abc"
                                              << "x";
}

void ParameterWriteTest::refusedValue() {
    QFETCH(QString, value);
    QFETCH(QString, address);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(address);
    fx.controls.txtsetValue[7]->setText(value);
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");
    // The seeds stand for an earlier single read. All of them must survive, because the refusal
    // comes before the form is changed.
    fx.state.CmdHex = QStringLiteral("previous ");
    fx.state.ReplyKind = ReplySingle;
    fx.port.setRThreshold(7);

    cmdSet_Click(fx.form, 7);

    QCOMPARE(fx.boxes.texts(), QStringList{ValueMessage});
    QCOMPARE(fx.boxes.shown.front().title, QString());
    QVERIFY(!fx.boxes.shown.front().exclamation);
    QVERIFY(NothingArrives(line.peer));
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    QCOMPARE(fx.state.CmdHex, QStringLiteral("previous "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplySingle});
    QCOMPARE(fx.port.RThreshold(), int16_t{7});
    // The wrong text stays in the box, so the user can correct it.
    QCOMPARE(fx.controls.txtsetValue[7]->text(), value);
}

void ParameterWriteTest::refusedAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("x") << "x";
    // A read sends such an address as 0, but a write refuses it.
    QTest::newRow("300") << "300";
    QTest::newRow("256") << "256";
    QTest::newRow("-1") << "-1";
    // Addresses are rounded down, so -0.5 becomes -1, which is no byte. Rounding to the nearest
    // number would have given 0.
    QTest::newRow("-0.5 rounds down to -1") << "-0.5";
}

void ParameterWriteTest::refusedAddress() {
    QFETCH(QString, address);

    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    fx.controls.txtStationID->setText(address);
    fx.controls.txtsetValue[7]->setText("10");
    fx.controls.txtCommand->setText("previous ");
    fx.controls.txtState->setPlainText(" 01 02");
    fx.state.CmdHex = QStringLiteral("previous ");
    fx.state.ReplyKind = ReplySingle;
    // Yellow is neither of the images a write brings up, so finding it in front shows that the
    // status was not touched.
    fx.controls.status->bringToFront(StatusImage::Yellow);

    cmdSet_Click(fx.form, 7);

    QCOMPARE(fx.boxes.texts(), QStringList{AddressMessage});
    QVERIFY(NothingArrives(line.peer));
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("previous "));
    QCOMPARE(fx.state.CmdHex, QStringLiteral("previous "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplySingle});
    QCOMPARE(fx.controls.status->front(), StatusImage::Yellow);
    QCOMPARE(fx.controls.txtStationID->text(), address);
}

void ParameterWriteTest::writeWithPortClosed() {
    OpenLine line;
    QVERIFY(line.open());
    FormFixture& fx = line.fx;
    // The line is opened and then closed, so the peer is still there to show that nothing arrives.
    fx.port.setPortOpen(false);
    QVERIFY(!fx.port.PortOpen());
    fx.controls.txtStationID->setText("2");
    fx.controls.txtsetValue[7]->setText("-10");
    fx.controls.txtState->setPlainText(" 01 02");
    fx.controls.status->bringToFront(StatusImage::Connected);
    fx.state.CommOpened = true;

    cmdSet_Click(fx.form, 7);

    QCOMPARE(fx.controls.status->front(), StatusImage::NotConnected);
    // The command text is shown although nothing was sent: -10 becomes 65526, or FF F6.
    QCOMPARE(fx.controls.txtCommand->text(), QStringLiteral("02 06 0A 0D FF F6 DA 54 "));
    QCOMPARE(fx.controls.txtState->toPlainText(), QString());
    QCOMPARE(fx.state.ReplyKind, int16_t{ReplyWrite});
    // Unlike the reads, a write to a closed port leaves CommOpened alone and shows no message.
    // Only the status image tells the user.
    QCOMPARE(fx.state.CommOpened, true);
    QVERIFY(fx.boxes.shown.empty());
    QVERIFY(NothingArrives(line.peer));
}

QTEST_MAIN(ParameterWriteTest)
#include "tst_parameter_write.moc"
