// Which replies answer the request that was sent, and which replies are the sensor's echo of an
// address change.
#include "ReplyBytes.h"
#include "ReplyCheck.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {
// The measurement reply of address 2 to a query for 5 registers.
const QByteArray GoodMeasurement("02030A0929162E04D2073A0C8A51A7");

// Position counts bytes of the decoded frame, not hex digits. XOR with 0x01 guarantees a different
// value: position 13 of GoodMeasurement turns its CRC low byte 51 into 50, and every other byte
// stays as it was.
QByteArray FlipByte(const QByteArray& hex, int position) {
    QByteArray raw = QByteArray::fromHex(hex);
    raw[position] = static_cast<char>(raw[position] ^ 0x01);
    return raw.toHex().toUpper();
}
} // namespace

// Each _data slot feeds the test slot of the same name, row by row; the QFETCH names must match
// the addColumn names.
class TstReplyCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersReadRequest_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("answers");

        // Requests are written without their CRC. Five registers call for a reply of 3 header
        // bytes, 10 data bytes and 2 CRC bytes, 15 in all.
        const QByteArray query5("020300000005");
        QTest::newRow("measurement reply") << query5 << GoodMeasurement << true;
        QTest::newRow("wrong CRC low byte") << query5 << FlipByte(GoodMeasurement, 13) << false;
        QTest::newRow("wrong CRC high byte") << query5 << FlipByte(GoodMeasurement, 14) << false;
        QTest::newRow("corrupted register byte") << query5 << FlipByte(GoodMeasurement, 5) << false;
        // The values are the registers of GoodMeasurement in decimal (2345 is 0x0929), so only the
        // address, and the CRC that follows from it, differ.
        QTest::newRow("foreign address") << query5 << BlockReply(3, {2345, 5678, 1234, 1850, 3210}) << false;
        QTest::newRow("other function code") << query5 << WithCrc("02040A0929162E04D2073A0C8A") << false;
        // The function code is held against the one in the request, so the frame refused in the
        // row above is accepted here.
        QTest::newRow("asked with function 4, answered with 4")
            << QByteArray("020400000005") << WithCrc("02040A0929162E04D2073A0C8A") << true;
        QTest::newRow("fewer registers than asked")
            << QByteArray("020300000007") << BlockReply(2, {2345, 5678, 1234, 1850, 3210}) << false;
        QTest::newRow("more registers than asked")
            << QByteArray("020300000003") << BlockReply(2, {2345, 5678, 1234, 1850, 3210}) << false;
        // The first 15 bytes are still a valid reply, so the total length has to be checked too.
        QTest::newRow("extra byte after the reply") << query5 << GoodMeasurement + "00" << false;
        // The CRC covers the extra 12 34 and is right; only the byte count 0A, 10 against 12 data
        // bytes, gives the frame away.
        QTest::newRow("extra bytes inside the CRC")
            << query5 << WithCrc("02030A0929162E04D2073A0C8A1234") << false;
        // Byte count 0C promises 12 data bytes where 10 are present.
        QTest::newRow("byte count past the received bytes")
            << query5 << WithCrc("02030C0929162E04D2073A0C8A") << false;
        // 26 hex digits are 13 bytes: header and all five registers, with the CRC missing.
        QTest::newRow("reply cut short") << query5 << GoodMeasurement.left(26) << false;
        // An exception reply sets the top bit of the function code, 03 becoming 83, so it is no
        // answer even with a good CRC.
        QTest::newRow("exception reply 83 02") << query5 << WithCrc("028302") << false;
        QTest::newRow("single read") << QByteArray("0203000D0001") << QByteArray("020302FFD8BDEE") << true;
        QTest::newRow("single read answered with two registers")
            << QByteArray("0203000D0001") << BlockReply(2, {1, 2}) << false;
        // Zero registers give byte count 0 and a 5-byte reply, which counts as an answer.
        QTest::newRow("query for 0 registers") << QByteArray("020300000000") << WithCrc("020300") << true;
        QTest::newRow("address 100") << QByteArray("640300000005")
                                     << BlockReply(100, {2345, 5678, 1234, 1850, 3210}) << true;
        QTest::newRow("empty") << query5 << QByteArray() << false;
        QTest::newRow("one byte") << query5 << QByteArray("02") << false;
        QTest::newRow("three bytes") << query5 << QByteArray("02030A") << false;
        {
            // 0x32 is 50 data bytes, the 25 registers (0x19) of the request; with header and CRC
            // that makes 55.
            QByteArray batch = QByteArray::fromHex("020332");
            batch.append(QByteArray(50, '\x01'));
            QTest::newRow("batch read, 55 bytes")
                << QByteArray("020300060019") << WithCrc(batch.toHex()) << true;
            QTest::newRow("batch read answered as a measurement query")
                << QByteArray("020300060019") << GoodMeasurement << false;
        }
    }
    void answersReadRequest() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(bool, answers);
        const auto bytes = BytesOf(reply);
        QCOMPARE(AnswersReadRequest(bytes, FrameOf(sent)), answers);
    }

    void addressChangeEcho_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("echo");

        const QByteArray change("01060B000002");
        // The whole echo is the request itself plus its CRC, 8 bytes or 16 hex digits, so the
        // left() calls below cut at two digits per byte.
        const QByteArray echo = WithCrc(change);
        QTest::newRow("whole echo") << change << echo << true;
        QTest::newRow("six bytes, CRC not in yet") << change << echo.left(12) << true;
        QTest::newRow("seven bytes") << change << echo.left(14) << true;
        // Byte 7 is the last CRC byte. The echo is recognised from its first six bytes, so a
        // damaged CRC does not matter.
        QTest::newRow("echo with a broken CRC") << change << FlipByte(echo, 7) << true;
        QTest::newRow("five bytes") << change << echo.left(10) << false;
        QTest::newRow("empty") << change << QByteArray() << false;
        QTest::newRow("other new address") << change << WithCrc("01060B000003") << false;
        QTest::newRow("other device") << change << WithCrc("02060B000002") << false;
        QTest::newRow("exception reply") << change << WithCrc("018602") << false;
        QTest::newRow("address 100 to 2") << QByteArray("64060B000002") << WithCrc("64060B000002") << true;
        // From here on the reply repeats the request exactly, so the refusal must come from the
        // request not being function 6 on register 0x0B00.
        QTest::newRow("address query is no change")
            << QByteArray("FA2502000001") << WithCrc("FA2502000001") << false;
        QTest::newRow("parameter write is no change")
            << QByteArray("02060A0D000A") << WithCrc("02060A0D000A") << false;
        QTest::newRow("function 3 on register 0x0B00 is no change")
            << QByteArray("01030B000002") << WithCrc("01030B000002") << false;
        QTest::newRow("register 0x0B01 is no change")
            << QByteArray("01060B010002") << WithCrc("01060B010002") << false;
    }
    void addressChangeEcho() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, reply);
        QFETCH(bool, echo);
        const auto bytes = BytesOf(reply);
        QCOMPARE(IsAddressChangeEcho(bytes, FrameOf(sent)), echo);
    }
};

// No application object is created; these checks only handle bytes and need no event loop.
QTEST_APPLESS_MAIN(TstReplyCheck)
#include "tst_replycheck.moc"
