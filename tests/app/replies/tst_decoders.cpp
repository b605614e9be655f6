// The reply decoders: which box each register of a reply lands in, and how it is written there.
#include "ReplyBytes.h"
#include "ReplyDecoders.h"
#include "ReplyRenderings.h"

#include <QLocale>
#include <QTest>
#include <limits>

using namespace t7k5;
using namespace t7k5::test;

namespace {
// The value boxes expected to turn black when a reply carries five or more registers.
const QList<int> AllFive{0, 1, 2, 3, 4};

// A batch read reply (registers 6 to 30) where every register k holds base + k, except those in special.
QByteArray BatchReply(std::initializer_list<std::pair<int, uint16_t>> special) {
    // The key in special is the position in the reply, counted from 0. Position 0 is register 6,
    // which has no box, so for the others position and parameter row are the same number: key 23
    // is register 29, shown in row 23.
    std::vector<uint16_t> regs;
    for (int k = 0; k < 25; ++k)
        regs.push_back(static_cast<uint16_t>(100 + k));
    for (const auto& [k, v] : special)
        regs[static_cast<std::size_t>(k)] = v;
    // Address 2, function 3 and byte count 0x32, which is 50: two bytes for each of the 25
    // registers.
    QByteArray raw = QByteArray::fromHex("020332");
    for (uint16_t v : regs) {
        // High-order byte first, unlike the CRC at the end: 0xFFD8 goes out as FF D8.
        raw.append(static_cast<char>(v >> 8));
        raw.append(static_cast<char>(v & 0xFF));
    }
    return WithCrc(raw.toHex());
}

// The texts that match BatchReply: rows 1 to 24 hold "101" to "124" unless special replaces them.
// The value 100 at position 0 is left out because it lands in no box.
QStringList BatchTexts(std::initializer_list<std::pair<int, QString>> special) {
    QStringList out;
    for (int row = 1; row <= 24; ++row) {
        QString text = QString::number(100 + row);
        for (const auto& [r, t] : special)
            if (r == row)
                text = t;
        out << QStringLiteral("txtsetValue%1=%2").arg(row).arg(text);
    }
    return out;
}
} // namespace

// The tests run on rows of data: a reply in hex goes through a decoder, and Describe turns the
// outcome into "box=text" strings. The lists are compared in order, so the order in which a
// decoder writes the boxes is checked along with the texts.
class TstDecoders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hundredths_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("23.45") << 2345 << "23.45";
        // The fraction needs its leading zero: 5 is "0.05", not "0.5".
        QTest::newRow("0.05") << 5 << "0.05";
        QTest::newRow("0.00") << 0 << "0.00";
        QTest::newRow("1.00") << 100 << "1.00";
        QTest::newRow("-1.00") << -100 << "-1.00";
        QTest::newRow("655.35") << 65535 << "655.35";
        // Dividing -1 by 100 as integers gives 0, which has no sign, so the minus must be carried
        // separately.
        QTest::newRow("-0.01") << -1 << "-0.01";
        QTest::newRow("-0.50") << -50 << "-0.50";
        QTest::newRow("-327.67") << -32767 << "-327.67";
        QTest::newRow("327.68") << 32768 << "327.68";
        // The magnitude 2147483648 does not fit in an int32, so a plain 32-bit negation of this
        // value would overflow.
        QTest::newRow("lowest int32") << std::numeric_limits<int32_t>::min() << "-21474836.48";
        QTest::newRow("highest int32") << std::numeric_limits<int32_t>::max() << "21474836.47";
    }
    void hundredths() {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(Hundredths(value), text);
    }

    void hundredthsIgnoresLocale() {
        const QLocale before;
        // German writes a decimal comma, so a conversion that followed the default locale would
        // give "23,45".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = Hundredths(2345);
        const QString negative = Hundredths(-123456);
        // The default locale belongs to the whole process. It is put back before the comparisons,
        // because a failing QCOMPARE returns at once and would leave later tests running in
        // German.
        QLocale::setDefault(before);
        QCOMPARE(text, QStringLiteral("23.45"));
        QCOMPARE(negative, QStringLiteral("-1234.56"));
    }

    // Values above 32768 have 65536 taken off: 65436 becomes -100. The border is unusual, since
    // 32768 itself stays positive where an int16_t would give -32768.
    void signedReading_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("reading");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("32767") << 32767 << 32767;
        QTest::newRow("32768 stays") << 32768 << 32768;
        QTest::newRow("32769") << 32769 << -32767;
        QTest::newRow("65436") << 65436 << -100;
        QTest::newRow("65535") << 65535 << -1;
    }
    void signedReading() {
        QFETCH(int, value);
        QFETCH(int, reading);
        QCOMPARE(Signed(value), reading);
    }

    void blockReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("startReadId");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("black");

        // Traced through: 0x0929 is 2345 and shows as 23.45, 0x162E is 5678, 0x04D2 is 1234 and
        // stays without decimals, 0x073A is 1850 and 0x0C8A is 3210.
        QTest::newRow("measurement reply")
            << QByteArray("02030A0929162E04D2073A0C8A51A7") << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=18.50",
                           "txtValue4=32.10"}
            << AllFive;
        // The same kind of high value is treated differently by position: 0xFED4 at position 3 is
        // 65236 and shows as 652.36, while 0xFF9C at position 4 is 65436, taken as -100, and shows
        // as -1.00.
        QTest::newRow("soil temperature unsigned, moisture signed")
            << QByteArray("02030A0929162E04D2FED4FF9CC430") << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=652.36",
                           "txtValue4=-1.00"}
            << AllFive;
        QTest::newRow("air temperature unsigned, humidity and illuminance at top")
            << BlockReply(2, {0xFED4, 65535, 65535, 0, 0}) << 0
            << QStringList{"txtValue0=652.36", "txtValue1=655.35", "txtValue2=65535", "txtValue3=0.00",
                           "txtValue4=0.00"}
            << AllFive;
        // Values around the sign border and near zero for position 4, the one value box read as
        // signed.
        const std::pair<uint16_t, const char*> moisture[] = {
            {32768, "327.68"}, {32769, "-327.67"}, {65535, "-0.01"}, {0, "0.00"}, {5, "0.05"}};
        for (const auto& [v, text] : moisture)
            QTest::newRow(qPrintable(QStringLiteral("soil moisture %1").arg(v)))
                << BlockReply(2, {2345, 5678, 1234, 1850, v}) << 0
                << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=18.50",
                               QStringLiteral("txtValue4=%1").arg(text)}
                << AllFive;
        // The third value shows as 4321 without decimals because position 2 is written that way,
        // whatever register it was read from. Three registers colour three boxes.
        QTest::newRow("query from register 2, count 3: boxes follow the position")
            << BlockReply(2, {1234, 5678, 4321}) << 0
            << QStringList{"txtValue0=12.34", "txtValue1=56.78", "txtValue2=4321"} << QList<int>{0, 1, 2};
        QTest::newRow("7 registers: 5 and 6 only in the dump")
            << BlockReply(2, {2345, 5678, 1234, 1850, 3210, 777, 888}) << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=18.50",
                           "txtValue4=32.10"}
            << AllFive;
        // Position 7 goes to row 1, so the row is the position less 6. The value 65526 stays
        // unsigned there.
        QTest::newRow("9 registers: 7 and 8 into parameter rows 1 and 2")
            << BlockReply(2, {2345, 5678, 1234, 1850, 3210, 777, 888, 65526, 42}) << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78",    "txtValue2=1234", "txtValue3=18.50",
                           "txtValue4=32.10", "txtsetValue1=65526", "txtsetValue2=42"}
            << AllFive;
        {
            // 32 registers from 0: 7..30 fill rows 1..24 (29 is row 23, signed), 31 has no box.
            std::vector<uint16_t> regs;
            // Register 29 is set to 65535 because it falls in row 23, the signed parameter row,
            // and must show as -1.
            for (int r = 0; r < 32; ++r)
                regs.push_back(static_cast<uint16_t>(r == 29 ? 65535 : 1000 + r));
            // Byte count 0x40 is 64, two bytes for each of the 32 registers.
            QByteArray raw = QByteArray::fromHex("020340");
            for (uint16_t v : regs) {
                raw.append(static_cast<char>(v >> 8));
                raw.append(static_cast<char>(v & 0xFF));
            }
            QStringList texts{"txtValue0=10.00", "txtValue1=10.01", "txtValue2=1002", "txtValue3=10.03",
                              "txtValue4=10.04"};
            for (int r = 7; r <= 30; ++r)
                texts << QStringLiteral("txtsetValue%1=%2")
                             .arg(r - 6)
                             .arg(r == 29 ? QStringLiteral("-1") : QString::number(1000 + r));
            QTest::newRow("32 registers: register 31 nowhere")
                << WithCrc(raw.toHex()) << 0 << texts << AllFive;
        }
        // A start of 6 selects the other layout, where position 23 is row 23. 0xFFD8 is 65496,
        // less 65536 gives -40. The value boxes turn black although no text is written to them.
        QTest::newRow("batch read: register 6 nowhere, rows 1 to 24, colours only")
            << BatchReply({{23, 0xFFD8}}) << 6 << BatchTexts({{23, "-40"}}) << AllFive;
        QTest::newRow("batch read: row 23 at 32768")
            << BatchReply({{23, 32768}}) << 6 << BatchTexts({{23, "32768"}}) << AllFive;
        QTest::newRow("batch read: row 23 at 32769")
            << BatchReply({{23, 32769}}) << 6 << BatchTexts({{23, "-32767"}}) << AllFive;
        QTest::newRow("batch read: row 23 at 65535")
            << BatchReply({{23, 65535}}) << 6 << BatchTexts({{23, "-1"}}) << AllFive;
        // Guards against treating further rows as signed: 0xFFF6 in row 7 stays 65526 and 32769 in
        // row 24 stays as it is.
        QTest::newRow("batch read: other rows unsigned")
            << BatchReply({{7, 0xFFF6}, {24, 32769}}) << 6 << BatchTexts({{7, "65526"}, {24, "32769"}})
            << AllFive;
        // Eleven bytes halve to five whole registers; the odd FF is dropped.
        QTest::newRow("byte count 11 decodes 5 registers")
            << QByteArray("02030B0929162E04D2073A0C8AFF0000") << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234", "txtValue3=18.50",
                           "txtValue4=32.10"}
            << AllFive;
        // With no whole register there is neither text nor colour, so the boxes keep what they
        // had.
        QTest::newRow("byte count 0") << WithCrc("020300") << 0 << QStringList{} << QList<int>{};
        QTest::newRow("byte count 1") << WithCrc("02030109") << 0 << QStringList{} << QList<int>{};
        QTest::newRow("byte count 0, batch") << WithCrc("020300") << 6 << QStringList{} << QList<int>{};
        // Replies shorter than their fields: nothing beyond the received bytes is read.
        QTest::newRow("empty") << QByteArray() << 0 << QStringList{} << QList<int>{};
        QTest::newRow("one byte") << QByteArray("02") << 0 << QStringList{} << QList<int>{};
        QTest::newRow("two bytes") << QByteArray("0203") << 0 << QStringList{} << QList<int>{};
        QTest::newRow("byte count alone") << QByteArray("02030A") << 0 << QStringList{} << QList<int>{};
        QTest::newRow("half a register") << QByteArray("02030A09") << 0 << QStringList{} << QList<int>{};
        // Three bytes of head and two of data make one register, although the count promises five.
        // The reply has no CRC, and the decoder does not ask for one.
        QTest::newRow("count past the end: one whole register")
            << QByteArray("02030A0929") << 0 << QStringList{"txtValue0=23.45"} << QList<int>{0};
        QTest::newRow("count past the end: whole registers only")
            << QByteArray("02030A0929162E04") << 0 << QStringList{"txtValue0=23.45", "txtValue1=56.78"}
            << QList<int>{0, 1};
        // The received length limits the count: six data bytes give three registers, whatever the
        // count of 255 says.
        QTest::newRow("count 255 over three registers")
            << QByteArray("0203FF0929162E04D2") << 0
            << QStringList{"txtValue0=23.45", "txtValue1=56.78", "txtValue2=1234"} << QList<int>{0, 1, 2};
    }
    void blockReply() {
        QFETCH(QByteArray, reply);
        QFETCH(int, startReadId);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, black);
        const auto bytes = BytesOf(reply);
        const DecodedReply decoded = DecodeBlockReply(bytes, static_cast<int16_t>(startReadId));
        QCOMPARE(Describe(decoded), texts);
        // Checked apart from the texts because the two can differ, as the batch rows show.
        QCOMPARE(BlackBoxes(decoded), black);
    }

    void singleReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("readRow");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("row 23 -40") << QByteArray("020302FFD8BDEE") << 23 << QStringList{"txtsetValue23=-40"};
        QTest::newRow("row 23 32768") << WithCrc("0203028000") << 23 << QStringList{"txtsetValue23=32768"};
        QTest::newRow("row 23 32769") << WithCrc("0203028001") << 23 << QStringList{"txtsetValue23=-32767"};
        QTest::newRow("row 23 65535") << WithCrc("020302FFFF") << 23 << QStringList{"txtsetValue23=-1"};
        QTest::newRow("row 7 written -10 reads unsigned")
            << WithCrc("020302FFF6") << 7 << QStringList{"txtsetValue7=65526"};
        QTest::newRow("row 24 unsigned") << WithCrc("0203028001") << 24 << QStringList{"txtsetValue24=32769"};
        QTest::newRow("row 10") << WithCrc("02030204D2") << 10 << QStringList{"txtsetValue10=1234"};
        QTest::newRow("row 0") << WithCrc("0203020000") << 0 << QStringList{"txtsetValue0=0"};
        // The count says 6, yet the result is the first register alone, 0x04D2 or 1234.
        QTest::newRow("byte count not read")
            << WithCrc("02030604D2FFFF0000") << 8 << QStringList{"txtsetValue8=1234"};
        // The value sits in the fourth and fifth bytes, so nothing after them is needed; with four
        // bytes its low half is missing and no text is written.
        QTest::newRow("five bytes are enough")
            << QByteArray("02030204D2") << 9 << QStringList{"txtsetValue9=1234"};
        QTest::newRow("four bytes") << QByteArray("02030204") << 9 << QStringList{};
        QTest::newRow("empty") << QByteArray() << 9 << QStringList{};
        // Rows 0 to 24 have a box; the number on either side must give no text instead of naming a
        // box that does not exist.
        QTest::newRow("row past the table") << WithCrc("02030204D2") << 25 << QStringList{};
        QTest::newRow("negative row") << WithCrc("02030204D2") << -1 << QStringList{};
    }
    void singleReply() {
        QFETCH(QByteArray, reply);
        QFETCH(int, readRow);
        QFETCH(QStringList, texts);
        const auto bytes = BytesOf(reply);
        const DecodedReply decoded = DecodeSingleReply(bytes, static_cast<int16_t>(readRow));
        QCOMPARE(Describe(decoded), texts);
        // A single read leaves the colours of the value boxes alone, unlike a block read.
        QVERIFY(decoded.blackValueBoxes.empty());
    }

    void addressReply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("address 5") << WithCrc("FA25020500") << QStringList{"txtSetID0=5", "txtStationID=5"};
        // The address is one unsigned byte: FF must show as 255, not -1.
        QTest::newRow("address 255") << WithCrc("FA2502FF00")
                                     << QStringList{"txtSetID0=255", "txtStationID=255"};
        QTest::newRow("address 100") << WithCrc("FA25026400")
                                     << QStringList{"txtSetID0=100", "txtStationID=100"};
        // The address is the fourth byte and goes to both boxes, so a reply cut off right after it
        // still decodes.
        QTest::newRow("four bytes are enough")
            << QByteArray("FA250207") << QStringList{"txtSetID0=7", "txtStationID=7"};
        QTest::newRow("three bytes") << QByteArray("FA2502") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void addressReply() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, texts);
        const auto bytes = BytesOf(reply);
        const DecodedReply decoded = DecodeAddressReply(bytes);
        QCOMPARE(Describe(decoded), texts);
        QVERIFY(decoded.blackValueBoxes.empty());
    }
};

// The decoders work on plain bytes and need no application object or event loop.
QTEST_APPLESS_MAIN(TstDecoders)
#include "tst_decoders.moc"
