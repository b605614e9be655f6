// What a right reply carries, as values: the registers, a measurement, parameter rows, an address; and
// the value a parameter write sends for a typed number.
#include "HexBytes.h"
#include "NumberText.h"
#include "RegisterMap.h"
#include "ReplyDecoding.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data;
// measurement and parameters have no such slot and hold their inputs inline.
class ReplyDecodingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registers_data();
    void registers();
    void measurement();
    void parameters();
    void address_data();
    void address();
    void parameterRegisterValue_data();
    void parameterRegisterValue();
};

// The byte count is byte 2 and the data starts at byte 3, high byte first. In the first row the
// count 0x0A makes five registers and leaves the two CRC bytes out.
void ReplyDecodingTest::registers_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<int>>("registers");
    QTest::newRow("five") << QByteArray("02030A0929162E04D2073A0C8A51A7")
                          << QList<int>{0x0929, 0x162E, 0x04D2, 0x073A, 0x0C8A};
    // Count 3 covers 09 29 16: one pair makes 0x0929 and the lone 0x16 is dropped.
    QTest::newRow("odd count leaves its last byte") << QByteArray("0203030929160000") << QList<int>{0x0929};
    // Count 12 asks for six registers but only four bytes follow it, so two come back. Nothing is
    // held back as a CRC here: the last two bytes are read as 0x1600.
    QTest::newRow("count past the end stops at the last whole register")
        << QByteArray("02030C09291600") << QList<int>{0x0929, 0x1600};
    QTest::newRow("count 0") << QByteArray("0203000000") << QList<int>{};
    QTest::newRow("count 1") << QByteArray("020301090000") << QList<int>{};
    QTest::newRow("under 3 bytes") << QByteArray("0203") << QList<int>{};
}

void ReplyDecodingTest::registers() {
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, registers);
    const std::vector<uint8_t> bytes = BytesOfHex(reply);
    const std::vector<uint16_t> got = ReplyRegisters(bytes);
    QCOMPARE(QList<int>(got.begin(), got.end()), registers);
}

void ReplyDecodingTest::measurement() {
    // 0xFED4 is 65236 and stays unsigned, giving 652.36; 0xFF9C is 65436 and is taken as 65436 -
    // 65536 = -100, giving -1.00.
    const uint16_t five[] = {0x0929, 0x162E, 0x04D2, 0xFED4, 0xFF9C};
    const auto m = DecodeMeasurement(five);
    QVERIFY(m);
    const QStringList texts{"23.45", "56.78", "1234", "652.36", "-1.00"};
    for (int k = 0; k < MeasurementCount; ++k)
        QCOMPARE(QString::fromStdString(m->texts[static_cast<std::size_t>(k)]), texts[k]);
    QCOMPARE(m->values[4], -1.0);
    QCOMPARE(m->raw[3], uint16_t(0xFED4));
    // One register short gives no measurement at all, not a partial one.
    const uint16_t four[] = {1, 2, 3, 4};
    QVERIFY(!DecodeMeasurement(four));
}

void ReplyDecodingTest::parameters() {
    std::vector<uint16_t> all(ParameterRowCount);
    // Row 23 is signed: 0xFFD8 is 65496, read as 65496 - 65536 = -40. The other rows hold 100 +
    // row, so a shifted row shows in its value.
    for (int row = 0; row < ParameterRowCount; ++row)
        all[static_cast<std::size_t>(row)] = static_cast<uint16_t>(row == 23 ? 0xFFD8 : 100 + row);
    const std::vector<ParameterReading> rows = DecodeParameters(all, 0);
    QCOMPARE(int(rows.size()), ParameterRowCount);
    QCOMPARE(rows[0].registerNumber, uint16_t(6));
    QCOMPARE(rows[7].value, 107);
    QCOMPARE(rows[23].value, -40);
    QCOMPARE(rows[24].registerNumber, uint16_t(30));

    // Registers from row 23 on: the ones past row 24 are no rows.
    const uint16_t tail[] = {0xFFFF, 80, 5, 6};
    const std::vector<ParameterReading> last = DecodeParameters(tail, 23);
    QCOMPARE(int(last.size()), 2);
    QCOMPARE(last[0].value, -1);
    QCOMPARE(last[1].row, 24);
}

void ReplyDecodingTest::address_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
    QTest::addColumn<int>("address");     // -1: none
    QTest::newRow("address query reply") << RawOf(AddressQueryReply(5)) << RawOf(AddressQueryFrame()) << 5;
    // The frame is 64 06 0B 00 00 05 and a CRC, so the new address is taken from byte 5.
    QTest::newRow("the echo of a change stands for the new address")
        << RawOf(AddressChangeFrame(100, 5)) << RawOf(AddressChangeFrame(100, 5)) << 5;
    QTest::newRow("an echo's first six bytes are enough")
        << RawOf(AddressChangeFrame(1, 2)).left(6) << RawOf(AddressChangeFrame(1, 2)) << 2;
    QTest::newRow("another reply to a change is read from byte 3")
        << RawOf(ExceptionReply(100, 6, 3)) << RawOf(AddressChangeFrame(100, 5))
        << int(ExceptionReply(100, 6, 3)[3]);
    // With no request to match it against, the same echo is read like any other reply, and its
    // byte 3 is 0.
    QTest::newRow("no request recorded") << RawOf(AddressChangeFrame(100, 5)) << QByteArray() << 0;
    QTest::newRow("under 4 bytes") << QByteArray::fromHex("FA2502") << QByteArray() << -1;
}

void ReplyDecodingTest::address() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, sent);
    QFETCH(int, address);
    std::optional<RequestFrame> frame;
    // An empty sent leaves frame without a value. The copy has no bounds check, so sent must not
    // be longer than a RequestFrame.
    if (!sent.isEmpty()) {
        frame.emplace();
        std::copy(sent.begin(), sent.end(), frame->begin());
    }
    const std::optional<uint8_t> got = AddressAfterReply(SpanOf(reply), frame);
    QCOMPARE(got ? int(*got) : -1, address);
}

void ReplyDecodingTest::parameterRegisterValue_data() {
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("value"); // -1: refused
    QTest::newRow("10") << 10.0 << 10;
    // Negative numbers go out in two's complement: 65536 - 10 = 0xFFF6, and -65535 below becomes
    // 1.
    QTest::newRow("-10") << -10.0 << 0xFFF6;
    QTest::newRow("65535") << 65535.0 << 65535;
    QTest::newRow("-65535") << -65535.0 << 1;
    QTest::newRow("65536 is out of range") << 65536.0 << -1;
    QTest::newRow("-65536 is out of range") << -65536.0 << -1;
    QTest::newRow("2.5 halves to even") << 2.5 << 2;
    QTest::newRow("3.5 halves to even") << 3.5 << 4;
    QTest::newRow("-0.4 goes out as 0") << -0.4 << 0;
    // Held in single precision: 65535.001 is 65535 there, 65535.2 is not.
    QTest::newRow("65535.001 in single precision") << 65535.001 << 65535;
    // Single precision steps by 1/256 here, so this is held as about 65535.199. It is refused
    // although it would round to 65535: the limit applies before rounding.
    QTest::newRow("65535.2 in single precision") << 65535.2 << -1;
    QTest::newRow("beyond a float") << 1e300 << -1;
}

void ReplyDecodingTest::parameterRegisterValue() {
    QFETCH(double, number);
    QFETCH(int, value);
    const std::optional<uint16_t> got = ParameterRegisterValue(number);
    QCOMPARE(got ? int(*got) : -1, value);
}

// No application object is created, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(ReplyDecodingTest)
#include "tst_reply_decoding.moc"
