// The receive handler over a real pseudo-terminal: the sensor's side writes bytes, the serial component
// raises its event, the handler counts, dumps, checks and decodes them into the window's boxes.
#include "FormFixture.h"
#include "HexText.h"
#include "PtyPeer.h"
#include "ReceiveHandler.h"
#include "ReplyBytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QTest>
#include <limits>

using namespace t7k5;
using namespace t7k5::test;

// QTest's data tables carry values through QVariant, so the StatusImage column of dumpOnlyReplies
// needs this declaration. It has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(t7k5::StatusImage)

namespace {

// Address 02, function 03, first register 0000, count 0005. Sent heads are written as hex text
// without the two CRC bytes.
const QByteArray MeasurementQuery("020300000005");
// Byte count 0A is 10, so five registers: 0929 = 2345, 162E = 5678, 04D2 = 1234, 073A = 1850, 0C8A
// = 3210. With 3 head bytes and 2 CRC bytes the frame is 15 bytes long, the threshold used with
// it.
const QByteArray MeasurementReply("02030A0929162E04D2073A0C8A51A7");
const QByteArray AddressQuery("FA2502000001");
// Function 06 writes one register, and a normal answer repeats the request, so WithCrc of this
// same text serves as the expected echo.
const QByteArray ParameterWrite("02060A0D000A");
const QList<int> AllFive{0, 1, 2, 3, 4};

// The expected text is built with DumpText instead of being written out, so the comparisons pin
// which bytes are shown and not the layout of the text.
QString DumpOf(const QByteArray& hex) {
    const auto bytes = BytesOf(hex);
    return QString::fromStdString(DumpText(bytes));
}

// The batch read reply: registers 6 to 30 hold 100 + k, row 23 holds -40.
QByteArray BatchReply() {
    // 0x32 is 50 data bytes for 25 registers. The finished frame is 3 + 50 + 2 = 55 bytes, which
    // is the threshold of the batch read row.
    QByteArray raw = QByteArray::fromHex("020332");
    for (int k = 0; k < 25; ++k) {
        // Registers go out high byte first. 0xFFD8 is 65496 unsigned and -40 as a signed 16-bit
        // value, so row 23 shows whether the sign is kept.
        const uint16_t v = k == 23 ? 0xFFD8 : static_cast<uint16_t>(100 + k);
        raw.append(static_cast<char>(v >> 8));
        raw.append(static_cast<char>(v & 0xFF));
    }
    return WithCrc(raw.toHex());
}

// Starts at row 1 although BatchReply also carries a value for row 0, namely 100. Since
// txtsetValue0 is not listed here, the comparison demands that the batch decoder leaves that box
// alone.
QStringList BatchTexts() {
    QStringList out;
    for (int row = 1; row <= 24; ++row)
        out << QStringLiteral("txtsetValue%1=%2")
                   .arg(row)
                   .arg(row == 23 ? QStringLiteral("-40") : QString::number(100 + row));
    return out;
}

// Every box a decoder may write as "name=text", and the text colour of each measurement box as
// "colourK=#rrggbb".
using Boxes = QMap<QString, QString>;

// Takes in every box at once, so that comparing two snapshots also catches a write to a box the
// test did not expect to change.
Boxes BoxesOf(const Controls& c) {
    Boxes b;
    for (int k = 0; k < 5; ++k) {
        b[QStringLiteral("txtValue%1").arg(k)] = c.txtValue[k]->text();
        b[QStringLiteral("colour%1").arg(k)] = c.txtValue[k]->palette().color(QPalette::Text).name();
    }
    for (int r = 0; r < ParameterRowCount; ++r)
        b[QStringLiteral("txtsetValue%1").arg(r)] = c.txtsetValue[r]->text();
    b[QStringLiteral("txtSetID0")] = c.txtSetID[0]->text();
    b[QStringLiteral("txtSetID1")] = c.txtSetID[1]->text();
    b[QStringLiteral("txtStationID")] = c.txtStationID->text();
    return b;
}

// QMap iterates in key order, so two snapshots with the same keys line up entry by entry, and a
// failing QCOMPARE can point at the first box that differs.
QStringList Listed(const Boxes& b) {
    QStringList out;
    for (auto it = b.begin(); it != b.end(); ++it)
        out << it.key() + QLatin1Char('=') + it.value();
    return out;
}

// One handler test: the fixture's port open on a pseudo-terminal, the handler bound, and every
// event's dump recorded after the handler has run.
struct PtyLine {
    // The peer is declared first so that it outlives the port: the port closes while the terminal
    // still exists, and its number is not handed to another test before the port's lock is gone.
    PtyPeer peer;
    FormFixture f;
    // One entry per OnComm event, so its size doubles as the number of events handled so far.
    QStringList dumps;

    // Empty when the port is open, else why not.
    QString open() {
        // Failures come back as text so that QCOMPARE(line.open(), QString()) prints the reason
        // instead of a bare false.
        if (!peer.isValid())
            return QStringLiteral("no pseudo-terminal");
        if (!f.openPortTo(peer))
            return QStringLiteral("port not open: ") + f.port.lastError();
        // Qt calls slots in the order they were connected, so this connection must come before the
        // recording one. Swapped, each entry in dumps would hold the box as it was before the
        // handler ran. Both lambdas capture this, so a PtyLine has to stay where it was opened.
        QObject::connect(&f.port, &SerialPort::OnComm, &f.host, [this] { MSComm1_OnComm(f.form); });
        QObject::connect(&f.port, &SerialPort::OnComm, &f.host,
                         [this] { dumps << f.controls.txtState->toPlainText(); });
        // Measurement boxes in red, so that turning black can be seen.
        for (QLineEdit* box : f.controls.txtValue) {
            QPalette p = box->palette();
            p.setColor(QPalette::Text, Qt::red);
            box->setPalette(p);
        }
        return {};
    }

    // What a request leaves behind: its reply kind and frame, the threshold, an empty dump and
    // the image it brought forward.
    void arm(int16_t kind, const QByteArray& sentHead, int16_t threshold, int16_t startReadId = 0,
             int16_t readRow = 0, StatusImage image = StatusImage::Yellow) {
        f.state.ReplyKind = kind;
        f.state.StartReadId = startReadId;
        f.state.ReadRow = readRow;
        // Reset first, so that an empty sentHead really leaves no recorded frame instead of the
        // one from an earlier arm.
        f.state.SentRequest.reset();
        if (!sentHead.isEmpty())
            f.state.SentRequest = PendingExchange::Of(FrameOf(sentHead));
        // Leftover bytes are dropped before the new threshold is set, so that they cannot count
        // towards it.
        f.port.setInBufferCount(0);
        f.port.setRThreshold(threshold);
        f.controls.txtState->clear();
        // Starting from an image other than Connected is what makes the handler's change of image
        // visible, and lets a refused reply be told by the image staying put.
        f.controls.status->bringToFront(image);
    }

    void send(const QByteArray& hex) { peer.write(QByteArray::fromHex(hex)); }
    // qWaitFor keeps the event loop running, which the port needs to deliver its events. Since
    // dumps grows in the slot after the handler, reaching the count means the handler has finished
    // for that event. The wait ends with false after 3 seconds.
    bool waitForEvents(int count) {
        return QTest::qWaitFor([&] { return dumps.size() >= count; }, 3000);
    }
};

// Builds the expected snapshot from the one taken before sending. The map is passed by value, so
// the caller's copy stays as it was. Names must match the keys of BoxesOf exactly: a misspelt one
// would add an entry and make the lists differ.
Boxes With(Boxes b, const QStringList& texts, const QList<int>& black) {
    for (const QString& t : texts) {
        // Splits at the first equals sign: "txtValue4=-1.00" gives key "txtValue4" and text
        // "-1.00".
        const auto eq = t.indexOf(QLatin1Char('='));
        b[t.left(eq)] = t.mid(eq + 1);
    }
    for (int k : black)
        b[QStringLiteral("colour%1").arg(k)] = QColor(Qt::black).name();
    return b;
}

} // namespace

// Each test opens its own PtyLine, so port, counter and boxes start fresh and the tests do not
// depend on their order.
class TstReceiveHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodedReplies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("startReadId");
        QTest::addColumn<int>("readRow");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("black");

        // Boxes 0, 1, 3 and 4 show hundredths, 2345 becoming 23.45, while box 2 shows 1234
        // undivided.
        QTest::newRow("measurement reply")
            << int(ReplyBlock) << MeasurementQuery << 0 << 0 << MeasurementReply << 15
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=18.50",
                           "txtValue4=32.10"}
            << AllFive;
        // Pins the sign handling per box: FED4 is 65236 and shows as 652.36, so box 3 is unsigned,
        // while FF9C is read as -100 and shows as -1.00 in box 4.
        QTest::newRow("measurement reply, negative soil moisture")
            << int(ReplyBlock) << MeasurementQuery << 0 << 0 << QByteArray("02030A0929162E04D2FED4FF9CC430")
            << 15
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=652.36",
                           "txtValue4=-1.00"}
            << AllFive;
        // Boxes are filled by position in the reply, not by register number: register 2 lands in
        // box 0 and is divided by 100, and register 4 lands in box 2 undivided. Three registers
        // make 3 + 6 + 2 = 11 bytes. Boxes 3 and 4 must stay red.
        QTest::newRow("query from register 2, count 3")
            << int(ReplyBlock) << QByteArray("020300020003") << 0 << 0 << BlockReply(2, {1234, 5678, 4321})
            << 11 << QStringList{"txtValue0=12.34", "txtValue1=56.78", "txtValue2=4321"}
            << QList<int>{0, 1, 2};
        // The request asks for 0x19 = 25 registers from register 6. The measurement boxes turn
        // black here too, although their texts must not change.
        QTest::newRow("batch read") << int(ReplyBlock) << QByteArray("020300060019") << 6 << 0 << BatchReply()
                                    << 55 << BatchTexts() << AllFive;
        // Register 0x1D is 29, which is start 6 plus row 23. Row 23 is signed in a single read as
        // in the batch read.
        QTest::newRow("single read of row 23")
            << int(ReplySingle) << QByteArray("0203001D0001") << 6 << 23 << QByteArray("020302FFD8BDEE") << 7
            << QStringList{"txtsetValue23=-40"} << QList<int>{};
        // Register 0x0D is 13, start 6 plus row 7. FFF6 would be -10 if signed, so this row pins
        // that the sign treatment of row 23 does not spread to row 7.
        QTest::newRow("single read of row 7, unsigned")
            << int(ReplySingle) << QByteArray("0203000D0001") << 6 << 7 << WithCrc("020302FFF6") << 7
            << QStringList{"txtsetValue7=65526"} << QList<int>{};
        // The address is byte 3 of the reply, counted from 0. The frame has 7 bytes and the
        // threshold is 6, so the event may come before the last byte is needed; txtSetID1 must
        // stay unchanged.
        QTest::newRow("address read") << int(ReplyAddress) << AddressQuery << 0 << 0 << WithCrc("FA25020500")
                                      << 6 << QStringList{"txtSetID0=5", "txtStationID=5"} << QList<int>{};
        // An address reply is decoded even without a recorded request, whereas a block reply in
        // the same position is refused (see refusedReplies).
        QTest::newRow("address reply with no frame recorded")
            << int(ReplyAddress) << QByteArray() << 0 << 0 << WithCrc("FA25020900") << 6
            << QStringList{"txtSetID0=9", "txtStationID=9"} << QList<int>{};
        // An echo of the sent frame carries the new address in byte 5, here 02. Byte 3 is 00 and
        // would give the wrong number.
        QTest::newRow("address change echo, whole")
            << int(ReplyAddress) << QByteArray("01060B000002") << 0 << 0 << WithCrc("01060B000002") << 6
            << QStringList{"txtSetID0=2", "txtStationID=2"} << QList<int>{};
        // Six bytes without a CRC are enough to be taken as the echo, since the event can be
        // raised at 6 bytes, before the CRC has arrived.
        QTest::newRow("address change echo, six bytes")
            << int(ReplyAddress) << QByteArray("64060B000007") << 0 << 0 << QByteArray("64060B000007") << 6
            << QStringList{"txtSetID0=7", "txtStationID=7"} << QList<int>{};
        // Byte 3 is 01 where the request had 00, so this is no echo, and the decoder falls back to
        // byte 3. The boxes show 1, not the 2 in byte 5.
        QTest::newRow("address change answered by something else: byte 3")
            << int(ReplyAddress) << QByteArray("01060B000002") << 0 << 0 << WithCrc("01060B010002") << 6
            << QStringList{"txtSetID0=1", "txtStationID=1"} << QList<int>{};
    }
    void decodedReplies() {
        QFETCH(int, kind);
        QFETCH(QByteArray, sent);
        QFETCH(int, startReadId);
        QFETCH(int, readRow);
        QFETCH(QByteArray, reply);
        QFETCH(int, threshold);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, black);

        PtyLine line;
        QCOMPARE(line.open(), QString());
        // A start value other than zero shows that the handler adds one to the counter instead of
        // setting it.
        line.f.state.CommEventCount = 41;
        line.arm(static_cast<int16_t>(kind), sent, static_cast<int16_t>(threshold),
                 static_cast<int16_t>(startReadId), static_cast<int16_t>(readRow));
        // Taken after arm and before send, so that any difference found later comes from the
        // handler.
        const Boxes before = BoxesOf(line.f.controls);

        line.send(reply);
        QVERIFY(line.waitForEvents(1));

        QCOMPARE(line.f.state.CommEventCount, 42);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("42"));
        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(reply));
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(With(before, texts, black)));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Connected);
        // Nothing left waiting means the handler reads the whole buffer, including bytes beyond
        // the threshold.
        QCOMPARE(line.f.port.InBufferCount(), 0);
        // The handler writes no window state but the counter.
        QCOMPARE(line.f.state.ReplyKind, static_cast<int16_t>(kind));
        QCOMPARE(line.f.state.StartReadId, static_cast<int16_t>(startReadId));
        QCOMPARE(line.f.state.ReadRow, static_cast<int16_t>(readRow));
    }

    // Replies that do not answer the read request sent: shown in the dump, nothing else changes.
    void refusedReplies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("readRow");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("threshold");

        QByteArray badCrc = QByteArray::fromHex(MeasurementReply);
        // Index 13 is the first CRC byte, after 3 head and 10 data bytes; 0x51 becomes 0x11 while
        // the data stays intact.
        badCrc[13] = static_cast<char>(badCrc[13] ^ 0x40);
        QTest::newRow("wrong CRC") << int(ReplyBlock) << MeasurementQuery << 0 << badCrc.toHex() << 15;
        QByteArray badData = QByteArray::fromHex(MeasurementReply);
        // Index 4 is the low byte of the first register, so 2345 turns into 2344 under the old
        // CRC. Without the check a believable 23.44 would be shown.
        badData[4] = static_cast<char>(badData[4] ^ 0x01);
        QTest::newRow("corrupted register")
            << int(ReplyBlock) << MeasurementQuery << 0 << badData.toHex() << 15;
        // The same five values as the good reply, but from station 3 while the request went to
        // station 2.
        QTest::newRow("foreign address") << int(ReplyBlock) << MeasurementQuery << 0
                                         << BlockReply(3, {2345, 5678, 1234, 1850, 3210}) << 15;
        QTest::newRow("other function code")
            << int(ReplyBlock) << MeasurementQuery << 0 << WithCrc("02040A0929162E04D2073A0C8A") << 15;
        // Seven registers would make 19 bytes. The threshold is set to 15 here so that the handler
        // does run and has to refuse the short reply itself.
        QTest::newRow("fewer registers than asked, threshold reached")
            << int(ReplyBlock) << QByteArray("020300000007") << 0 << MeasurementReply << 15;
        // A count of 0 makes the expected length 3 + 0 + 2 = 5, just the length of an exception
        // reply. Length and CRC both fit, so the function byte 83 is what has to give it away.
        QTest::newRow("exception reply at threshold 5")
            << int(ReplyBlock) << QByteArray("020300000000") << 0 << WithCrc("028302") << 5;
        // Seven bytes of a single-read reply and the first 8 bytes of the measurement reply add up
        // to exactly 15, so the threshold is met by bytes that are not one frame.
        QTest::newRow("late single-read reply ahead of the measurement reply")
            << int(ReplyBlock) << MeasurementQuery << 0
            << QByteArray("020302FFD8BDEE") + MeasurementReply.left(16) << 15;
        QTest::newRow("block reply with no frame recorded")
            << int(ReplyBlock) << QByteArray() << 0 << MeasurementReply << 15;
        QTest::newRow("single read, wrong CRC")
            << int(ReplySingle) << QByteArray("0203001D0001") << 23 << QByteArray("020302FFD8BDEF") << 7;
        QTest::newRow("single read, foreign address")
            << int(ReplySingle) << QByteArray("0203001D0001") << 23 << WithCrc("050302FFD8") << 7;
        // Address, function and CRC fit, but the byte count is 4 where a request for one register
        // calls for 2.
        QTest::newRow("single read answered with two registers")
            << int(ReplySingle) << QByteArray("0203001D0001") << 23 << WithCrc("02030412345678") << 9;
    }
    void refusedReplies() {
        QFETCH(int, kind);
        QFETCH(QByteArray, sent);
        QFETCH(int, readRow);
        QFETCH(QByteArray, reply);
        QFETCH(int, threshold);

        PtyLine line;
        QCOMPARE(line.open(), QString());
        line.arm(static_cast<int16_t>(kind), sent, static_cast<int16_t>(threshold), 0,
                 static_cast<int16_t>(readRow));
        const Boxes before = BoxesOf(line.f.controls);

        line.send(reply);
        QVERIFY(line.waitForEvents(1));

        // A refused reply still counts as an event.
        QCOMPARE(line.f.state.CommEventCount, 1);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(reply));
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Yellow);
        // Refused bytes are taken out of the buffer as well, so they cannot be mistaken for the
        // start of the next reply.
        QCOMPARE(line.f.port.InBufferCount(), 0);
    }

    // Replies that have no decoder: shown, nothing decoded, the green image in front.
    void dumpOnlyReplies_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("threshold");
        // Starting from different images shows that Connected comes to the front whichever image
        // was there before.
        QTest::addColumn<StatusImage>("imageBefore");

        QTest::newRow("parameter write echo, complete")
            << int(ReplyWrite) << ParameterWrite << WithCrc(ParameterWrite) << 6 << StatusImage::Yellow;
        QTest::newRow("parameter write echo, port just opened")
            << int(ReplyWrite) << ParameterWrite << WithCrc(ParameterWrite) << 6 << StatusImage::NotConnected;
        QTest::newRow("measurement reply before any request")
            << int(ReplyNone) << QByteArray() << MeasurementReply << 15 << StatusImage::NotConnected;
        QTest::newRow("reply kind not in use")
            << 4 << MeasurementQuery << MeasurementReply << 15 << StatusImage::Yellow;
    }
    void dumpOnlyReplies() {
        QFETCH(int, kind);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(int, threshold);
        QFETCH(StatusImage, imageBefore);

        PtyLine line;
        QCOMPARE(line.open(), QString());
        // Row 7 is passed so that a reply wrongly decoded as a single read would have a box to
        // land in and show up in the snapshot.
        line.arm(static_cast<int16_t>(kind), sent, static_cast<int16_t>(threshold), 0, 7, imageBefore);
        const Boxes before = BoxesOf(line.f.controls);

        line.send(reply);
        QVERIFY(line.waitForEvents(1));

        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(reply));
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("1"));
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Connected);
        QCOMPARE(line.f.port.InBufferCount(), 0);
    }

    // The write echo can raise the event at 6 bytes: the rest stays waiting below the threshold.
    void writeEchoInTwoParts() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        line.arm(ReplyWrite, ParameterWrite, 6);
        const QByteArray echo = WithCrc(ParameterWrite);

        // Two hex digits make one byte, so 12 characters are the first 6 bytes of the 8-byte echo,
        // just enough for the threshold.
        line.send(echo.left(12));
        QVERIFY(line.waitForEvents(1));
        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(echo.left(12)));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Connected);

        line.send(echo.mid(12));
        QVERIFY(QTest::qWaitFor([&] { return line.f.port.InBufferCount() == 2; }, 3000));
        // The two CRC bytes have arrived by now, but an unwanted event might still follow; the
        // pause gives it time to show before the counts are checked.
        QTest::qWait(250);
        QCOMPARE(line.dumps.size(), 1);
        QCOMPARE(line.f.state.CommEventCount, 1);
        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(echo.left(12)));
    }

    // A measurement query for 7 registers answered with 5: the 19-byte threshold is never reached.
    void fewerRegistersBelowThreshold() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        // 19 is the full length of a reply with 7 registers: 3 + 14 + 2.
        line.arm(ReplyBlock, QByteArray("020300000007"), 19);
        const Boxes before = BoxesOf(line.f.controls);

        line.send(MeasurementReply);
        // Waiting for all 15 bytes first proves that the silence checked below comes from the
        // threshold and not from bytes still under way.
        QVERIFY(QTest::qWaitFor([&] { return line.f.port.InBufferCount() == 15; }, 3000));
        QTest::qWait(250);

        QCOMPARE(line.dumps.size(), 0);
        QCOMPARE(line.f.state.CommEventCount, 0);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("0"));
        QCOMPARE(line.f.controls.txtState->toPlainText(), QString());
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Yellow);
    }

    // With the threshold at 1 every burst is an event of its own; none of them is a whole reply.
    void readReplyAtThresholdOne() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        // Asking for 7 registers keeps the outcome fixed however the bytes are split: even if all
        // 15 arrive in one event, the 5-register reply does not answer the request.
        line.arm(ReplyBlock, QByteArray("020300000007"), 1);
        const Boxes before = BoxesOf(line.f.controls);

        line.send(MeasurementReply);
        // How many events the reply is split into is not predictable, so the test joins the dumps
        // and waits until together they show every byte once and in order.
        QVERIFY(
            QTest::qWaitFor([&] { return line.dumps.join(QString()) == DumpOf(MeasurementReply); }, 3000));

        QCOMPARE(line.f.state.CommEventCount, line.dumps.size());
        QCOMPARE(line.f.controls.lblErrCounter->text(), QString::number(line.dumps.size()));
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Yellow);
    }

    // The counter counts events, not replies: three bursts at threshold 1 are three events, and the
    // dump holds the last burst only.
    void counterCountsEvents() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        line.arm(ReplyNone, QByteArray(), 1, 0, 0, StatusImage::NotConnected);
        const Boxes before = BoxesOf(line.f.controls);
        // Cut at even positions so that no byte is split: 10 hex digits, or 5 bytes, in each
        // burst.
        const QByteArray bursts[] = {MeasurementReply.left(10), MeasurementReply.mid(10, 10),
                                     MeasurementReply.mid(20)};

        for (int i = 0; i < 3; ++i) {
            line.send(bursts[i]);
            // The next burst is sent after the event for this one, otherwise two bursts could
            // merge into a single event.
            QVERIFY(line.waitForEvents(i + 1));
            QCOMPARE(line.dumps.last(), DumpOf(bursts[i]));
        }

        QCOMPARE(line.dumps.size(), 3);
        QCOMPARE(line.f.state.CommEventCount, 3);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("3"));
        QCOMPARE(line.f.controls.txtState->toPlainText(), DumpOf(bursts[2]));
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Connected);
    }

    // A pseudo-terminal has no line errors to report, so the component cannot be made to raise an
    // event of another kind here. Before its first event the component reports no data received,
    // which takes the handler down the same path: the counter goes up and nothing else changes, not
    // even the bytes waiting.
    void eventOtherThanDataOnlyCounts() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        // With 19 as the threshold the 15 bytes raise no event, so the direct call below is the
        // handler's one run in this test.
        line.arm(ReplyBlock, QByteArray("020300000007"), 19);
        line.f.controls.txtState->setPlainText(QStringLiteral(" 01 02"));
        line.f.state.CommEventCount = 7;
        const Boxes before = BoxesOf(line.f.controls);
        line.send(MeasurementReply);
        QVERIFY(QTest::qWaitFor([&] { return line.f.port.InBufferCount() == 15; }, 3000));
        // Guards the premise of the test: if the component reported received data, the call below
        // would read and decode the bytes.
        QVERIFY(line.f.port.CommEvent() != comEvReceive);

        MSComm1_OnComm(line.f.form);

        QCOMPARE(line.f.state.CommEventCount, 8);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("8"));
        QCOMPARE(line.f.controls.txtState->toPlainText(), QStringLiteral(" 01 02"));
        QCOMPARE(line.f.port.InBufferCount(), 15);
        QCOMPARE(Listed(BoxesOf(line.f.controls)), Listed(before));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Yellow);
    }

    void counterStopsAtItsTop() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        // One below the top, so the first call reaches 2147483647 and the second has to stay
        // there. Adding one more would overflow a signed 32-bit integer, which is undefined
        // behaviour in C++.
        line.f.state.CommEventCount = std::numeric_limits<int32_t>::max() - 1;
        // Called directly with nothing sent, so the handler just counts, as in
        // eventOtherThanDataOnlyCounts.
        MSComm1_OnComm(line.f.form);
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("2147483647"));
        MSComm1_OnComm(line.f.form);
        QCOMPARE(line.f.state.CommEventCount, std::numeric_limits<int32_t>::max());
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("2147483647"));
    }

    // Each event is decoded on its own: a second reply replaces the texts of the first, and a refused
    // one in between leaves them.
    void repliesOneAfterAnother() {
        PtyLine line;
        QCOMPARE(line.open(), QString());
        line.arm(ReplyBlock, MeasurementQuery, 15);
        line.send(MeasurementReply);
        QVERIFY(line.waitForEvents(1));
        QCOMPARE(line.f.controls.txtValue[0]->text(), QStringLiteral("23.45"));

        // Arming again brings Yellow back to the front after the Connected of the first reply, so
        // the check on the refused reply means something. The counter is not reset by arm.
        line.arm(ReplyBlock, MeasurementQuery, 15);
        line.send(BlockReply(7, {1, 2, 3, 4, 5}));
        QVERIFY(line.waitForEvents(2));
        QCOMPARE(line.f.controls.txtValue[0]->text(), QStringLiteral("23.45"));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Yellow);

        line.arm(ReplyBlock, MeasurementQuery, 15);
        // 100 shows as 1.00, 300 stays undivided in box 2, and 65535 is -1 when signed, hence
        // -0.01 in box 4.
        line.send(BlockReply(2, {100, 200, 300, 400, 65535}));
        QVERIFY(line.waitForEvents(3));
        QCOMPARE(line.f.controls.txtValue[0]->text(), QStringLiteral("1.00"));
        QCOMPARE(line.f.controls.txtValue[2]->text(), QStringLiteral("300"));
        QCOMPARE(line.f.controls.txtValue[4]->text(), QStringLiteral("-0.01"));
        // Three events, the refused one included.
        QCOMPARE(line.f.controls.lblErrCounter->text(), QStringLiteral("3"));
        QCOMPARE(line.f.controls.status->front(), StatusImage::Connected);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The class is declared in this
// source file, so its moc output has to be included after it.
QTEST_MAIN(TstReceiveHandler)
#include "tst_receivehandler.moc"
