// Modbus TCP frames: the MBAP header read from a stream and written, and the conversion between an RTU
// frame and a Modbus TCP frame in both directions.
#include "HexBytes.h"
#include "Mbap.h"
#include "RequestFrames.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

// Lets the status be a column of test data. The macro specialises a Qt template, so it stands at
// global scope and names the type in full.
Q_DECLARE_METATYPE(t7k5::MbapStatus)

class MbapTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The _data slots supply rows to the slot of the same name; streamOfFrames and exceptionPdu
    // have none and run once.
    void decode_data();
    void decode();
    void streamOfFrames();
    void encode_data();
    void encode();
    void rtuToMbap_data();
    void rtuToMbap();
    void mbapToRtu_data();
    void mbapToRtu();
    void requestFrameOf_data();
    void requestFrameOf();
    void exceptionPdu();
};

// A header is transaction id, protocol id and length, two bytes each with the high byte first,
// then the unit id. The length counts the unit id and the PDU, so a whole frame takes 6 + length
// bytes. When the status is not Frame, consumed must be 0 and the last three columns are
// placeholders.
void MbapTest::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<MbapStatus>("status");
    QTest::addColumn<int>("consumed");
    QTest::addColumn<int>("transactionId");
    QTest::addColumn<int>("unitId");
    QTest::addColumn<QByteArray>("pdu");
    using S = MbapStatus;
    // fromHex skips the blanks, which only set the header fields apart. Length 6 is one unit byte
    // plus five PDU bytes, and 6 + 6 = 12 bytes are consumed.
    const QByteArray read = QByteArray::fromHex("1234 0000 0006 64 0300000005");
    const QByteArray pdu = QByteArray::fromHex("0300000005");
    QTest::newRow("read of the five values") << read << S::Frame << 12 << 0x1234 << 100 << pdu;
    // Twenty-four bytes are offered but 12 consumed: one call takes one frame and leaves the next
    // to the caller.
    QTest::newRow("a second frame behind it") << read + read << S::Frame << 12 << 0x1234 << 100 << pdu;
    // The smallest length accepted is 2, a unit id and a lone function code, giving 6 + 2 = 8
    // bytes. Unit 0 and the highest transaction id are ordinary values here.
    QTest::newRow("transaction id FFFF, unit 0") << QByteArray::fromHex("FFFF 0000 0002 00 2B") << S::Frame
                                                 << 8 << 0xFFFF << 0 << QByteArray::fromHex("2B");
    // The upper limit: 00FE is 254, one unit byte plus 253 PDU bytes, and the frame is 6 + 254 =
    // 260 bytes long.
    QByteArray biggest = QByteArray::fromHex("0001 0000 00FE 07");
    biggest += QByteArray(253, '\x10');
    QTest::newRow("the longest PDU, 253 bytes")
        << biggest << S::Frame << 260 << 1 << 7 << QByteArray(253, '\x10');
    QTest::newRow("nothing") << QByteArray() << S::NeedMore << 0 << 0 << 0 << QByteArray();
    QTest::newRow("half a header") << read.left(3) << S::NeedMore << 0 << 0 << 0 << QByteArray();
    // The length is already known and in range at six bytes, but the unit id and the PDU are still
    // to come, so the decoder has to wait.
    QTest::newRow("header without its unit") << read.left(6) << S::NeedMore << 0 << 0 << 0 << QByteArray();
    // One byte short of the 12 needed; nothing may be consumed, or the start of the frame would be
    // lost to the next call.
    QTest::newRow("header, PDU cut short") << read.left(11) << S::NeedMore << 0 << 0 << 0 << QByteArray();
    QTest::newRow("protocol id 1") << QByteArray::fromHex("1234 0001 0006 64 0300000005") << S::WrongProtocol
                                   << 0 << 0 << 0 << QByteArray();
    // The protocol id is complete after four bytes, so the refusal must not wait for the length.
    // With 8000 only the high byte differs from zero, so a check of the low byte alone would miss
    // it.
    QTest::newRow("protocol id told from four bytes")
        << QByteArray::fromHex("1234 8000") << S::WrongProtocol << 0 << 0 << 0 << QByteArray();
    QTest::newRow("length 0") << QByteArray::fromHex("1234 0000 0000 64") << S::WrongLength << 0 << 0 << 0
                              << QByteArray();
    // Length 1 covers the unit id alone and leaves no room for a function code, so it is refused
    // just like 0.
    QTest::newRow("length 1: a unit id and no function")
        << QByteArray::fromHex("1234 0000 0001 64") << S::WrongLength << 0 << 0 << 0 << QByteArray();
    // 255 less the unit byte is a PDU of 254 bytes, one above the limit.
    QTest::newRow("length 255: a PDU too long")
        << QByteArray::fromHex("1234 0000 00FF 64") << S::WrongLength << 0 << 0 << 0 << QByteArray();
    // A decoder that trusted this length would ask for more until 65541 bytes had come; the
    // verdict has to fall at the sixth byte.
    QTest::newRow("length FFFF told before the unit id")
        << QByteArray::fromHex("1234 0000 FFFF") << S::WrongLength << 0 << 0 << 0 << QByteArray();
}

void MbapTest::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(MbapStatus, status);
    QFETCH(int, consumed);
    QFETCH(int, transactionId);
    QFETCH(int, unitId);
    QFETCH(QByteArray, pdu);
    const MbapDecoded decoded = DecodeMbap(SpanOf(bytes));
    QCOMPARE(decoded.status, status);
    QCOMPARE(static_cast<int>(decoded.consumed), consumed);
    // Only a decoded frame has fields worth comparing; for the other statuses the status and
    // consumed say it all.
    if (status != MbapStatus::Frame)
        return;
    QCOMPARE(decoded.frame.transactionId, transactionId);
    QCOMPARE(decoded.frame.unitId, unitId);
    QCOMPARE(RawOf(decoded.frame.pdu), pdu);
}

// Frames one behind the other in a stream, read by taking what each decode consumed.
void MbapTest::streamOfFrames() {
    // The four pieces are 12, 12, 9 and 5 bytes long. The third has length 3, a unit id and a
    // two-byte exception PDU, hence 6 + 3 = 9. The last stops in the middle of its length field.
    const QByteArray stream = QByteArray::fromHex("0001 0000 0006 01 0300000005"
                                                  "0002 0000 0006 07 060A0D000A"
                                                  "0003 0000 0003 2A 8302"
                                                  "0004 0000 00");
    // The span only points into stream, which is a local that lives until the end of the test.
    std::span<const uint8_t> rest = SpanOf(stream);
    QList<int> ids;
    QList<int> units;
    for (;;) {
        const MbapDecoded d = DecodeMbap(rest);
        // The loop ends here at the cut fourth frame, with NeedMore. It would not end if a decode
        // said Frame and consumed nothing.
        if (d.status != MbapStatus::Frame)
            break;
        ids << d.frame.transactionId;
        units << d.frame.unitId;
        rest = rest.subspan(d.consumed);
    }
    QCOMPARE(ids, (QList<int>{1, 2, 3}));
    QCOMPARE(units, (QList<int>{1, 7, 42}));
    QCOMPARE(static_cast<int>(rest.size()), 5); // the fourth frame's beginning waits for the rest
}

// The length field is worked out from the PDU as its size plus one for the unit id: five bytes
// give 0006, two give 0003, one gives 0002.
void MbapTest::encode_data() {
    QTest::addColumn<int>("transactionId");
    QTest::addColumn<int>("unitId");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("read") << 0x1234 << 100 << QByteArray::fromHex("0300000005")
                          << QByteArray::fromHex("1234 0000 0006 64 0300000005");
    QTest::newRow("exception 0B") << 0xBEEF << 42 << QByteArray::fromHex("830B")
                                  << QByteArray::fromHex("BEEF 0000 0003 2A 830B");
    QTest::newRow("one byte PDU") << 0 << 0 << QByteArray::fromHex("11")
                                  << QByteArray::fromHex("0000 0000 0002 00 11");
    // A PDU must have 1 to 253 bytes. Outside that range, here at 0 and 254, the encoder hands
    // back an empty vector in place of a frame.
    QTest::newRow("empty PDU: nothing") << 1 << 1 << QByteArray() << QByteArray();
    QTest::newRow("PDU too long: nothing") << 1 << 1 << QByteArray(254, '\0') << QByteArray();
}

void MbapTest::encode() {
    QFETCH(int, transactionId);
    QFETCH(int, unitId);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, bytes);
    MbapFrame frame;
    frame.transactionId = static_cast<uint16_t>(transactionId);
    frame.unitId = static_cast<uint8_t>(unitId);
    frame.pdu.assign(pdu.begin(), pdu.end());
    const std::vector<uint8_t> encoded = EncodeMbap(frame);
    QCOMPARE(RawOf(encoded), bytes);
    // A refused frame has produced no bytes, so there is nothing to read back.
    if (bytes.isEmpty())
        return;
    // What is written reads back as the same frame.
    const MbapDecoded back = DecodeMbap(encoded);
    QCOMPARE(back.status, MbapStatus::Frame);
    QVERIFY(back.frame == frame);
}

// The RTU address becomes the unit id and the CRC is dropped, so the MBAP length is the RTU size
// less two: 8 bytes give 0006, a five-byte exception gives 0003. The leading 0102 is the
// transaction id the test passes in, as an RTU frame carries none.
void MbapTest::rtuToMbap_data() {
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QByteArray>("mbap");
    QTest::newRow("the measurement query") << RawOf(MeasurementQueryFrame(100, 3, 0, 5)) << true
                                           << QByteArray::fromHex("0102 0000 0006 64 0300000005");
    QTest::newRow("the address query")
        << RawOf(AddressQueryFrame()) << true << QByteArray::fromHex("0102 0000 0006 FA 2502000001");
    QTest::newRow("a read reply") << RawWithCrc("6403040929162E") << true
                                  << QByteArray::fromHex("0102 0000 0007 64 03040929162E");
    QTest::newRow("an exception reply")
        << RawWithCrc("648302") << true << QByteArray::fromHex("0102 0000 0003 64 8302");
    // The right CRC of this query ends in 3C, so a single changed bit must stop the conversion.
    QTest::newRow("a wrong CRC") << QByteArray::fromHex("640300000005 8C3D") << false << QByteArray();
    // The CRC is right, but between address and CRC the PDU would be empty. The refusal must come
    // from the length.
    QTest::newRow("address and CRC, no function") << RawWithCrc("64") << false << QByteArray();
    QTest::newRow("two bytes") << QByteArray::fromHex("6403") << false << QByteArray();
    QTest::newRow("nothing") << QByteArray() << false << QByteArray();
    // The CRC is right again; 254 bytes exceed what a Modbus TCP frame may hold, and that alone
    // refuses it.
    QTest::newRow("PDU of 254 bytes")
        << RawWithCrc("64" + QByteArray(254, 'A').toHex()) << false << QByteArray();
}

void MbapTest::rtuToMbap() {
    QFETCH(QByteArray, rtu);
    QFETCH(bool, converts);
    QFETCH(QByteArray, mbap);
    // The result is an optional and is read further down, so the rows that do not convert have to
    // leave before that.
    const auto frame = RtuToMbap(SpanOf(rtu), 0x0102);
    QCOMPARE(frame.has_value(), converts);
    if (!converts)
        return;
    QCOMPARE(RawOf(EncodeMbap(*frame)), mbap);
    // And back: the same RTU frame, its CRC computed again.
    QCOMPARE(RawOf(MbapToRtu(*frame)), rtu);
}

// The unit id becomes the first byte, 250 as FA, and the CRC is computed over address and PDU,
// then appended low byte first.
void MbapTest::mbapToRtu_data() {
    QTest::addColumn<int>("unitId");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("rtu");
    QTest::newRow("the measurement query, as the window sends it")
        << 100 << QByteArray::fromHex("0300000005") << QByteArray::fromHex("64 03 00 00 00 05 8C 3C");
    QTest::newRow("the parameter write")
        << 100 << QByteArray::fromHex("060A0D000A") << QByteArray::fromHex("64 06 0A 0D 00 0A 92 23");
    QTest::newRow("the address query")
        << 250 << QByteArray::fromHex("2502000001") << QByteArray::fromHex("FA 25 02 00 00 01 99 FE");
    QTest::newRow("the address change")
        << 1 << QByteArray::fromHex("060B000002") << QByteArray::fromHex("01 06 0B 00 00 02 0A 2F");
}

void MbapTest::mbapToRtu() {
    QFETCH(int, unitId);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, rtu);
    // The transaction id keeps its default because the RTU bytes have no place for it.
    MbapFrame frame;
    frame.unitId = static_cast<uint8_t>(unitId);
    frame.pdu.assign(pdu.begin(), pdu.end());
    QCOMPARE(RawOf(MbapToRtu(frame)), rtu);
}

// A request frame is eight bytes: address, five PDU bytes and two of CRC. A PDU therefore has to
// be exactly five bytes long; four, six and the eight of a multiple write give no frame.
void MbapTest::requestFrameOf_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("frame"); // empty: none
    QTest::newRow("read") << 100 << QByteArray::fromHex("0300000005")
                          << RawOf(MeasurementQueryFrame(100, 3, 0, 5));
    // Built by another route for comparison: row 7 and value 10 must come to register 0A0D and
    // data 000A.
    QTest::newRow("write") << 100 << QByteArray::fromHex("060A0D000A")
                           << RawOf(ParameterWriteFrame(100, 7, 10));
    QTest::newRow("address change") << 1 << QByteArray::fromHex("060B000002")
                                    << RawOf(AddressChangeFrame(1, 2));
    QTest::newRow("four bytes") << 100 << QByteArray::fromHex("03000000") << QByteArray();
    QTest::newRow("six bytes") << 100 << QByteArray::fromHex("030000000500") << QByteArray();
    QTest::newRow("write multiple") << 100 << QByteArray::fromHex("100A0D0001020005") << QByteArray();
}

void MbapTest::requestFrameOf() {
    QFETCH(int, address);
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, frame);
    const auto made = RequestFrameOf(static_cast<uint8_t>(address), SpanOf(pdu));
    // An empty expected frame means that no result may come back, which keeps the table to one
    // column for both outcomes.
    QCOMPARE(made.has_value(), !frame.isEmpty());
    if (made)
        QCOMPARE(RawOf(*made), frame);
}

// The first byte is the function code with its high bit set, 03 to 83, 06 to 86 and 25 to A5; the
// second is the exception code. The two named codes must be 0B and 0A.
void MbapTest::exceptionPdu() {
    QCOMPARE(RawOf(ExceptionPdu(3, GatewayTargetFailedToRespond)), QByteArray::fromHex("830B"));
    QCOMPARE(RawOf(ExceptionPdu(6, GatewayPathUnavailable)), QByteArray::fromHex("860A"));
    QCOMPARE(RawOf(ExceptionPdu(0x25, 0x01)), QByteArray::fromHex("A501"));
}

QTEST_APPLESS_MAIN(MbapTest)
#include "tst_mbap.moc"
