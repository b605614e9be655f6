// The line side of the simulated sensor: how requests are taken off the line, what the fault switches do
// to the replies, and when the bytes of a reply are due.
#include "Crc16.h"
#include "FrameAssembler.h"
#include "HexBytes.h"
#include "LinePacing.h"
#include "ReplyFaults.h"
#include "SimulatedSensor.h"

#include <QTest>

using namespace t7k5;
using namespace t7k5::sim;

namespace {

Bytes bytesOf(const QString& hex) {
    return t7k5::test::BytesOfHex(hex.toLatin1());
}

// Only the bytes and their order are kept. The delay and the gaps are lost, so tests of the timing
// look at the Transmission itself. Without bursts the result is empty.
Bytes joined(const Transmission& t) {
    Bytes all;
    for (const Bytes& burst : t.bursts)
        all.insert(all.end(), burst.begin(), burst.end());
    return all;
}

QList<int> burstSizes(const std::vector<Bytes>& bursts) {
    QList<int> sizes;
    for (const Bytes& b : bursts)
        sizes << static_cast<int>(b.size());
    return sizes;
}

const Bytes kReadMeasurements = bytesOf("64 03 00 00 00 05 8C 3C");
// This stores FF E7 at 0x0A0D, which is register 13 of the read map, the one kReadRow7 asks for.
const Bytes kWriteRow7 = bytesOf("64 06 0A 0D FF E7 13 9E");
const Bytes kReadRow7 = bytesOf("64 03 00 0D 00 01 1C 3C");
const Bytes kQuery = bytesOf("FA 25 02 00 00 01 99 FE");

// A request with a correct CRC.
Bytes frameOf(uint8_t address, uint8_t function, uint16_t reg, uint16_t value) {
    // The casts split each 16-bit field into high and low byte, and the braces would reject the
    // narrowing without them. WithCrc makes the 6 bytes an 8-byte request.
    return WithCrc({address, function, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
}

} // namespace

class TstSimLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- taking requests off the line ---

    void assemblesFramesFromPieces_data() {
        QTest::addColumn<QStringList>("pieces"); // "at-microseconds:hex"
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("discarded");
        const QString f = "64 03 00 00 00 05 8C 3C";
        QTest::newRow("one frame at once") << QStringList{"0:" + f} << QStringList{f} << 0;
        // The whole frame takes 7000 us, longer than the silence of 5000 us. Only the pause
        // between two pieces counts, and here it is 1000 us.
        QTest::newRow("byte by byte, 1 ms apart") << QStringList{"0:64",    "1000:03", "2000:00", "3000:00",
                                                                 "4000:00", "5000:05", "6000:8C", "7000:3C"}
                                                  << QStringList{f} << 0;
        QTest::newRow("two frames at once") << QStringList{"0:" + f + f} << QStringList{f, f} << 0;
        // The three bytes of the second frame stay pending. They count as discarded only once a
        // silence or a reset drops them.
        QTest::newRow("a frame and the start of the next")
            << QStringList{"0:" + f + " 64 03 00"} << QStringList{f} << 0;
        // The stray bytes are dropped when the next piece arrives 6000 us later. Without the
        // silence they would be taken as the start of the frame and shift it by three bytes.
        QTest::newRow("stray bytes, silence, a frame")
            << QStringList{"0:00 FF 12", "6000:" + f} << QStringList{f} << 3;
        QTest::newRow("broken-off request, silence, a frame")
            << QStringList{"0:64 03 00 00 00", "20000:" + f} << QStringList{f} << 5;
        // The comparison is strict: 5000 us is still within the frame, and only more than that
        // breaks it.
        QTest::newRow("a pause of exactly the silence does not break a frame")
            << QStringList{"0:64 03 00 00", "5000:00 05 8C 3C"} << QStringList{f} << 0;
        // One microsecond more drops the first four bytes. The other four then start a new frame
        // and stay pending, so the count is 4 and not 8.
        QTest::newRow("a longer pause does")
            << QStringList{"0:64 03 00 00", "5001:00 05 8C 3C"} << QStringList{} << 4;
        // After a complete frame nothing is pending, so the long pause finds nothing to discard.
        QTest::newRow("silence between whole frames changes nothing")
            << QStringList{"0:" + f, "100000:" + f} << QStringList{f, f} << 0;
    }
    void assemblesFramesFromPieces() {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, frames);
        QFETCH(int, discarded);
        // The silence is in microseconds, like the times in front of the colons. One assembler
        // takes all pieces of a row, so bytes left from one piece wait for the next.
        FrameAssembler assembler(5000);
        QStringList got;
        for (const QString& piece : pieces) {
            const auto colon = piece.indexOf(':');
            const Bytes bytes = bytesOf(piece.mid(colon + 1));
            // A single feed may complete no frame, one or several, so each of them is collected in
            // the order it came.
            for (const RequestFrame& frame : assembler.feed(bytes, piece.left(colon).toLongLong()))
                got << QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(frame.data()), 8).toHex(' ').toUpper());
        }
        QCOMPARE(got, frames);
        QCOMPARE(assembler.discarded(), std::size_t(discarded));
    }

    void resetForgetsAPartialFrame() {
        FrameAssembler assembler(5000);
        QVERIFY(assembler.feed(bytesOf("64 03 00"), 0).empty());
        QCOMPARE(assembler.pending(), std::size_t{3});
        assembler.reset();
        QCOMPARE(assembler.pending(), std::size_t{0});
        // Bytes forgotten by a reset count as discarded, just like those dropped after a silence.
        QCOMPARE(assembler.discarded(), std::size_t{3});
        // Only 1 us has passed, so the silence rule does not help here. Had the three bytes
        // stayed, the frame would be made of them and the first five bytes of this request.
        QCOMPARE(assembler.feed(kReadMeasurements, 1).size(), std::size_t{1});
    }

    // --- fault switches ---

    void withoutFaultsTheReplyGoesOutWhole() {
        SimulatedSensor sensor;
        Responder responder(sensor, FaultSettings{}, 1);
        const Transmission t = responder.respond(kReadMeasurements);
        QCOMPARE(t.bursts.size(), std::size_t{1});
        QCOMPARE(t.delayMs, 0);
        // A second sensor with the same defaults supplies the expected reply, so the test does not
        // repeat the bytes of the factory registers.
        SimulatedSensor fresh;
        QVERIFY(joined(t) == fresh.handle(kReadMeasurements));
        QCOMPARE(responder.counts().requests, 1L);
        QCOMPARE(responder.counts().replies, 1L);
    }

    void ignoredFramesAreCounted() {
        SimulatedSensor sensor;
        Responder responder(sensor, FaultSettings{}, 1);
        // Wrong CRC, another address and a broadcast: each frame falls under exactly one of the
        // three counts checked below, and together they make up the 3 frames.
        QVERIFY(responder.respond(bytesOf("64 03 00 00 00 05 8C 3D")).empty());
        QVERIFY(responder.respond(bytesOf("65 03 00 00 00 05 8D ED")).empty());
        QVERIFY(responder.respond(bytesOf("00 06 0A 0D 00 07 5B C2")).empty());
        const LineCounts& c = responder.counts();
        QCOMPARE(c.frames, 3L);
        QCOMPARE(c.garbled, 1L);
        QCOMPARE(c.foreignTo, 1L);
        QCOMPARE(c.broadcasts, 1L);
        // Only frames that are due an answer count as requests, so the broadcast is not among them
        // although it was applied.
        QCOMPARE(c.requests, 0L);
        QCOMPARE(c.replies, 0L);
        QCOMPARE(sensor.reg(13), uint16_t{7}); // the broadcast write was applied
    }

    void droppedReplyStillAppliesTheWrite() {
        SimulatedSensor sensor;
        FaultSettings faults;
        // A rate of 1 loses each reply, whatever the seed. The sensor handles the request first
        // and only its answer is lost, as when a line fails on the way back.
        faults.dropRate = 1;
        Responder responder(sensor, faults, 1);
        QVERIFY(responder.respond(kWriteRow7).empty());
        QVERIFY(responder.respond(kReadRow7).empty());
        // The register is read from the sensor directly, because the read request over the line
        // was dropped as well. That read is the second of the 2 drops.
        QCOMPARE(sensor.reg(13), uint16_t{0xFFE7});
        QCOMPARE(responder.counts().dropped, 2L);
        QCOMPARE(responder.counts().replies, 0L);
    }

    void refusedRequestAnswersException04AndAppliesNothing_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("read") << QByteArray("64 03 00 00 00 05 8C 3C") << QByteArray("64 83 04 50 EC");
        QTest::newRow("write") << QByteArray("64 06 0A 0D FF E7 13 9E") << QByteArray("64 86 04 53 BC");
        QTest::newRow("address change")
            << QByteArray("64 06 0B 00 00 05 42 18") << QByteArray("64 86 04 53 BC");
        // The exception keeps the first byte of the request, so it comes from FA and not from 64,
        // with 0x25 | 0x80 = 0xA5 as its function.
        QTest::newRow("address query")
            << QByteArray("FA 25 02 00 00 01 99 FE") << QByteArray("FA A5 04 2B 62");
    }
    void refusedRequestAnswersException04AndAppliesNothing() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        SimulatedSensor sensor;
        FaultSettings faults;
        // Here the sensor must not see the request at all, unlike with a dropped reply. Handling
        // it first and replacing the answer would leave the write or the new address in place.
        faults.exceptionRate = 1;
        Responder responder(sensor, faults, 1);
        QVERIFY(joined(responder.respond(bytesOf(request))) == bytesOf(reply));
        QCOMPARE(responder.counts().exceptions, 1L);
        // These two checks run for each row. Register 13 would show the write and the address
        // would show the change, while the read and the query alter neither.
        QCOMPARE(sensor.reg(13), uint16_t{0});
        QCOMPARE(sensor.address(), uint8_t{100});
    }

    void foreignReplyComesFromTheNextAddressWithAGoodCrc() {
        SimulatedSensor sensor;
        FaultSettings faults;
        faults.foreignRate = 1;
        Responder responder(sensor, faults, 1);
        const Bytes reply = joined(responder.respond(kReadMeasurements));
        SimulatedSensor fresh;
        const Bytes honest = fresh.handle(kReadMeasurements);
        // The sizes must agree before std::equal runs, since it is given only the start of the
        // honest reply and would otherwise read past its end.
        QCOMPARE(reply.size(), honest.size());
        QCOMPARE(reply[0], uint8_t{101});
        // Byte 0 and the two CRC bytes are left out: the address differs on purpose, and the CRC
        // is computed anew over the changed address.
        QVERIFY(std::equal(reply.begin() + 1, reply.end() - 2, honest.begin() + 1));
        QVERIFY(HasValidCrc(reply));
        QCOMPARE(responder.counts().foreign, 1L);
    }

    void foreignAddress() {
        QCOMPARE(ForeignAddress(100), uint8_t{101});
        QCOMPARE(ForeignAddress(1), uint8_t{2});
        // 247 is the highest sensor address, so the next one wraps round to 1 and not to 248.
        QCOMPARE(ForeignAddress(247), uint8_t{1});
        // 0xFA lies outside 1 to 247, and the answer to a query simply gets the next number.
        QCOMPARE(ForeignAddress(0xFA), uint8_t{0xFB});
    }

    void corruptedReplyDiffersInExactlyOneByteAndFailsItsCrc() {
        SimulatedSensor sensor;
        FaultSettings faults;
        faults.corruptRate = 1;
        // One responder runs through all rounds, so its random state moves on. A new one per round
        // would repeat the same damage 300 times.
        Responder responder(sensor, faults, 5);
        for (int i = 0; i < 300; ++i) {
            SimulatedSensor twin; // same address and registers: the honest reply
            const Bytes honest = twin.handle(kReadMeasurements);
            const Bytes reply = joined(responder.respond(kReadMeasurements));
            QCOMPARE(reply.size(), honest.size());
            int differing = 0;
            for (std::size_t k = 0; k < reply.size(); ++k)
                differing += reply[k] != honest[k] ? 1 : 0;
            // A CRC-16 detects any error confined to a single byte, so one changed byte is enough
            // to make the check fail, even if that byte belongs to the CRC itself.
            QCOMPARE(differing, 1);
            QVERIFY(!HasValidCrc(reply));
        }
        QCOMPARE(responder.counts().corrupted, 300L);
    }

    void ratesAreChancesPerReplyFromTheSeed() {
        FaultSettings faults;
        faults.dropRate = 0.5;
        // Each call builds a new sensor and responder, so the seed is the only thing in which two
        // patterns can differ. The string has one character per request, 'R' for a reply and '-'
        // for a dropped one.
        auto pattern = [&](uint64_t seed) {
            SimulatedSensor sensor;
            Responder responder(sensor, faults, seed);
            QString answered;
            for (int i = 0; i < 1000; ++i)
                answered += responder.respond(kReadMeasurements).empty() ? '-' : 'R';
            return answered;
        };
        const QString first = pattern(9);
        QCOMPARE(pattern(9), first);
        QVERIFY(pattern(10) != first);
        const auto replies = first.count('R');
        // About 500 of 1000 replies are expected, with a standard deviation near 16, so the limits
        // lie more than six deviations away. The seed is fixed, so the result is the same in each
        // run.
        QVERIFY2(replies > 400 && replies < 600, qPrintable(QString::number(replies)));
    }

    void lateAndSplitShapeTheTransmission() {
        SimulatedSensor sensor;
        FaultSettings faults;
        faults.lateMs = 250;
        faults.splitBursts = 3;
        faults.splitGapMs = 20;
        Responder responder(sensor, faults, 1);
        const Transmission t = responder.respond(kReadMeasurements);
        QCOMPARE(t.delayMs, 250);
        QCOMPARE(t.gapMs, 20);
        // The 15 bytes fall into three equal bursts. Being late and split changes when the bytes
        // go out but not the bytes, as the comparison with a fresh sensor shows.
        QCOMPARE(burstSizes(t.bursts), (QList<int>{5, 5, 5}));
        SimulatedSensor fresh;
        QVERIFY(joined(t) == fresh.handle(kReadMeasurements));
        QCOMPARE(responder.counts().late, 1L);
        // The count is per reply and not per burst or gap.
        QCOMPARE(responder.counts().split, 1L);
    }

    void splitIntoBursts_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("15 in 3") << 15 << 3 << QList<int>{5, 5, 5};
        // 7 / 3 is 2 with a remainder of 1, and the extra byte goes to the first burst.
        QTest::newRow("7 in 3") << 7 << 3 << QList<int>{3, 2, 2};
        // There are never more bursts than bytes. Eight bursts from five bytes would leave three
        // of them empty.
        QTest::newRow("5 in 8: one byte each") << 5 << 8 << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("8 in 1") << 8 << 1 << QList<int>{8};
        // A count of 0 does not divide by zero but leaves the reply in one piece.
        QTest::newRow("8 in 0: whole") << 8 << 0 << QList<int>{8};
        // No bytes give no bursts at all, not one empty burst.
        QTest::newRow("nothing") << 0 << 3 << QList<int>{};
    }
    void splitIntoBursts() {
        QFETCH(int, length);
        QFETCH(int, n);
        QFETCH(QList<int>, sizes);
        Bytes bytes;
        // The bytes are numbered, so the comparison at the end also notices bursts in the wrong
        // order, which the sizes alone would not show.
        for (int i = 0; i < length; ++i)
            bytes.push_back(static_cast<uint8_t>(i));
        const auto bursts = SplitIntoBursts(bytes, n);
        QCOMPARE(burstSizes(bursts), sizes);
        Bytes back;
        for (const Bytes& b : bursts)
            back.insert(back.end(), b.begin(), b.end());
        QVERIFY(back == bytes);
    }

    void summaryNamesEveryCount() {
        // The counts are set by hand and need not add up. They are chosen so that a mix-up of two
        // of them shows in the text.
        LineCounts c;
        c.requests = 12;
        c.replies = 9;
        c.corrupted = 2;
        c.dropped = 3;
        c.vanished = 1;
        c.garbled = 4;
        c.foreignTo = 5;
        const QString text = QString::fromStdString(SummaryText(c));
        QVERIFY(text.startsWith("t7k5-sim: requests 12, replies 9, corrupted 2, dropped 3"));
        QVERIFY(text.contains("vanished 1"));
        // The ignored frames are a sum, 4 + 5 = 9, followed by its two parts.
        QVERIFY(text.contains("ignored 9 (bad CRC 4, other address 5)"));
        QVERIFY(!text.contains('\n'));
    }

    // --- pacing ---

    void timingForBaud_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<qint64>("byteUs");
        QTest::addColumn<qint64>("turnaroundUs");
        QTest::addColumn<qint64>("silenceUs");
        // A byte takes ten bit times: 10,000,000 / 9600 = 1041.67, cut to 1041. The turnaround is
        // 3.5 bytes, 35,000,000 / 9600 = 3645.8, cut to 3645. It comes from the unrounded time, as
        // 3.5 * 1041 would give 3643. The silence would be the same but is raised to its floor of
        // 5000.
        QTest::newRow("9600") << 9600 << true << qint64{1041} << qint64{3645} << qint64{5000};
        // At this rate 3.5 bytes take 7291 us, which is above both floors, so turnaround and
        // silence are equal.
        QTest::newRow("4800") << 4800 << true << qint64{2083} << qint64{7291} << qint64{7291};
        // 3.5 bytes would be 1822 us here, so both floors apply: 3000 for the turnaround and 5000
        // for the silence.
        QTest::newRow("19200: the turnaround's floor")
            << 19200 << true << qint64{520} << qint64{3000} << qint64{5000};
        QTest::newRow("not paced") << 9600 << false << qint64{0} << qint64{0} << qint64{5000};
        // 35,000,000 / 300 = 116666. Pacing concerns only what is sent. Requests still arrive at
        // the line's speed, and a shorter silence would break them apart.
        QTest::newRow("300, not paced: the silence still follows the rate")
            << 300 << false << qint64{0} << qint64{0} << qint64{116666};
    }
    void timingForBaud() {
        QFETCH(int, baud);
        QFETCH(bool, paced);
        const LineTiming t = TimingForBaud(baud, paced);
        // QTEST compares with the column of that name and needs the same type on both sides, hence
        // the conversion to qint64.
        QTEST(qint64{t.byteUs}, "byteUs");
        QTEST(qint64{t.turnaroundUs}, "turnaroundUs");
        QTEST(qint64{t.silenceUs}, "silenceUs");
    }

    void pacedReplyGoesOutOneByteTimeAfterTheOther() {
        Transmission t;
        t.bursts = {bytesOf("64 03 0A 08 FC 15 E0 03 52 07 3A 0C 8A 45 21")};
        const LineTiming timing = TimingForBaud(9600, true);
        const auto bytes = ScheduleReply(t, timing, 1000);
        QCOMPARE(bytes.size(), std::size_t{15});
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A byte is due when its own time on the line has passed, so the first comes a full
            // byte time after the turnaround: 1000 + 3645 + 1041 = 5686. The last is due at 1000 +
            // 3645 + 15 * 1041 = 20260.
            QCOMPARE(bytes[i].dueUs, int64_t(1000 + 3645 + 1041 * (i + 1)));
            QCOMPARE(bytes[i].byte, t.bursts[0][i]);
            QCOMPARE(bytes[i].endsReply, i == 14);
        }
    }

    void lateSplitReplyKeepsItsGaps() {
        Transmission t;
        t.delayMs = 200;
        t.gapMs = 20;
        t.bursts = {bytesOf("01 02 03"), bytesOf("04 05")};
        const auto paced = ScheduleReply(t, TimingForBaud(9600, true), 0);
        QCOMPARE(paced.size(), std::size_t{5});
        // The delay is in milliseconds and the schedule in microseconds. Delay, turnaround and one
        // byte time add up to 204686.
        QCOMPARE(paced[0].dueUs, int64_t(200000 + 3645 + 1041));
        QCOMPARE(paced[2].dueUs, int64_t(200000 + 3645 + 3 * 1041));
        // The gap starts when the last byte of the burst before is through, and the next byte then
        // needs its own time: 206768 + 20000 + 1041 = 227809.
        QCOMPARE(paced[3].dueUs, paced[2].dueUs + 20000 + 1041);
        // The end of a burst is not the end of the reply; only the very last byte carries the
        // mark.
        QVERIFY(paced[4].endsReply && !paced[2].endsReply);

        // Without pacing the turnaround and byte times are 0, but the delay and the gap come from
        // the reply itself and remain. Each burst is then due all at once.
        const auto atOnce = ScheduleReply(t, TimingForBaud(9600, false), 0);
        QCOMPARE(atOnce.size(), std::size_t{5});
        for (int i = 0; i < 3; ++i)
            QCOMPARE(atOnce[static_cast<std::size_t>(i)].dueUs, int64_t{200000});
        QCOMPARE(atOnce[3].dueUs, int64_t{220000});
        QCOMPARE(atOnce[4].dueUs, int64_t{220000});
    }

    void nothingToSendSchedulesNothing() {
        // Even with a turnaround of 3645 us, a reply without bursts leaves no entry that someone
        // would have to wait for.
        QVERIFY(ScheduleReply(Transmission{}, TimingForBaud(9600, true), 0).empty());
    }

    // --- robustness ---

    // Random requests with good CRCs: every answer is a well-formed reply from the right address.
    void everyAnswerToARandomRequestIsWellFormed() {
        SimulatedSensor sensor(100);
        Random random(2024);
        // Only 0x03 and 0x06 are carried out. The other four must lead to an exception.
        const uint8_t functions[] = {0x03, 0x06, 0x04, 0x10, 0x25, 0x01};
        for (int i = 0; i < 20000; ++i) {
            // The address is asked for anew in each round, because an earlier write to 0x0B00 may
            // have moved the sensor. With a fixed 100 most requests would soon miss it.
            const uint8_t address =
                random.chance(0.8) ? sensor.address() : static_cast<uint8_t>(random.below(256));
            const uint8_t function = functions[random.below(6)];
            uint16_t reg = static_cast<uint16_t>(random.below(40));
            // 0x0A00 to 0x0A27 covers the write rows 0x0A06 to 0x0A1E and some registers on either
            // side, so both accepted and refused writes occur.
            if (function == 0x06)
                reg = random.chance(0.1) ? 0x0B00 : static_cast<uint16_t>(0x0A00 + random.below(40));
            // Small values keep many counts and new addresses valid, while the full range tries
            // the refusals.
            const uint16_t value = random.chance(0.5) ? static_cast<uint16_t>(random.below(40))
                                                      : static_cast<uint16_t>(random.below(65536));
            const Bytes request = frameOf(address, function, reg, value);
            // This must be taken before the request is handled, since a successful address change
            // is echoed from the old address.
            const uint8_t before = sensor.address();
            const Bytes reply = sensor.handle(request);
            QVERIFY(sensor.address() >= 1 && sensor.address() <= 247);
            // This covers broadcasts too, which are silent even when applied. A frame to 0xFA is
            // silent as well: with function 0x25 the register here stays below 40, so it is never
            // the address query.
            if (address != before) {
                QVERIFY(reply.empty());
                continue;
            }
            QVERIFY(HasValidCrc(reply));
            QCOMPARE(reply[0], before);
            if (reply[1] & 0x80) {
                QCOMPARE(reply.size(), std::size_t{5});
                QCOMPARE(reply[1], uint8_t(function | 0x80));
                // Code 4 comes from the fault switches, and there is no responder in this test.
                QVERIFY(reply[2] >= 1 && reply[2] <= 3);
            } else if (function == 0x03) {
                // For a read the value is the register count. A reply without exception means at
                // most 31 registers, so the byte count is at most 62 and fits its byte.
                QCOMPARE(reply.size(), std::size_t(5 + 2 * value));
                QCOMPARE(reply[2], uint8_t(2 * value));
            } else {
                // Whatever is neither an exception nor a read can only be a write. One of the
                // other functions answered normally would fail here.
                QCOMPARE(function, uint8_t{0x06});
                QVERIFY(reply == request);
            }
        }
    }

    // Random bytes with random silences through the whole request path, every fault on: nothing breaks,
    // every burst has bytes, and a reply's CRC fails exactly when the reply was corrupted.
    void randomLineNoiseIsHandled() {
        SimulatedSensor sensor(100);
        FaultSettings faults;
        faults.corruptRate = 0.2;
        faults.dropRate = 0.1;
        faults.exceptionRate = 0.1;
        faults.foreignRate = 0.1;
        faults.splitBursts = 3;
        Responder responder(sensor, faults, 77);
        FrameAssembler assembler(5000);
        // The noise has a generator of its own, so the faults drawn by the responder do not shift
        // the sequence of chunks.
        Random random(78);
        int64_t now = 0;
        long replies = 0;
        for (int i = 0; i < 20000; ++i) {
            // 6000 us is more than the silence and drops a partial frame, 100 us is less and lets
            // the chunks run together. Time only moves forward.
            now += random.chance(0.1) ? 6000 : 100;
            Bytes chunk;
            if (random.chance(0.3)) {
                const Bytes good = random.chance(0.5) ? kReadMeasurements : kQuery;
                chunk = good;
            } else {
                // With 1 to 12 bytes a chunk may end within a frame or run over into the next.
                const auto n = 1 + random.below(12);
                for (uint32_t k = 0; k < n; ++k)
                    chunk.push_back(static_cast<uint8_t>(random.below(256)));
            }
            for (const RequestFrame& frame : assembler.feed(chunk, now)) {
                // The counts add up over the whole run, so only the difference across this one
                // call tells whether this reply was corrupted.
                const long corruptedBefore = responder.counts().corrupted;
                const Transmission t = responder.respond(frame);
                if (t.empty())
                    continue;
                ++replies;
                for (const Bytes& b : t.bursts)
                    QVERIFY(!b.empty());
                const bool corrupted = responder.counts().corrupted > corruptedBefore;
                QCOMPARE(HasValidCrc(joined(t)), !corrupted);
            }
        }
        // Without this the test could pass with no reply ever checked, since noise seldom forms a
        // valid request.
        QVERIFY(replies > 100);
        // Dropped replies are empty and skipped above, and the responder does not count them as
        // replies either, so the two numbers must agree.
        QCOMPARE(responder.counts().replies, replies);
    }
};

QTEST_APPLESS_MAIN(TstSimLine)
#include "tst_sim_line.moc"
