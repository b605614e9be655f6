// Several simulated sensors on one line: each answers at its own address with its own registers and
// drift; where more than one would answer at once, nobody is heard.
#include "HexBytes.h"
#include "ReplyFaults.h"
#include "SensorLine.h"

#include <QTest>
#include <vector>

using namespace t7k5;
using namespace t7k5::sim;

namespace {

Bytes bytesOf(const QString& hex) {
    return t7k5::test::BytesOfHex(hex.toLatin1());
}

// The six body bytes go high byte first and WithCrc adds the two CRC bytes, so a request is 8
// bytes long. For function 3 the last field is the number of registers, for function 6 it is the
// value to write.
Bytes frameOf(uint8_t address, uint8_t function, uint16_t reg, uint16_t value) {
    return WithCrc({address, function, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

Bytes readOf(uint8_t address, uint16_t reg, uint16_t count = 1) {
    return frameOf(address, 3, reg, count);
}

// Row r is written at 0x0A06 + r, read at register 6 + r.
Bytes writeRow(uint8_t address, int row, uint16_t value) {
    // Row 7 is written at 0x0A0D, for example, and read back at register 13.
    return frameOf(address, 6, static_cast<uint16_t>(0x0A06 + row), value);
}

// A read reply is address, function, byte count, then the data, so the first register lies in
// bytes 3 and 4. The reply must not be empty: there is no length check here.
uint16_t valueOf(const Bytes& reply) {
    return static_cast<uint16_t>(reply[3] << 8 | reply[4]);
}

const Bytes kQuery = bytesOf("FA 25 02 00 00 01 99 FE");
const std::vector<int> kThree{1, 7, 42};

} // namespace

class TstSensorLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachAddressAnswersForItself() {
        SensorLine line(kThree, 1);
        QCOMPARE(line.size(), std::size_t{3});
        for (const int a : kThree) {
            const Bytes reply = line.handle(readOf(static_cast<uint8_t>(a), 0, 5));
            // Five registers make 3 header bytes, 10 data bytes and 2 CRC bytes.
            QCOMPARE(reply.size(), std::size_t{15});
            QCOMPARE(int(reply[0]), a);
            QVERIFY(HasValidCrc(reply));
        }
        QVERIFY(line.handle(readOf(5, 0, 5)).empty());
        QCOMPARE(line.classify(readOf(5, 0, 5)), Addressee::Other);
    }

    void eachSensorHasItsOwnRegisters() {
        SensorLine line(kThree, 1);
        // A successful write is answered with the request itself, so the same helper builds both
        // the request and the expected reply.
        QVERIFY(line.handle(writeRow(7, 7, 1234)) == writeRow(7, 7, 1234)); // the echo
        QCOMPARE(valueOf(line.handle(readOf(7, 13))), uint16_t{1234});
        QCOMPARE(valueOf(line.handle(readOf(1, 13))), uint16_t{0});
        QCOMPARE(valueOf(line.handle(readOf(42, 13))), uint16_t{0});
    }

    void aBroadcastWriteReachesEverySensor() {
        SensorLine line(kThree, 1);
        // Address 0 is the broadcast: the write is applied but nothing comes back, so the result
        // has to be read from each sensor in turn. Row 8 is register 14.
        QVERIFY(line.handle(writeRow(0, 8, 77)).empty());
        for (const int a : kThree)
            QCOMPARE(valueOf(line.handle(readOf(static_cast<uint8_t>(a), 14))), uint16_t{77});
    }

    void eachSensorDriftsOnItsOwn() {
        SensorLine line(kThree, 1);
        for (int step = 0; step < 20; ++step)
            line.drift();
        // One differing register between neighbouring sensors is enough, since two sensors may by
        // chance agree in some of them.
        bool differs = false;
        for (int k = 0; k < kMeasurementCount; ++k)
            differs = differs || line.sensor(0).reg(k) != line.sensor(1).reg(k) ||
                      line.sensor(1).reg(k) != line.sensor(2).reg(k);
        QVERIFY(differs);
        // The same seed gives the same line.
        SensorLine twin(kThree, 1);
        // The twin needs the same number of steps as the first line, because each step moves the
        // measurements on.
        for (int step = 0; step < 20; ++step)
            twin.drift();
        for (std::size_t i = 0; i < 3; ++i)
            for (int k = 0; k < kMeasurementCount; ++k)
                QCOMPARE(twin.sensor(i).reg(k), line.sensor(i).reg(k));
    }

    void aLoneSensorDriftsAsBefore() {
        // One address: the line is the sensor that served alone, drift and all.
        const std::vector<int> one{100};
        SensorLine line(one, 1);
        SimulatedSensor alone(100);
        // This seed must equal the one the line derives from its own seed 1 for its first sensor.
        // If that derivation changes, this expression has to change with it.
        Random random(1 ^ 0x9E3779B97F4A7C15ull);
        for (int step = 0; step < 30; ++step) {
            line.drift();
            alone.drift(random);
        }
        for (int k = 0; k < kMeasurementCount; ++k)
            QCOMPARE(line.sensor(0).reg(k), alone.reg(k));
    }

    // The address query is answered by a lone sensor only: several would answer at once and collide.
    void addressQuery_data() {
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<bool>("answered");
        QTest::newRow("one sensor") << QList<int>{42} << true;
        QTest::newRow("two sensors") << QList<int>{1, 7} << false;
        QTest::newRow("three sensors") << QList<int>{1, 7, 42} << false;
    }
    void addressQuery() {
        QFETCH(QList<int>, addresses);
        QFETCH(bool, answered);
        const std::vector<int> list(addresses.begin(), addresses.end());
        SensorLine line(list, 1);
        const Bytes reply = line.handle(kQuery);
        QCOMPARE(!reply.empty(), answered);
        // A crowded query is told apart from an ignored one by its class, since both give an empty
        // reply.
        QCOMPARE(line.classify(kQuery), answered ? Addressee::Sensor : Addressee::Crowded);
        if (answered)
            QVERIFY(reply == AddressQueryReply(42));
    }

    void twoSensorsOnOneAddressAreHeardNoMore() {
        SensorLine line(kThree, 1);
        // The echo still comes from address 7. Afterwards the sensors at index 1 and 2 both hold
        // 42, and address 7 is vacant.
        const Bytes change = frameOf(7, 6, 0x0B00, 42); // 7 -> 42, where a sensor already is
        QVERIFY(line.handle(change) == change);
        QCOMPARE(line.classify(readOf(42, 0, 5)), Addressee::Crowded);
        QVERIFY(line.handle(readOf(42, 0, 5)).empty());
        QVERIFY(line.handle(readOf(7, 0, 5)).empty());
        // A write to the shared address is taken by both, though nobody hears the echo.
        QVERIFY(line.handle(writeRow(42, 9, 5)).empty());
        // Row 9 is register 15. The sensors are read directly by index, in the order of kThree,
        // because the line gives no reply to check.
        QCOMPARE(line.sensor(1).reg(15), uint16_t{5});
        QCOMPARE(line.sensor(2).reg(15), uint16_t{5});
        QCOMPARE(int(line.sensor(1).address()), 42);
    }

    void theFaultsApplyToTheLineAndCountTheCollisions() {
        SensorLine line(kThree, 1);
        FaultSettings faults;
        // A rate of 1 refuses each request that would be answered, so the outcome does not depend
        // on the seed.
        faults.exceptionRate = 1;
        Responder responder(line, faults, 1);
        const Transmission refused = responder.respond(readOf(42, 0, 5));
        QCOMPARE(refused.bursts.size(), std::size_t{1});
        QVERIFY(refused.bursts.front() == ExceptionReply(42, 3, DeviceFailure));
        QVERIFY(responder.respond(kQuery).empty());
        // The query is counted as a collision and not as a request, which is why the requests stay
        // at the 1 from the refused read.
        QCOMPARE(responder.counts().collided, 1L);
        QCOMPARE(responder.counts().requests, 1L);
        QVERIFY(QString::fromStdString(SummaryText(responder.counts())).contains("collide"));
    }
};

QTEST_APPLESS_MAIN(TstSensorLine)
#include "tst_sensor_line.moc"
