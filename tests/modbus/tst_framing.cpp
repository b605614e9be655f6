// CRC-16, frame completion and the two hex texts that technicians copy into their own software.
#include "Crc16.h"
#include "HexBytes.h"
#include "HexText.h"
#include "RequestFrame.h"

#include <QTest>
#include <vector>

using namespace t7k5;

namespace {
std::vector<uint8_t> bytesOf(const QByteArray& hex) {
    return t7k5::test::BytesOfHex(hex);
}
} // namespace

// QTest runs the private slots as tests, and a slot ending in _data fills the rows that its
// namesake then fetches by column name. A renamed column or slot therefore has to change on both
// sides of a pair.
class TstFraming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The nine ASCII digits are the customary check input for CRC algorithms, and 0x4B37 is the
    // published result for CRC-16/MODBUS. Here low is 0x37 and high is 0x4B, so 55 + 75 * 256 =
    // 19255 = 0x4B37.
    void crcCheckValue() {
        const QByteArray digits = "123456789";
        const std::vector<uint8_t> bytes(digits.begin(), digits.end());
        const CrcBytes crc = Crc16(bytes);
        QCOMPARE(crc.low * 1 + crc.high * 256, 0x4B37);
    }

    void crcCoversOnlyItsSpan() {
        // Bytes past the span must not change the result.
        const auto a = bytesOf("020300000005FFFF");
        const auto b = bytesOf("0203000000050000");
        // The span views the vector without copying it, so a and b must outlive its use. first(6)
        // needs at least six bytes; both inputs have eight and differ in the last two.
        const auto head = [](const auto& bytes) { return std::span<const uint8_t>(bytes).first(6); };
        QCOMPARE(Crc16(head(a)).low, Crc16(head(b)).low);
        QCOMPARE(Crc16(head(a)).high, Crc16(head(b)).high);
    }

    // Each head is the six bytes before the CRC, and the expected text shows the CRC low byte
    // first: 85 FA stands for the value 0xFA85.
    void completeFrame_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("commandText");
        QTest::newRow("measurement query, address 2")
            << QByteArray("020300000005") << "02 03 00 00 00 05 85 FA ";
        QTest::newRow("measurement query, address 100")
            << QByteArray("640300000005") << "64 03 00 00 00 05 8C 3C ";
        QTest::newRow("batch read") << QByteArray("020300060019") << "02 03 00 06 00 19 64 32 ";
        QTest::newRow("batch read, address 1") << QByteArray("010300060019") << "01 03 00 06 00 19 64 01 ";
        QTest::newRow("single read row 0") << QByteArray("020300060001") << "02 03 00 06 00 01 64 38 ";
        QTest::newRow("single read row 7") << QByteArray("0203000D0001") << "02 03 00 0D 00 01 15 FA ";
        // Row 7 is register 0A0D for this write, while the single read above asks for 000D. The
        // value 10 goes out as 000A.
        QTest::newRow("write row 7 value 10") << QByteArray("02060A0D000A") << "02 06 0A 0D 00 0A 9B E5 ";
        // Negative values travel as 16-bit two's complement: 65536 - 10 = 65526 = FFF6.
        QTest::newRow("write row 7 value -10") << QByteArray("02060A0DFFF6") << "02 06 0A 0D FF F6 DA 54 ";
        QTest::newRow("address read") << QByteArray("FA2502000001") << "FA 25 02 00 00 01 99 FE ";
        QTest::newRow("address change 1 to 2") << QByteArray("01060B000002") << "01 06 0B 00 00 02 0A 2F ";
        QTest::newRow("address change 1 to 1") << QByteArray("01060B000001") << "01 06 0B 00 00 01 4A 2E ";
        QTest::newRow("address change 100 to 2") << QByteArray("64060B000002") << "64 06 0B 00 00 02 03 DA ";
        QTest::newRow("poll start 2 count 3") << QByteArray("020300020003") << "02 03 00 02 00 03 A4 38 ";
    }
    void completeFrame() {
        QFETCH(QByteArray, head);
        QFETCH(QString, commandText);
        const auto bytes = bytesOf(head);
        RequestFrame frame{};
        // The copy fills bytes 0 to 5 and leaves 6 and 7 zero for the CRC. std::copy checks no
        // bounds, so a head in the table must not be longer than the frame.
        std::copy(bytes.begin(), bytes.end(), frame.begin());
        const CrcBytes crc = CompleteFrame(frame);
        // CompleteFrame both stores the CRC in the frame and returns it; the two must agree, low
        // byte before high.
        QCOMPARE(frame[6], crc.low);
        QCOMPARE(frame[7], crc.high);
        const std::string text = CommandText(frame);
        QCOMPARE(QString::fromStdString(text), commandText);
        // Eight bytes at two digits and a space each make 24 characters, the space after the last
        // byte included.
        QCOMPARE(text.size(), std::size_t{24});
        QVERIFY(HasValidCrc(frame));
    }

    // The rows pin upper case, the leading zero and the digit order: 10 gives 0A and 160 gives A0,
    // which swapped digits would confuse.
    void formatHex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("9") << 9 << "09";
        QTest::newRow("10") << 10 << "0A";
        QTest::newRow("160") << 160 << "A0";
        QTest::newRow("171") << 171 << "AB";
        QTest::newRow("255") << 255 << "FF";
    }
    void formatHex() {
        QFETCH(int, byte);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FormatHex(static_cast<uint8_t>(byte))), text);
    }

    // Here the space stands before each byte, whereas CommandText puts it behind, so the two texts
    // are not interchangeable. No bytes give an empty text.
    void dumpText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QByteArray() << "";
        QTest::newRow("one byte") << QByteArray("07") << " 07";
        QTest::newRow("two bytes") << QByteArray("AB00") << " AB 00";
        QTest::newRow("three bytes") << QByteArray("02030A") << " 02 03 0A";
    }
    void dumpText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(DumpText(bytesOf(bytes))), text);
    }

    void validCrc_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        // The count 0A announces ten data bytes, five registers from 0929 (2345) to 0C8A (3210),
        // and 51 A7 is the CRC, low byte first.
        QTest::newRow("measurement reply") << QByteArray("02030A0929162E04D2073A0C8A51A7") << true;
        QTest::newRow("single reply row 23") << QByteArray("020302FFD8BDEE") << true;
        // One bit differs from the good reply, 8B in place of 8A, while the CRC stays as it was.
        QTest::newRow("corrupted data byte") << QByteArray("02030A0929162E04D2073A0C8B51A7") << false;
        QTest::newRow("crc bytes swapped") << QByteArray("02030A0929162E04D2073A0C8AA751") << false;
        // Two bytes leave no message in front of a CRC, so the answer must be false.
        QTest::newRow("too short") << QByteArray("0203") << false;
    }
    void validCrc() {
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        QCOMPARE(HasValidCrc(bytesOf(message)), valid);
    }
};

// This main creates no application object, so these tests cannot rely on an event loop. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TstFraming)
#include "tst_framing.moc"
