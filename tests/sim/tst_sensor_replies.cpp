// What the simulated sensor answers to each request, byte for byte, and how its measurements wander.
#include "HexBytes.h"
#include "SimulatedSensor.h"

#include <QTest>

using namespace t7k5::sim;

namespace {

Bytes bytesOf(const QString& hex) {
    return t7k5::test::BytesOfHex(hex.toLatin1());
}

// The result has to match the notation of the expected strings exactly, upper-case pairs with
// single spaces, because the replies are compared as text. A failed comparison then prints
// readable bytes.
QString hexOf(const Bytes& bytes) {
    return t7k5::test::SpacedHex(t7k5::test::RawOf(bytes));
}

// The reply to a read of the whole map 0..30 as the factory leaves the sensor: the measurements at their
// usual values (23.00, 56.00, 850, 18.50, 32.10), the spares 0, then the parameters of rows 0..24.
const char* const kFactoryMapAt100 =
    "64 03 3E 08 FC 15 E0 03 52 07 3A 0C 8A 00 00 00 00 27 10 00 00 00 00 13 88 00 00 13 88 00 00 00 00 00 "
    "0A "
    "00 00 09 C4 00 64 00 00 00 00 09 C4 00 00 00 64 09 C4 00 64 00 00 00 00 09 C4 FF D8 00 50 EB 60";

} // namespace

class TstSensorReplies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a conversation with a fresh sensor: "request > reply" steps; nothing after '>' means
    // that no reply is due.
    void conversation_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<QStringList>("steps");

        // The reply is address, function, byte count, data and CRC. 08 FC is 2300, which is 23.00
        // in hundredths of a degree.
        QTest::newRow("measurements 0..4: byte count 10")
            << 100 << QStringList{"64 03 00 00 00 05 8C 3C > 64 03 0A 08 FC 15 E0 03 52 07 3A 0C 8A 45 21"};
        // The illuminance carries no decimals: 03 52 is 850 itself.
        QTest::newRow("one measurement, the illuminance")
            << 100 << QStringList{"64 03 00 02 00 01 2C 3F > 64 03 02 03 52 75 41"};
        QTest::newRow("measurements with the spares 5 and 6")
            << 100
            << QStringList{
                   "64 03 00 00 00 07 0D FD > 64 03 0E 08 FC 15 E0 03 52 07 3A 0C 8A 00 00 00 00 41 05"};
        // The parameters start at register 6, and 0x19 is 25 registers, so the byte count is 50,
        // or 0x32.
        QTest::newRow("all 25 parameters")
            << 100
            << QStringList{
                   "64 03 00 06 00 19 6D F4 > 64 03 32 00 00 27 10 00 00 00 00 13 88 00 00 13 88 00 00 00 "
                   "00 00 0A 00 00 09 C4 00 64 00 00 00 00 09 C4 00 00 00 64 09 C4 00 64 00 00 00 00 09 "
                   "C4 FF D8 00 50 34 0B"};
        // 0x1F asks for 31 registers, the largest read this map allows from register 0, and gives
        // the byte count 0x3E, or 62.
        QTest::newRow("the whole map 0..30")
            << 100 << QStringList{QStringLiteral("64 03 00 00 00 1F 0D F7 > ") + kFactoryMapAt100};
        // Row 23 is register 6 + 23 = 29, or 0x1D. FF D8 is 65496, and 65496 - 65536 = -40.
        QTest::newRow("row 23 is -40 in two's complement")
            << 100 << QStringList{"64 03 00 1D 00 01 1D F9 > 64 03 02 FF D8 B5 E6"};
        QTest::newRow("the last register, row 24")
            << 100 << QStringList{"64 03 00 1E 00 01 ED F9 > 64 03 02 00 50 F4 70"};

        // The second step reads the value back, so an echo without a stored value would not pass.
        // 0x0A0D is 7 above 0x0A06 and therefore shows up at register 6 + 7 = 0x0D.
        QTest::newRow("write row 7, echo, read back")
            << 100
            << QStringList{"64 06 0A 0D FF E7 13 9E > 64 06 0A 0D FF E7 13 9E",
                           "64 03 00 0D 00 01 1C 3C > 64 03 02 FF E7 F5 F6"};
        // This is the upper end of the write range: 0x0A1E - 0x0A06 = 24, read back at register
        // 30.
        QTest::newRow("write row 24 through 0x0A1E")
            << 100
            << QStringList{"64 06 0A 1E 12 34 EE 96 > 64 06 0A 1E 12 34 EE 96",
                           "64 03 00 1E 00 01 ED F9 > 64 03 02 12 34 F9 3B"};
        QTest::newRow("write row 0 through 0x0A06")
            << 100
            << QStringList{"64 06 0A 06 00 07 22 24 > 64 06 0A 06 00 07 22 24",
                           "64 03 00 06 00 01 6D FE > 64 03 02 00 07 B5 8E"};

        // The steps depend on their order. The echo still carries 64, the old address is silent
        // right after it, and both the read and the address query then give 05.
        QTest::newRow("address change: echo from the old address, then only the new one answers")
            << 100
            << QStringList{"64 06 0B 00 00 05 42 18 > 64 06 0B 00 00 05 42 18", "64 03 00 00 00 01 8D FF >",
                           "05 03 00 00 00 01 85 8E > 05 03 02 08 FC 4E 05",
                           "FA 25 02 00 00 01 99 FE > FA 25 02 05 00 55 88"};
        QTest::newRow("address change to 247, the highest")
            << 100
            << QStringList{"64 06 0B 00 00 F7 C3 9D > 64 06 0B 00 00 F7 C3 9D",
                           "F7 03 00 00 00 01 90 9C > F7 03 02 08 FC 77 D0"};
        // The query goes to 0xFA whatever the sensor's own address is, and the fourth byte of the
        // reply holds that address, here 0x64 = 100.
        QTest::newRow("address query at 100")
            << 100 << QStringList{"FA 25 02 00 00 01 99 FE > FA 25 02 64 00 7C 18"};
        QTest::newRow("address query at 1")
            << 1 << QStringList{"FA 25 02 00 00 01 99 FE > FA 25 02 01 00 57 48"};
        // The query is matched as a whole: with a last field of 2 instead of 1 the frame gets no
        // reply, not even an exception.
        QTest::newRow("another frame to 0xFA is not the query")
            << 100 << QStringList{"FA 25 02 00 00 02 D9 FF >"};

        // An exception reply is the address, the function with its top bit set (04 becomes 84),
        // the code and the CRC, five bytes in all.
        QTest::newRow("exception 01: function 4")
            << 100 << QStringList{"64 04 00 00 00 01 38 3F > 64 84 01 92 DF"};
        QTest::newRow("exception 01: function 16")
            << 100 << QStringList{"64 10 00 00 00 01 08 3C > 64 90 01 9D DF"};
        // Function 0x25 is understood only in the query to 0xFA. Sent to the sensor's own address
        // it is refused like an unknown function.
        QTest::newRow("exception 01: function 0x25 to the own address")
            << 100 << QStringList{"64 25 02 00 00 01 85 80 > 64 A5 01 8A 8F"};
        // The start register 30 exists, but two registers reach 31. The whole range has to fit,
        // and no shortened reply is given.
        QTest::newRow("exception 02: read 30..31")
            << 100 << QStringList{"64 03 00 1E 00 02 AD F8 > 64 83 02 D0 EE"};
        QTest::newRow("exception 02: read 31")
            << 100 << QStringList{"64 03 00 1F 00 01 BC 39 > 64 83 02 D0 EE"};
        // The write registers form a range of their own, and reading a parameter goes through
        // registers 6 to 30 only.
        QTest::newRow("exception 02: read a write register")
            << 100 << QStringList{"64 03 0A 06 00 01 6E 26 > 64 83 02 D0 EE"};
        QTest::newRow("exception 03: read 0 registers")
            << 100 << QStringList{"64 03 00 00 00 00 4C 3F > 64 83 03 11 2E"};
        // 126 registers from 0 also run past the end of the map, yet the code is 03 and not 02.
        // The count is therefore judged before the range, and that order must stay.
        QTest::newRow("exception 03: read 126 registers")
            << 100 << QStringList{"64 03 00 00 00 7E CC 1F > 64 83 03 11 2E"};
        // The second step shows that the refused write left register 13 at 0.
        QTest::newRow("exception 02: write a read register")
            << 100
            << QStringList{"64 06 00 0D 00 01 D0 3C > 64 86 02 D3 BE",
                           "64 03 00 0D 00 01 1C 3C > 64 03 02 00 00 F4 4C"};
        // One below the first write register, 0x0A06.
        QTest::newRow("exception 02: write 0x0A05")
            << 100 << QStringList{"64 06 0A 05 00 01 52 26 > 64 86 02 D3 BE"};
        // One above the last write register, 0x0A1E.
        QTest::newRow("exception 02: write 0x0A1F")
            << 100 << QStringList{"64 06 0A 1F 00 01 73 E1 > 64 86 02 D3 BE"};
        QTest::newRow("exception 02: write 0x0B01")
            << 100 << QStringList{"64 06 0B 01 00 01 12 1B > 64 86 02 D3 BE"};
        // Address 0 is the broadcast address, so a sensor cannot take it. The read afterwards
        // shows that it still answers at 100.
        QTest::newRow("exception 03: address 0, the address stays")
            << 100
            << QStringList{"64 06 0B 00 00 00 82 1B > 64 86 03 12 7E",
                           "64 03 00 02 00 01 2C 3F > 64 03 02 03 52 75 41"};
        // One above the highest address, 0xF7 = 247. The register is valid and only the value is
        // refused, hence 03 and not 02.
        QTest::newRow("exception 03: address 248")
            << 100 << QStringList{"64 06 0B 00 00 F8 83 99 > 64 86 03 12 7E"};
        QTest::newRow("exception 03: address 256")
            << 100 << QStringList{"64 06 0B 00 01 00 83 8B > 64 86 03 12 7E"};

        QTest::newRow("wrong CRC: ignored") << 100 << QStringList{"64 03 00 00 00 05 8C 3D >"};
        // Silence alone would not show that the write was skipped, so the register is read
        // afterwards and must still be 0.
        QTest::newRow("wrong CRC: a write is not applied")
            << 100
            << QStringList{"64 06 0A 0D 00 01 D3 00 >", "64 03 00 0D 00 01 1C 3C > 64 03 02 00 00 F4 4C"};
        QTest::newRow("another address: ignored") << 100 << QStringList{"65 03 00 00 00 05 8D ED >"};
        // The frame is for 0x65 = 101. The sensor at 100 must neither answer nor store the value.
        QTest::newRow("another address: a write is not applied")
            << 100
            << QStringList{"65 06 0A 0D 00 01 D2 35 >", "64 03 00 0D 00 01 1C 3C > 64 03 02 00 00 F4 4C"};
        // The missing reply is the rule for address 0, and only the later read tells an applied
        // write from an ignored one.
        QTest::newRow("broadcast write: applied, no reply")
            << 100
            << QStringList{"00 06 0A 0D 00 07 5B C2 >", "64 03 00 0D 00 01 1C 3C > 64 03 02 00 07 B5 8E"};
        QTest::newRow("broadcast read: no reply") << 100 << QStringList{"00 03 00 00 00 05 84 18 >"};
        // The sensor leaves 100 without an echo, and the read at address 9 is the only sign of the
        // change.
        QTest::newRow("broadcast address change: applied, no reply")
            << 100
            << QStringList{"00 06 0B 00 00 09 4A 39 >", "09 03 00 00 00 01 85 42 > 09 03 02 08 FC 5E 04"};
        // Sent to address 100, these two writes would bring exception 03 (address 0) and 02 (a
        // read register). As broadcasts they are refused in silence, and the last step shows the
        // sensor still at 100.
        QTest::newRow("broadcast faults: no exception replies")
            << 100
            << QStringList{"00 06 0B 00 00 00 8A 3F >", "00 06 00 0D 00 01 D8 18 >",
                           "64 03 00 02 00 01 2C 3F > 64 03 02 03 52 75 41"};
    }
    void conversation() {
        QFETCH(int, address);
        QFETCH(QStringList, steps);
        // One sensor serves all steps of a row, so a write or an address change carries over to
        // the next step. Each row starts with a new one.
        SimulatedSensor sensor(static_cast<uint8_t>(address));
        for (const QString& step : steps) {
            const QStringList parts = step.split('>');
            // split keeps empty parts, so a step that ends in '>' still gives two parts, the
            // second of them empty.
            QCOMPARE(parts.size(), 2);
            const Bytes request = bytesOf(parts[0]);
            // This checks the table itself: a mistyped request of another length would be ignored,
            // and a row that expects silence would pass for the wrong reason.
            QCOMPARE(request.size(), std::size_t{8});
            // An empty reply becomes an empty string, which equals the trimmed right side of a
            // step without a reply.
            QCOMPARE(hexOf(sensor.handle(request)), parts[1].trimmed());
        }
    }

    void frameOfAnotherLengthIsIgnored_data() {
        QTest::addColumn<QString>("frame");
        QTest::newRow("empty") << "";
        QTest::newRow("7 bytes with a good CRC of their own") << "64 03 00 00 00 55 8C"; // CRC over 5 bytes
        // The first 8 bytes are a valid request. The sensor must not answer it from the front of a
        // longer frame, since cutting the stream into frames is the assembler's work.
        QTest::newRow("9 bytes") << "64 03 00 00 00 05 8C 3C 00";
    }
    void frameOfAnotherLengthIsIgnored() {
        QFETCH(QString, frame);
        SimulatedSensor sensor;
        const Bytes bytes = bytesOf(frame);
        QCOMPARE(sensor.classify(bytes), Addressee::Garbled);
        QVERIFY(sensor.handle(bytes).empty());
    }

    void classifiesWhomAFrameConcerns() {
        SimulatedSensor sensor(100);
        QCOMPARE(sensor.classify(bytesOf("64 03 00 00 00 05 8C 3C")), Addressee::Sensor);
        // The query counts as the sensor's own although its first byte is 0xFA and not 100.
        QCOMPARE(sensor.classify(bytesOf("FA 25 02 00 00 01 99 FE")), Addressee::Sensor);
        QCOMPARE(sensor.classify(bytesOf("65 03 00 00 00 05 8D ED")), Addressee::Other);
        QCOMPARE(sensor.classify(bytesOf("00 06 0A 0D 00 07 5B C2")), Addressee::Broadcast);
        QCOMPARE(sensor.classify(bytesOf("64 03 00 00 00 05 8C 3D")), Addressee::Garbled);
        // The CRC is judged before the address, so a damaged query is garbled and not a frame for
        // someone else.
        QCOMPARE(sensor.classify(bytesOf("FA 25 02 00 00 01 99 FF")), Addressee::Garbled);
    }

    void exceptionReplyCarriesItsCrc() {
        QCOMPARE(hexOf(ExceptionReply(0x64, 0x03, DeviceFailure)), QString("64 83 04 50 EC"));
        // The two trailing zeros hold the place of the CRC. RefreshCrc overwrites the last two
        // bytes and does not append, so the frame must already have its full length.
        Bytes reply = bytesOf("65 03 02 03 52 00 00");
        RefreshCrc(reply);
        QCOMPARE(hexOf(reply), QString("65 03 02 03 52 48 81"));
    }

    void measurementsDriftWithinPlausibleBands() {
        SimulatedSensor sensor;
        Random random(7);
        bool moved[kMeasurementCount] = {};
        // The five values must match kMeasurementCount. If that grew, the remaining entries would
        // be 0 without a compiler error, and the check for movement would compare with a wrong
        // start.
        const uint16_t first[kMeasurementCount] = {sensor.reg(0), sensor.reg(1), sensor.reg(2), sensor.reg(3),
                                                   sensor.reg(4)};
        // The bands are checked after each step and not just at the end, so a short excursion is
        // caught too.
        for (int step = 0; step < 20000; ++step) {
            sensor.drift(random);
            const int airTemperature = sensor.reg(0);
            const int humidity = sensor.reg(1);
            const int illuminance = sensor.reg(2);
            const int soilTemperature = sensor.reg(3);
            // The cast reads the register as signed, so a value below zero would be reported as
            // negative. Without it, -1 would show as 65535.
            const int soilMoisture = static_cast<int16_t>(sensor.reg(4));
            // Temperatures, humidity and moisture are in hundredths, so this band is 15.00 to
            // 32.00 degrees. The illuminance below is in whole units.
            QVERIFY2(airTemperature >= 1500 && airTemperature <= 3200,
                     qPrintable(QString::number(airTemperature)));
            QVERIFY2(humidity >= 3500 && humidity <= 8000, qPrintable(QString::number(humidity)));
            QVERIFY2(illuminance >= 400 && illuminance <= 1400, qPrintable(QString::number(illuminance)));
            QVERIFY2(soilTemperature >= 1000 && soilTemperature <= 2600,
                     qPrintable(QString::number(soilTemperature)));
            QVERIFY2(soilMoisture >= 1500 && soilMoisture <= 5000, qPrintable(QString::number(soilMoisture)));
            // The flags only ever turn true, so a register that returns to its first value by the
            // last step still counts as moved.
            for (int k = 0; k < kMeasurementCount; ++k)
                moved[k] = moved[k] || sensor.reg(k) != first[k];
        }
        for (int k = 0; k < kMeasurementCount; ++k)
            QVERIFY2(moved[k], qPrintable(QStringLiteral("register %1 never moved").arg(k)));
        // The drift stays near the usual values: after many steps the air is still about 23 degrees.
        QVERIFY(std::abs(sensor.reg(0) - 2300) < 300);
    }

    void driftLeavesParametersAndSparesAlone() {
        SimulatedSensor sensor;
        Random random(3);
        for (int step = 0; step < 500; ++step)
            sensor.drift(random);
        QCOMPARE(sensor.reg(5), uint16_t{0});
        QCOMPARE(sensor.reg(6), uint16_t{0});
        // Registers 29 and 30 are rows 23 and 24 with the factory values -40 and 80. Together with
        // registers 5 and 6 they check both ends of the range that the drift must not touch.
        QCOMPARE(sensor.reg(29), uint16_t{0xFFD8});
        QCOMPARE(sensor.reg(30), uint16_t{80});
    }

    void sameSeedSameDrift() {
        SimulatedSensor a;
        SimulatedSensor b;
        SimulatedSensor c;
        // Each sensor gets a generator of its own. With a shared one, a and b would draw different
        // numbers and could not stay equal.
        Random ra(42);
        Random rb(42);
        Random rc(43);
        bool differs = false;
        for (int step = 0; step < 100; ++step) {
            a.drift(ra);
            b.drift(rb);
            c.drift(rc);
            for (int k = 0; k < kMeasurementCount; ++k) {
                QCOMPARE(a.reg(k), b.reg(k));
                // The other seed has to give a different value just once in 100 steps, as single
                // values may coincide.
                differs = differs || a.reg(k) != c.reg(k);
            }
        }
        QVERIFY(differs);
    }

    void readReplyFollowsTheDrift() {
        SimulatedSensor sensor;
        Random random(11);
        for (int step = 0; step < 50; ++step)
            sensor.drift(random);
        const Bytes reply = sensor.handle(bytesOf("64 03 00 00 00 05 8C 3C"));
        QCOMPARE(reply.size(), std::size_t{15});
        // Register k lies in bytes 3 + 2k and 4 + 2k, high byte first. The last one, k = 4, ends
        // at byte 12, just before the CRC in bytes 13 and 14.
        for (int k = 0; k < kMeasurementCount; ++k)
            QCOMPARE(reply[3 + 2 * k] * 256 + reply[4 + 2 * k], int{sensor.reg(k)});
    }
};

QTEST_APPLESS_MAIN(TstSensorReplies)
#include "tst_sensor_replies.moc"
