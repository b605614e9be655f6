// One request at a time with a time-out and a verdict: against the simulated sensor with each of its
// fault switches, and against a scripted peer where the bytes' timing matters.
#include "HexBytes.h"
#include "NumberText.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RegisterMap.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"
#include "SerialLine.h"
#include "Session.h"
#include "SessionWaits.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace t7k5;
using namespace t7k5::test;

// Lets a ReplyVerdict be a column of the data tables below, whose cells are stored by metatype. It
// stands outside the unnamed namespace because the macro specialises a Qt template, which needs
// global scope.
Q_DECLARE_METATYPE(t7k5::ReplyVerdict)

namespace {

// 100 is 0x64, the "64" that opens each hand-written request in refusedRequests_data; change both
// together.
constexpr uint8_t SimAddress = 100;

// The simulated sensor as COM4 of a port map of the test's own, and a session on it at 19200 baud.
struct SimLine {
    // Members are destroyed in reverse order, so the session goes before the port it was built on,
    // and both go before the simulator and the directory that holds its ports. Keep this order.
    QTemporaryDir dir;
    SimProcess sim;
    std::unique_ptr<SerialLine> port;
    std::unique_ptr<Session> session;

    bool start(const QStringList& faults = {}) {
        // The directory is tested first, so no process is started with an unusable path. The baud
        // rate and port number passed here must match the ones set on the port below.
        if (!dir.isValid() ||
            !sim.start(QStringList{"--ports", dir.path(), "--com", "4", "--baud", "19200"} + faults))
            return false;
        port = std::make_unique<SerialLine>(PortNames(dir.path()));
        port->setPortNumber(4);
        port->setRate(19200);
        session = std::make_unique<Session>(*port);
        return port->open();
    }
};

// A scripted far end as COM4, and a session on it.
struct PeerLine {
    // The same order rule as in SimLine: the session goes first, then its port, then the port map
    // and the peer behind them.
    PtyPeer peer;
    PortMap map;
    std::unique_ptr<SerialLine> port;
    std::unique_ptr<Session> session;

    bool open() {
        if (!peer.isValid() || !map.link(4, peer.slavePath()))
            return false;
        port = std::make_unique<SerialLine>(PortNames(map.path()));
        port->setPortNumber(4);
        session = std::make_unique<Session>(*port);
        return port->open();
    }
    // Bytes the peer sends once the event loop runs after delayMs, one at a time gapMs apart if given.
    void answerLater(const QByteArray& raw, int delayMs, int gapMs = 0) {
        // Only queues the answer, so call it before the blocking exchange, whose wait runs the
        // event loop that fires the timer. The bytes are copied into the lambda, so the caller's
        // array may go. With the peer as context, a timer still pending when the peer is destroyed
        // never fires.
        QTimer::singleShot(delayMs, &peer, [this, raw, gapMs] {
            if (gapMs > 0)
                peer.writeSlowly(raw, gapMs);
            else
                peer.write(raw);
        });
    }
};

// The request that ReadMeasurement is expected to send too; replySplitAcrossReads compares the two
// byte for byte. Tests that need only the verdict send this one through ExchangeAndWait.
RequestFrame MeasurementQuery(uint8_t address = SimAddress) {
    return MeasurementQueryFrame(address, ReadHoldingRegisters, 0, MeasurementCount);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table for
// the test of the same name. The test then runs once per row, with fresh local objects each time.
class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultSwitches_data();
    void faultSwitches();
    void sensorRequests();
    void refusedRequests_data();
    void refusedRequests();
    void writeThenReadBack();
    void changeAddressThenReadThere();
    void timeoutEndsAtItsLimit();
    void replySplitAcrossReads();
    void scriptedReplies_data();
    void scriptedReplies();
    void lateReplyIsNotTakenForTheNext();
    void closedPortSendsNothing();
    void oneExchangeAtATime();
    void trafficIsReportedWithItsTime();
};

// Each fault of the simulated sensor, always on, gives its own verdict on a measurement read.
void SessionTest::faultSwitches_data() {
    // The column names and types must match the QFETCH lines of the test, and each row must give
    // its cells in this order.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<ReplyVerdict>("verdict");
    QTest::addColumn<int>("exceptionCode");
    QTest::newRow("no fault") << QStringList{} << 500 << ReplyVerdict::Right << 0;
    QTest::newRow("corrupt") << QStringList{"--corrupt-rate", "1"} << 500 << ReplyVerdict::CrcError << 0;
    // A dropped reply costs the whole time-out, so this row has a short one.
    QTest::newRow("drop") << QStringList{"--drop-rate", "1"} << 200 << ReplyVerdict::NoReply << 0;
    QTest::newRow("late, past the time-out")
        << QStringList{"--late-ms", "400"} << 150 << ReplyVerdict::NoReply << 0;
    QTest::newRow("late, within the time-out")
        << QStringList{"--late-ms", "80"} << 1000 << ReplyVerdict::Right << 0;
    QTest::newRow("split") << QStringList{"--split", "4:15"} << 1000 << ReplyVerdict::Right << 0;
    // The cast is needed because the column holds int, and a cell of another type is refused at
    // run time.
    QTest::newRow("exception") << QStringList{"--exception-rate", "1"} << 500 << ReplyVerdict::Exception
                               << int(DeviceFailure);
    QTest::newRow("foreign") << QStringList{"--foreign-rate", "1"} << 500 << ReplyVerdict::OtherAddress << 0;
}

void SessionTest::faultSwitches() {
    QFETCH(QStringList, faults);
    QFETCH(int, timeoutMs);
    QFETCH(ReplyVerdict, verdict);
    QFETCH(int, exceptionCode);
    SimLine line;
    QVERIFY(line.start(faults));
    line.session->setTimeoutMs(timeoutMs);

    const Answer<Measurement> answer = ReadMeasurement(*line.session, SimAddress);
    // Holds for silent rows as well: the request went out even if nothing came back.
    QVERIFY(answer.exchange.sent);
    QCOMPARE(answer.exchange.judgement.verdict, verdict);
    QCOMPARE(int(answer.exchange.judgement.exceptionCode), exceptionCode);
    QCOMPARE(answer.ok(), verdict == ReplyVerdict::Right);
    // Rows with another verdict have no measurement to look into, so the values are read only
    // after ok().
    if (answer.ok()) {
        // The simulated sensor's values wander around 23 °C, 56 %RH, 850, 18.5 °C and 32.1 %.
        QVERIFY(answer.value->values[0] > 10.0 && answer.value->values[0] < 35.0);
        QVERIFY(answer.value->values[2] >= 400.0 && answer.value->values[2] <= 1400.0);
        QCOMPARE(QString::fromStdString(answer.value->texts[1]),
                 QString::fromStdString(HundredthsText(answer.value->raw[1])));
        // Address, function and byte count, five registers of two bytes and a two-byte CRC: 3 + 10
        // + 2 = 15.
        QCOMPARE(answer.exchange.reply.size(), 15);
    }
}

// The parameters and the address as the simulated sensor leaves the factory.
void SessionTest::sensorRequests() {
    SimLine line;
    QVERIFY(line.start());

    const auto all = ReadParameters(*line.session, SimAddress);
    QVERIFY(all.ok());
    QCOMPARE(int(all.value->size()), ParameterRowCount);
    // The rows checked here lie six below their registers: row 0 is register 6 and row 24 is
    // register 30.
    QCOMPARE(all.value->at(0).registerNumber, uint16_t(6));
    QCOMPARE(all.value->at(23).value, -40); // signed: the soil temperature's lower limit
    QCOMPARE(all.value->at(24).value, 80);
    QCOMPARE(all.value->at(24).registerNumber, uint16_t(30));

    const auto one = ReadParameter(*line.session, SimAddress, 23);
    QVERIFY(one.ok());
    QCOMPARE(one.value->row, 23);
    // 0xFFD8 is 65496, and 65496 - 65536 = -40 when read as a signed 16-bit number.
    QCOMPARE(one.value->raw, uint16_t(0xFFD8));
    QCOMPARE(one.value->value, -40);

    // No address is passed in, so the one returned has to come from the sensor's answer.
    const auto address = QueryAddress(*line.session);
    QVERIFY(address.ok());
    QCOMPARE(int(*address.value), int(SimAddress));
    // A read reply with a single register: 3 bytes of header, 2 of data and 2 of CRC.
    QCOMPARE(address.exchange.reply.size(), 7);
}

// Requests the sensor refuses, each with the exception the standard names.
void SessionTest::refusedRequests_data() {
    // The first six bytes of a request in hex, without the CRC: address, function, then two 16-bit
    // fields, high byte first.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("function 4") << QByteArray("640400000005") << 1 << "illegal function";
    // Starts at 0x1E, which is 30, the register of the last parameter row, and asks for two, so it
    // reaches 31.
    QTest::newRow("registers past 30") << QByteArray("6403001E0002") << 2 << "illegal data address";
    QTest::newRow("no register at 0x0C00") << QByteArray("64060C000001") << 2 << "illegal data address";
    QTest::newRow("address 0 is no address") << QByteArray("64060B000000") << 3 << "illegal data value";
}

void SessionTest::refusedRequests() {
    QFETCH(QByteArray, head);
    QFETCH(int, code);
    QFETCH(QString, name);
    SimLine line;
    QVERIFY(line.start());
    const auto bytes = BytesOfHex(head);
    RequestFrame frame{};
    // The copy has no bounds check, so a head must not be longer than the frame. CompleteFrame has
    // to come after it, since the CRC depends on these bytes.
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    CompleteFrame(frame);

    const Exchange e = ExchangeAndWait(*line.session, frame);
    QCOMPARE(e.judgement.verdict, ReplyVerdict::Exception);
    QCOMPARE(int(e.judgement.exceptionCode), code);
    QCOMPARE(QString::fromLatin1(ExceptionName(e.judgement.exceptionCode)), name);
    // An exception reply is address, function with its high bit set, code and two CRC bytes.
    QCOMPARE(e.reply.size(), 5);
}

void SessionTest::writeThenReadBack() {
    SimLine line;
    QVERIFY(line.start());
    // A negative number goes out as its 16-bit two's complement: 65536 - 10 = 65526, which is
    // 0xFFF6.
    const uint16_t minusTen = *ParameterRegisterValue(-10);
    const auto written = WriteParameter(*line.session, SimAddress, 7, minusTen);
    QVERIFY(written.ok());
    QCOMPARE(*written.value, uint16_t(0xFFF6));
    // A successful single-register write is answered with an echo of the request, so the reply
    // must equal the frame sent.
    QCOMPARE(written.exchange.reply, RawOf(ParameterWriteFrame(SimAddress, 7, minusTen)));

    // Asks the sensor again, since the echo alone doesn't show that the value was stored.
    const auto read = ReadParameter(*line.session, SimAddress, 7);
    QVERIFY(read.ok());
    QCOMPARE(read.value->value, 65526); // row 7 is unsigned
}

void SessionTest::changeAddressThenReadThere() {
    SimLine line;
    QVERIFY(line.start());
    const auto changed = ChangeAddress(*line.session, SimAddress, 5);
    QVERIFY(changed.ok());
    QCOMPARE(int(*changed.value), 5);

    // The next read is meant to meet silence and waits this long in full. The same limit then
    // applies to the read at address 5.
    line.session->setTimeoutMs(150);
    QCOMPARE(ReadMeasurement(*line.session, SimAddress).exchange.judgement.verdict, ReplyVerdict::NoReply);
    QVERIFY(ReadMeasurement(*line.session, 5).ok());
}

// A time-out never ends the wait early, and it does end it.
void SessionTest::timeoutEndsAtItsLimit() {
    SimLine line;
    QVERIFY(line.start({"--drop-rate", "1"}));
    line.session->setTimeoutMs(300);
    // Started before the exchange, so it covers the sending too and can't come out shorter than
    // the session's own wait.
    QElapsedTimer clock;
    clock.start();
    const Exchange e = ExchangeAndWait(*line.session, MeasurementQuery());
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(e.judgement.verdict, ReplyVerdict::NoReply);
    QVERIFY2(elapsed >= 300, qPrintable(QString::number(elapsed)));
    QVERIFY2(e.responseMs() >= 300.0, qPrintable(QString::number(e.responseMs())));
    // A loose upper bound: it catches a wait that hangs without failing on a busy machine.
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

// A reply that comes one byte at a time is put together and judged once whole.
void SessionTest::replySplitAcrossReads() {
    PeerLine line;
    QVERIFY(line.open());
    const uint16_t registers[] = {2345, 5678, 1234, 1850, 3210};
    const QByteArray reply = RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, registers));
    // The spy must exist before the exchange starts, or early batches would go uncounted.
    QSignalSpy batches(line.session.get(), &Session::bytesReceived);
    // Fifteen bytes have 14 gaps of 3 ms, so the reply takes about 42 ms after the first 30.
    line.answerLater(reply, 30, 3);

    const Answer<Measurement> answer = ReadMeasurement(*line.session, SimAddress);
    QVERIFY(answer.ok());
    QCOMPARE(answer.exchange.reply, reply);
    // Shows that the reply really arrived in pieces; in one batch, the test would prove nothing
    // about joining them.
    QVERIFY2(batches.count() > 1, qPrintable(QString::number(batches.count())));
    // Scaling differs by register: 2345 becomes 23.45 and 3210 becomes 32.1, while 1234 stays
    // whole.
    QCOMPARE(QString::fromStdString(answer.value->texts[0]), QString("23.45"));
    QCOMPARE(QString::fromStdString(answer.value->texts[2]), QString("1234"));
    QCOMPARE(answer.value->values[4], 32.1);
    QCOMPARE(line.peer.takeReceived(), RawOf(MeasurementQuery()));
}

// Replies a real line may bring, each with its verdict.
void SessionTest::scriptedReplies_data() {
    QTest::addColumn<QByteArray>("reply"); // raw bytes
    QTest::addColumn<ReplyVerdict>("verdict");
    QTest::addColumn<int>("exceptionCode");
    const uint16_t five[] = {1, 2, 3, 4, 5};
    const QByteArray right = RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, five));
    QTest::newRow("right") << right << ReplyVerdict::Right << 0;
    // 16 bytes where the request for five registers calls for 15.
    QTest::newRow("one byte too many") << right + char(0) << ReplyVerdict::WrongLength << 0;
    // 3 + 8 + 2 = 13 bytes with a matching CRC of its own, so only the register count asked for
    // shows it to be wrong.
    QTest::newRow("four registers, complete in itself")
        << RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, std::span(five, 4)))
        << ReplyVerdict::WrongLength << 0;
    QTest::newRow("other function") << RawOf(RegistersReply(SimAddress, 0x04, five))
                                    << ReplyVerdict::OtherFunction << 0;
    QTest::newRow("exception 02") << RawOf(
                                         ExceptionReply(SimAddress, ReadHoldingRegisters, IllegalDataAddress))
                                  << ReplyVerdict::Exception << 2;
    QTest::newRow("exception with a bad CRC")
        << RawOf(ExceptionReply(SimAddress, ReadHoldingRegisters, 2)).replace(4, 1, "\x00")
        << ReplyVerdict::NoReply << 0;
    // Nine of 15 bytes never make up a frame, so the wait runs to its time-out and ends as
    // NoReply, not WrongLength.
    QTest::newRow("cut short") << right.left(9) << ReplyVerdict::NoReply << 0;
}

void SessionTest::scriptedReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(ReplyVerdict, verdict);
    QFETCH(int, exceptionCode);
    PeerLine line;
    QVERIFY(line.open());
    // Well above the 30 ms delay of the answer, yet short, because rows ending in NoReply wait it
    // out in full.
    line.session->setTimeoutMs(300);
    line.answerLater(reply, 30);
    const Exchange e = ExchangeAndWait(*line.session, MeasurementQuery());
    QCOMPARE(e.judgement.verdict, verdict);
    QCOMPARE(int(e.judgement.exceptionCode), exceptionCode);
}

// A reply that comes after its request timed out is dropped, not taken for the next request's.
void SessionTest::lateReplyIsNotTakenForTheNext() {
    PeerLine line;
    QVERIFY(line.open());
    line.session->setTimeoutMs(100);
    const uint16_t stale[] = {1, 1, 1, 1, 1};
    const uint16_t fresh[] = {2345, 5678, 1234, 1850, 3210};
    // The 200 ms count from here, so the reply falls about 100 ms after the first exchange has
    // given up.
    line.answerLater(RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, stale)), 200);
    QCOMPARE(ExchangeAndWait(*line.session, MeasurementQuery()).judgement.verdict, ReplyVerdict::NoReply);
    // The wait runs the event loop, which the queued answer needs in order to be sent at all. It
    // lasts until about 350 ms, well past the 200.
    QTest::qWait(250); // the late reply has come and gone

    line.session->setTimeoutMs(500);
    line.answerLater(RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, fresh)), 30);
    const Answer<Measurement> answer = ReadMeasurement(*line.session, SimAddress);
    QVERIFY(answer.ok());
    // The stale reply carries 1 in this register, so 2345 can only come from the fresh one.
    QCOMPARE(answer.value->raw[0], uint16_t(2345));
}

void SessionTest::closedPortSendsNothing() {
    PeerLine line;
    QVERIFY(line.open());
    // Opened first and then closed, so the peer is still there to show that no bytes reach it.
    line.port->close();
    const Exchange e = ExchangeAndWait(*line.session, MeasurementQuery());
    QVERIFY(!e.sent);
    QVERIFY(!e.right());
    // The verdict is the same as for a silent sensor; only the sent flag tells the two apart.
    QCOMPARE(e.judgement.verdict, ReplyVerdict::NoReply);
    QVERIFY(!line.peer.waitForBytes(1, 100));
}

void SessionTest::oneExchangeAtATime() {
    PeerLine line;
    QVERIFY(line.open());
    line.session->setTimeoutMs(100);
    QSignalSpy finished(line.session.get(), &Session::finished);
    QVERIFY(line.session->start(MeasurementQuery()));
    QVERIFY(line.session->busy());
    // Uses address 5 so that its bytes would differ from the first request's if they reached the
    // peer.
    QVERIFY(!line.session->start(MeasurementQuery(5)));
    // Nobody answers, so the 100 ms time-out is what ends the exchange and frees the session.
    QVERIFY(finished.wait(2000));
    QVERIFY(!line.session->busy());
    QCOMPARE(line.peer.takeReceived(), RawOf(MeasurementQuery())); // the second never went out
}

// Every frame sent and every batch received is reported, with the steady clock's time, in order.
void SessionTest::trafficIsReportedWithItsTime() {
    PeerLine line;
    QVERIFY(line.open());
    QSignalSpy sent(line.session.get(), &Session::frameSent);
    QSignalSpy received(line.session.get(), &Session::bytesReceived);
    const uint16_t five[] = {1, 2, 3, 4, 5};
    const QByteArray reply = RawOf(RegistersReply(SimAddress, ReadHoldingRegisters, five));
    line.answerLater(reply, 30);
    // Taken before the exchange as the lower bound for the reported send time, which is compared
    // with it directly.
    const qint64 before = MonotonicNs();
    const Exchange e = ExchangeAndWait(*line.session, MeasurementQuery());
    QVERIFY(e.right());

    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), RawOf(MeasurementQuery()));
    const qint64 sentAt = sent.at(0).at(1).toLongLong();
    QVERIFY(sentAt >= before && sentAt <= e.sentNs);
    QByteArray together;
    // Starting from the send time makes the loop also check that the first batch isn't stamped
    // earlier than the request.
    qint64 last = sentAt;
    for (const QList<QVariant>& batch : received) {
        together += batch.at(0).toByteArray();
        QVERIFY(batch.at(1).toLongLong() >= last);
        last = batch.at(1).toLongLong();
    }
    QCOMPARE(together, reply);
    // The exchange ends at the stamp of the batch that completed the reply, not at some later
    // moment of judging.
    QCOMPARE(e.endNs, last);
    // The peer's 30 ms start before the request goes out, so the measured response can be a little
    // shorter; 20 leaves room for that.
    QVERIFY(e.responseMs() >= 20.0);
}

// Creates a QCoreApplication, which gives the timers and signal waits an event loop without
// needing a display.
QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
