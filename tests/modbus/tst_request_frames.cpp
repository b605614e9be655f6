// Every frame the window sends, from the builders; the reply each one expects; the register map's
// renderings.
#include "HexBytes.h"
#include "HexText.h"
#include "RegisterMap.h"
#include "ReplyCheck.h"
#include "RequestFrames.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <functional>

using namespace t7k5;
using namespace t7k5::test;

// Test columns carry their values as metatypes. The Build alias below names this same
// std::function type, so it needs no declaration of its own.
Q_DECLARE_METATYPE(std::function<t7k5::RequestFrame()>)
Q_DECLARE_METATYPE(t7k5::ReplyShape)

class RequestFramesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builders_data();
    void builders();
    void parameterRegisters_data();
    void parameterRegisters();
    void parameterGroupsAndKeys();
    void measurementRenderings_data();
    void measurementRenderings();
    void parameterValues_data();
    void parameterValues();
};

using Build = std::function<RequestFrame()>;

// The frames of the window's examples and of its tour, each with the reply it waits for.
void RequestFramesTest::builders_data() {
    // The column holds the builder, not its frame, so a frame is built only when builders() runs
    // its row.
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("commandText");
    QTest::addColumn<ReplyShape>("shape");
    QTest::addColumn<int>("replyLength");
    // The typed parameters turn each lambda into a Build before it is streamed; a bare lambda has
    // a type of its own and would not match the column.
    auto row = [](const char* name, Build build, const char* text, ReplyShape shape, int length) {
        QTest::newRow(name) << build << QString(text) << shape << length;
    };
    const auto R = ReplyShape::Registers;
    // A register reply takes 5 bytes (address, function, byte count, two of CRC) and 2 for each
    // register asked for: 5 + 2 * 5 = 15. The expected text ends in a space, since CommandText
    // puts one after every byte.
    row(
        "measurement query, address 2", [] { return MeasurementQueryFrame(2, 3, 0, 5); },
        "02 03 00 00 00 05 85 FA ", R, 15);
    row(
        "measurement query, address 100", [] { return MeasurementQueryFrame(100, 3, 0, 5); },
        "64 03 00 00 00 05 8C 3C ", R, 15);
    row(
        "measurement query, start 2 count 3", [] { return MeasurementQueryFrame(2, 3, 2, 3); },
        "02 03 00 02 00 03 A4 38 ", R, 11);
    // A count of 0 is still built as a frame, and the reply awaited is the bare 5 bytes.
    row(
        "measurement query, count 0", [] { return MeasurementQueryFrame(2, 3, 0, 0); },
        "02 03 00 00 00 00 45 F9 ", R, 5);
    // 0x19 is 25 registers from register 6 on, one for each parameter row, so the reply is 5 + 2 *
    // 25 = 55 bytes.
    row(
        "batch read, address 2", [] { return BatchReadFrame(2, 3); }, "02 03 00 06 00 19 64 32 ", R, 55);
    row(
        "batch read, address 1", [] { return BatchReadFrame(1, 3); }, "01 03 00 06 00 19 64 01 ", R, 55);
    row(
        "single read, row 0", [] { return SingleReadFrame(2, 3, 0); }, "02 03 00 06 00 01 64 38 ", R, 7);
    // Row 7 is read at register 6 + 7 = 13, which is the 0D in the frame.
    row(
        "single read, row 7", [] { return SingleReadFrame(2, 3, 7); }, "02 03 00 0D 00 01 15 FA ", R, 7);
    row(
        "single read, row 7, address 100", [] { return SingleReadFrame(100, 3, 7); },
        "64 03 00 0D 00 01 1C 3C ", R, 7);
    row(
        "single read, row 24", [] { return SingleReadFrame(2, 3, 24); }, "02 03 00 1E 00 01 E4 3F ", R, 7);
    // Writes use other register numbers than reads: row 7 is written at 0x0A06 + 7 = 0x0A0D. The
    // reply awaited is as long as the request, 8 bytes.
    row(
        "write row 7, value 10", [] { return ParameterWriteFrame(2, 7, 10); }, "02 06 0A 0D 00 0A 9B E5 ",
        ReplyShape::Echo, 8);
    // The builder takes the register value, not the typed number, so -10 is passed as 65536 - 10 =
    // 0xFFF6.
    row(
        "write row 7, value -10", [] { return ParameterWriteFrame(2, 7, 0xFFF6); },
        "02 06 0A 0D FF F6 DA 54 ", ReplyShape::Echo, 8);
    row(
        "write row 7, value 10, address 100", [] { return ParameterWriteFrame(100, 7, 10); },
        "64 06 0A 0D 00 0A 92 23 ", ReplyShape::Echo, 8);
    // The query takes no address argument: its first byte is FA, whichever address the device has.
    // Its 7-byte reply is neither a register reply nor an echo and has a shape of its own.
    row(
        "address query", [] { return AddressQueryFrame(); }, "FA 25 02 00 00 01 99 FE ",
        ReplyShape::AddressReply, 7);
    // The frame goes to the old address, and the new one travels as the value written to register
    // 0x0B00.
    row(
        "address change 1 to 2", [] { return AddressChangeFrame(1, 2); }, "01 06 0B 00 00 02 0A 2F ",
        ReplyShape::Echo, 8);
    // Equal old and new addresses are not refused or treated apart: the frame is an ordinary
    // change.
    row(
        "address change 1 to 1", [] { return AddressChangeFrame(1, 1); }, "01 06 0B 00 00 01 4A 2E ",
        ReplyShape::Echo, 8);
    row(
        "address change 100 to 2", [] { return AddressChangeFrame(100, 2); }, "64 06 0B 00 00 02 03 DA ",
        ReplyShape::Echo, 8);
    // A read with another function code is still awaited as a read; function 6 is a write.
    row(
        "measurement query with function 4", [] { return MeasurementQueryFrame(2, 4, 0, 5); },
        "02 04 00 00 00 05 30 3A ", R, 15);
}

void RequestFramesTest::builders() {
    QFETCH(Build, build);
    QFETCH(QString, commandText);
    QFETCH(ReplyShape, shape);
    QFETCH(int, replyLength);
    const RequestFrame frame = build();
    QCOMPARE(QString::fromStdString(CommandText(frame)), commandText);
    // The CRC is thus checked twice, against the literal text above and by HasValidCrc, so the
    // builders and the reply check must agree on it.
    QVERIFY(HasValidCrc(frame));
    QCOMPARE(ShapeOf(frame), shape);
    QCOMPARE(int(ExpectedReplyLength(frame)), replyLength);
    QCOMPARE(IsAddressQuery(frame), shape == ReplyShape::AddressReply);
    // Characters 3 to 10 are the function and the register. "64 06 0B 00 00 02 03 DA " gives "06
    // 0B 00", a change; a parameter write gives "06 0A 0D" and must not be taken for one, though
    // both use function 6.
    QCOMPARE(IsAddressChange(frame), commandText.mid(3, 8) == "06 0B 00");
}

// The read register is row + 6 and the write register row + 0x0A06. Captions repeat between groups
// (rows 0, 11 and 18 share one), so a caption names a row only together with its group, while the
// key does so alone.
void RequestFramesTest::parameterRegisters_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::newRow("row 0") << 0 << 6 << 0x0A06 << "电压值"
                           << "二氧化碳参数"
                           << "co2_voltage";
    QTest::newRow("row 6") << 6 << 12 << 0x0A0C << "量程上限"
                           << "二氧化碳参数"
                           << "co2_range_high";
    QTest::newRow("row 7") << 7 << 13 << 0x0A0D << "温度偏移"
                           << "温湿度参数"
                           << "air_temperature_offset";
    QTest::newRow("row 8") << 8 << 14 << 0x0A0E << "湿度偏移"
                           << "温湿度参数"
                           << "air_humidity_offset";
    QTest::newRow("row 9") << 9 << 15 << 0x0A0F << "光照量程缩放"
                           << "光照度参数"
                           << "illuminance_range_scaling";
    QTest::newRow("row 10") << 10 << 16 << 0x0A10 << "光照偏移"
                            << "光照度参数"
                            << "illuminance_offset";
    QTest::newRow("row 11") << 11 << 17 << 0x0A11 << "电压值"
                            << "土壤水分参数"
                            << "soil_moisture_voltage";
    QTest::newRow("row 17") << 17 << 23 << 0x0A17 << "量程上限"
                            << "土壤水分参数"
                            << "soil_moisture_range_high";
    QTest::newRow("row 18") << 18 << 24 << 0x0A18 << "电压值"
                            << "土壤温度"
                            << "soil_temperature_voltage";
    QTest::newRow("row 23") << 23 << 29 << 0x0A1D << "量程下限"
                            << "土壤温度"
                            << "soil_temperature_range_low";
    QTest::newRow("row 24") << 24 << 30 << 0x0A1E << "量程上限"
                            << "土壤温度"
                            << "soil_temperature_range_high";
}

void RequestFramesTest::parameterRegisters() {
    QFETCH(int, row);
    QFETCH(int, read);
    QFETCH(int, write);
    QFETCH(QString, caption);
    QFETCH(QString, group);
    QFETCH(QString, key);
    QCOMPARE(int(ParameterReadRegister(row)), read);
    QCOMPARE(int(ParameterWriteRegister(row)), write);
    // The lookups by register must lead back to the row they came from, for reads and writes
    // alike.
    QCOMPARE(ParameterRowOfRegister(read), std::optional<int>(row));
    QCOMPARE(ParameterRowOfWriteRegister(write), std::optional<int>(row));
    QCOMPARE(QString::fromUtf8(ParameterCaptions[static_cast<std::size_t>(row)]), caption);
    QCOMPARE(QString::fromUtf8(ParameterGroupName(row)), group);
    QCOMPARE(QString::fromLatin1(ParameterKey(row)), key);
    // Rows 0 to 24 are read at registers 6 to 30, so 5 and 31 are the nearest numbers outside.
    // 0x0B00 is the address register and belongs to no row.
    QCOMPARE(ParameterRowOfRegister(5), std::optional<int>());
    QCOMPARE(ParameterRowOfRegister(31), std::optional<int>());
    QCOMPARE(ParameterRowOfWriteRegister(0x0B00), std::optional<int>());
}

// The groups follow each other row by row over every parameter row, each row in the group whose range
// holds it; the carbon-dioxide group is the rows shown only on ask; every key is its own.
void RequestFramesTest::parameterGroupsAndKeys() {
    int next = 0;
    for (const ParameterGroupInfo& group : ParameterGroups) {
        // next is the first row not yet covered, so a gap or an overlap between two groups fails
        // here: after a group ending at row 6 the next must start at 7.
        QCOMPARE(group.firstRow, next);
        // A reversed range would skip the loop below and leave its rows unchecked.
        QVERIFY(group.lastRow >= group.firstRow);
        // The check compares addresses, so GroupInfo has to return a reference to the entry in
        // ParameterGroups itself; an equal copy would fail.
        for (int row = group.firstRow; row <= group.lastRow; ++row)
            QCOMPARE(&GroupInfo(GroupOfParameterRow(row)), &group);
        next = group.lastRow + 1;
    }
    QCOMPARE(next, ParameterRowCount);
    // The group ends at row 6, so the first visible row must be 7; moving either one alone breaks
    // this.
    QCOMPARE(GroupInfo(ParameterGroup::CarbonDioxide).lastRow, FirstVisibleParameterRow - 1);
    QSet<QString> keys;
    for (int row = 0; row < ParameterRowCount; ++row) {
        const QString key = QString::fromLatin1(ParameterKey(row));
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-z][a-z0-9_]*$")).match(key).hasMatch(),
                 qPrintable(key));
        // A set drops duplicates, so two rows sharing a key leave it smaller than
        // ParameterRowCount.
        keys.insert(key);
    }
    QCOMPARE(keys.size(), ParameterRowCount);
}

void RequestFramesTest::measurementRenderings_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("air temperature") << 0 << 0x0929 << "23.45" << 23.45;
    QTest::newRow("air humidity") << 1 << 0x162E << "56.78" << 56.78;
    // Channel 2 is shown as it is; the other channels count hundredths and are shown with two
    // decimals.
    QTest::newRow("illuminance, whole") << 2 << 0x04D2 << "1234" << 1234.0;
    QTest::newRow("soil temperature") << 3 << 0x073A << "18.50" << 18.5;
    QTest::newRow("soil temperature is not signed") << 3 << 0xFED4 << "652.36" << 652.36;
    QTest::newRow("soil moisture") << 4 << 0x0C8A << "32.10" << 32.1;
    QTest::newRow("soil moisture -1.00") << 4 << 0xFF9C << "-1.00" << -1.0;
    // Channel 4 turns negative only above 32768: 32768 itself stays 327.68, while 32769 becomes
    // 32769 - 65536 = -32767, or -327.67.
    QTest::newRow("soil moisture 32768 stays") << 4 << 32768 << "327.68" << 327.68;
    QTest::newRow("soil moisture 32769") << 4 << 32769 << "-327.67" << -327.67;
    QTest::newRow("soil moisture 65535") << 4 << 65535 << "-0.01" << -0.01;
    QTest::newRow("soil moisture 0") << 4 << 0 << "0.00" << 0.0;
    QTest::newRow("a few hundredths") << 0 << 5 << "0.05" << 0.05;
    QTest::newRow("the top") << 0 << 65535 << "655.35" << 655.35;
}

void RequestFramesTest::measurementRenderings() {
    QFETCH(int, channel);
    QFETCH(int, raw);
    QFETCH(QString, text);
    QFETCH(double, value);
    const auto c = static_cast<MeasurementChannel>(channel);
    QCOMPARE(QString::fromStdString(MeasurementText(c, static_cast<uint16_t>(raw))), text);
    // QCOMPARE compares doubles with a small relative tolerance, so a rounding difference in the
    // last digits does not fail a row.
    QCOMPARE(MeasurementValue(c, static_cast<uint16_t>(raw)), value);
}

// value is what a register reads as, and written is the number to enter to get that register back.
// They differ only for 32768 in row 23.
void RequestFramesTest::parameterValues_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("written"); // the number in the row's range that writes raw
    QTest::newRow("row 23, -40") << 23 << 0xFFD8 << -40 << -40;
    // Reading subtracts 65536 only above 32768, so this one reads as +32768. Both 32768 and -32768
    // stand for 0x8000 in 16 bits, and the one in row 23's range is -32768.
    QTest::newRow("row 23, 32768 stays") << 23 << 32768 << 32768 << -32768;
    QTest::newRow("row 23, 32767") << 23 << 32767 << 32767 << 32767;
    QTest::newRow("row 23, 32769") << 23 << 32769 << -32767 << -32767;
    QTest::newRow("row 23, 65535") << 23 << 65535 << -1 << -1;
    // The same bits mean -10 in a signed row: 0xFFF6 is 65526 here because only row 23 of the rows
    // tested is signed.
    QTest::newRow("row 7 is unsigned") << 7 << 0xFFF6 << 65526 << 65526;
    QTest::newRow("row 7, 8000") << 7 << 0x8000 << 32768 << 32768;
    QTest::newRow("row 24 is unsigned") << 24 << 65535 << 65535 << 65535;
}

void RequestFramesTest::parameterValues() {
    QFETCH(int, row);
    QFETCH(int, raw);
    QFETCH(int, value);
    QFETCH(int, written);
    QCOMPARE(ParameterValue(row, static_cast<uint16_t>(raw)), value);
    QCOMPARE(ParameterValueWritten(row, static_cast<uint16_t>(raw)), written);
    // The number written is one the row takes, and writes the same register again.
    QCOMPARE(ParameterRegisterValue(row, written), std::optional<uint16_t>(static_cast<uint16_t>(raw)));
}

QTEST_APPLESS_MAIN(RequestFramesTest)
#include "tst_request_frames.moc"
