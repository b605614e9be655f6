// The bus's rules kept by the session, against a scripted peer on a pseudo-terminal that keeps the time of
// every byte: the silence before every frame, replies that are not this request's, retries and cancel.
// Only lower bounds of time are asserted (what the session guarantees), never how fast anything is.
#include "BusTiming.h"
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RegisterMap.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"
#include "SerialLine.h"
#include "Session.h"
#include "SessionWaits.h"
#include "TrafficLog.h"
#include "Verdicts.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>

using namespace t7k5;
using namespace t7k5::test;

Q_DECLARE_METATYPE(t7k5::ReplyVerdict)
Q_DECLARE_METATYPE(t7k5::Exchange)

namespace {

constexpr uint8_t Address = 100;
constexpr int Rate = 9600;
constexpr qint64 NsPerMs = 1'000'000;
// Time enough for the request to have reached the device and its silence to have passed (8 bytes and
// 3.5 characters at 9600 are 12 ms), as a device on a real line answers.
constexpr int AnswerAfterMs = 30;

// What the peer does with one request: writes parts, each after its delay from the request's arrival
// (or from the part before it).
struct Script {
    struct Part {
        QByteArray bytes;
        int afterMs;
    };
    std::vector<Part> parts;
};

Script After(int ms, const QByteArray& bytes) {
    return Script{{{bytes, ms}}};
}
Script Silent() {
    return Script{};
}

QByteArray Measurements(uint8_t address, const std::vector<uint16_t>& registers) {
    return RawOf(RegistersReply(address, ReadHoldingRegisters, registers));
}
QByteArray Right(uint8_t address = Address) {
    return Measurements(address, {2345, 5678, 1234, 1850, 3210});
}
RequestFrame Query(uint8_t address = Address) {
    return MeasurementQueryFrame(address, ReadHoldingRegisters, FirstMeasurementRegister, MeasurementCount);
}

// A scripted far end as COM4 at 9600 baud (or the rate given), and a session on it: every request the
// session sends (8 bytes) takes the next answer of the script; a request with no answer left gets none.
struct ScriptedLine {
    PtyPeer peer;
    PortMap map;
    std::unique_ptr<SerialLine> line;
    std::unique_ptr<Session> session;
    std::deque<Script> script;
    QByteArray partial;
    int requests = 0;

    bool open(int rate = Rate) {
        if (!peer.isValid() || !map.link(4, peer.slavePath()))
            return false;
        line = std::make_unique<SerialLine>(PortNames(map.path()));
        line->setPortNumber(4);
        line->setRate(rate);
        session = std::make_unique<Session>(*line);
        QObject::connect(&peer, &PtyPeer::bytesRead, &peer,
                         [this](const QByteArray& bytes) { heard(bytes); });
        return line->open();
    }

    void heard(const QByteArray& bytes) {
        partial += bytes;
        while (partial.size() >= 8) {
            partial.remove(0, 8);
            ++requests;
            if (script.empty())
                continue;
            play(script.front(), 0);
            script.pop_front();
        }
    }

    void play(const Script& answer, std::size_t part) {
        if (part >= answer.parts.size())
            return;
        QTimer::singleShot(answer.parts[part].afterMs, Qt::PreciseTimer, &peer, [this, answer, part] {
            peer.write(answer.parts[part].bytes);
            play(answer, part + 1);
        });
    }

    // The shortest silence before a request: from the last byte the peer wrote to the first byte of a
    // request read after it. None (a large number) when no request followed a write.
    qint64 shortestSilenceNs() const {
        qint64 shortest = std::numeric_limits<qint64>::max();
        qint64 lastWriteNs = -1;
        for (const PtyPeer::TimedBytes& t : peer.timeline()) {
            if (t.fromPeer) {
                lastWriteNs = t.ns;
            } else if (lastWriteNs >= 0) {
                shortest = std::min(shortest, t.ns - lastWriteNs);
                lastWriteNs = -1;
            }
        }
        return shortest;
    }
    int requestsAfter(int waitMs) {
        QTest::qWait(waitMs);
        return requests;
    }
};

QString Ms(qint64 ns) {
    return QString::number(static_cast<double>(ns) / 1e6, 'f', 3) + QStringLiteral(" ms");
}

} // namespace

class BusDisciplineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void silenceBeforeEveryFrame_data();
    void silenceBeforeEveryFrame();
    void strayByteBeforeTheReply();
    void replySplitByALongPause();
    void lateReplyIsNeverTheNextOnes();
    void lateReplyAsTheRetryGoesOutIsNotItsReply();
    void answersSoonAfterTheRequestAreHeard_data();
    void answersSoonAfterTheRequestAreHeard();
    void noiseWithNothingPending();
    void refusedRepliesAreTriedAgain_data();
    void refusedRepliesAreTriedAgain();
    void exceptionIsNotTriedAgain();
    void triesEndAtTheRetries();
    void cancelEndsTheExchangeAtOnce();
    void trafficLogMarksBytesWithNoRequestWaiting();
    void trafficLogTakesARequestOnlyFromItsReport();
    void trafficLogWritesOneLinePerReply_data();
    void trafficLogWritesOneLinePerReply();
    void lineLogGathersAReplyCutOffByTheNextRequest();
};

// Before every frame at least 3.5 characters (and the extra gap) since the last byte on the line: after a
// reply, after an echo, between the addresses of one round.
void BusDisciplineTest::silenceBeforeEveryFrame_data() {
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<int>("extraGapMs");
    QTest::newRow("after a reply") << "reads" << 0;
    QTest::newRow("after an echo") << "write then read back" << 0;
    QTest::newRow("between addresses of a round") << "round" << 0;
    QTest::newRow("with an extra gap") << "round" << 25;
}

void BusDisciplineTest::silenceBeforeEveryFrame() {
    QFETCH(QString, sequence);
    QFETCH(int, extraGapMs);
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setExtraGapMs(extraGapMs);
    // The peer answers as soon as a reply can come, so that the session is the one to keep the silence.
    if (sequence == "reads") {
        for (int i = 0; i < 3; ++i)
            s.script.push_back(After(AnswerAfterMs, Right()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(ReadMeasurement(*s.session, Address).ok());
    } else if (sequence == "write then read back") {
        const RequestFrame write = ParameterWriteFrame(Address, 7, 1234);
        s.script.push_back(After(AnswerAfterMs, RawOf(write)));
        s.script.push_back(After(AnswerAfterMs, RawOf(RegistersReply(Address, ReadHoldingRegisters,
                                                                     std::vector<uint16_t>{1234}))));
        QVERIFY(WriteParameter(*s.session, Address, 7, 1234).ok());
        const auto back = ReadParameter(*s.session, Address, 7);
        QVERIFY(back.ok());
        QCOMPARE(back.value->raw, uint16_t{1234});
    } else {
        for (const uint8_t a : {1, 7, 1, 7}) {
            s.script.push_back(After(AnswerAfterMs, Right(a)));
        }
        for (const uint8_t a : {1, 7, 1, 7})
            QVERIFY(ReadMeasurement(*s.session, a).ok());
    }
    const qint64 needed = FrameSilenceNs(Rate) + qint64{extraGapMs} * NsPerMs;
    const qint64 shortest = s.shortestSilenceNs();
    QVERIFY(shortest != std::numeric_limits<qint64>::max());
    QVERIFY2(shortest >= needed, qPrintable(Ms(shortest) + " < " + Ms(needed)));
}

// A stray byte before the reply spoils it; the retry goes out only once the line is quiet, and succeeds.
void BusDisciplineTest::strayByteBeforeTheReply() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setRetries(2);
    s.script.push_back(Script{{{QByteArray(1, '\x5A'), AnswerAfterMs}, {Right(), 2}}});
    s.script.push_back(After(AnswerAfterMs, Right()));
    const Answer<Measurement> answer = ReadMeasurement(*s.session, Address);
    QVERIFY(answer.ok());
    QCOMPARE(answer.exchange.tries, 2);
    QCOMPARE(answer.exchange.reply, Right());
    const qint64 shortest = s.shortestSilenceNs();
    QVERIFY2(shortest >= FrameSilenceNs(Rate), qPrintable(Ms(shortest)));
}

// A reply split by a pause longer than 3.5 characters, but whole within the time-out, is put together; the
// next request waits for the silence after its second part.
void BusDisciplineTest::replySplitByALongPause() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(2000);
    s.script.push_back(Script{{{Right().left(6), AnswerAfterMs}, {Right().mid(6), 150}}});
    s.script.push_back(After(AnswerAfterMs, Right()));
    const Exchange first = ExchangeAndWait(*s.session, Query());
    QVERIFY(first.right());
    QCOMPARE(first.tries, 1);
    QVERIFY2(first.responseMs() >= 150.0, qPrintable(QString::number(first.responseMs())));
    QVERIFY(ExchangeAndWait(*s.session, Query()).right());
    QVERIFY(s.shortestSilenceNs() >= FrameSilenceNs(Rate));
}

// A reply that comes after its time-out is thrown away and never taken for the next request's, whether it
// comes before the next request or as it goes out.
void BusDisciplineTest::lateReplyIsNeverTheNextOnes() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(100);
    const QByteArray stale = Measurements(Address, {1, 1, 1, 1, 1});
    const QByteArray fresh = Measurements(Address, {2, 2, 2, 2, 2});
    s.script.push_back(After(180, stale)); // after the time-out, while nothing is pending
    QCOMPARE(ExchangeAndWait(*s.session, Query()).judgement.verdict, ReplyVerdict::NoReply);
    QTest::qWait(150);
    s.session->setTimeoutMs(1000);
    s.script.push_back(After(AnswerAfterMs, fresh));
    const Answer<Measurement> answer = ReadMeasurement(*s.session, Address);
    QVERIFY(answer.ok());
    QCOMPARE(answer.value->raw[0], uint16_t{2});
    QCOMPARE(answer.exchange.reply, fresh);
    QVERIFY(s.session->noiseBytes() >= stale.size());
}

// After a try with no reply, bytes that come while the retry is still on its way to the device (its own
// line time from the write) are the first try's late reply, never the retry's: at 2400 baud the retry
// takes 33 ms, and a late reply that comes as it goes out is thrown away; the retry's own reply is taken.
void BusDisciplineTest::lateReplyAsTheRetryGoesOutIsNotItsReply() {
    ScriptedLine s;
    QVERIFY(s.open(2400));
    s.session->setTimeoutMs(150);
    s.session->setRetries(1);
    const QByteArray stale = Measurements(Address, {1, 1, 1, 1, 1});
    const QByteArray fresh = Measurements(Address, {2, 2, 2, 2, 2});
    s.script.push_back(Silent());
    s.script.push_back(Script{{{stale, 0}, {fresh, 100}}});
    const Answer<Measurement> answer = ReadMeasurement(*s.session, Address);
    QVERIFY(answer.ok());
    QCOMPARE(answer.exchange.tries, 2);
    QCOMPARE(answer.value->raw[0], uint16_t{2});
    QCOMPARE(s.session->noiseBytes(), qint64{stale.size()});
    QVERIFY(!s.session->lineWithoutTime());
}

// From the write on, bytes are the reply's candidates: a device that answers sooner than the bus's 3.5
// characters, or at once, is heard on a first try. A right reply whole sooner than it and the request
// take at the rate shows that the line has no line time, and then a retry's reply is taken at once too.
void BusDisciplineTest::answersSoonAfterTheRequestAreHeard_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("answerAfterMs");
    QTest::addColumn<bool>("retry");
    for (const int rate : {9600, 19200}) {
        for (const int after : {1, 0}) {
            const QByteArray when =
                after == 0 ? QByteArray("at once") : QByteArray::number(after) + " ms after";
            QTest::newRow(QByteArray::number(rate) + ", " + when + ", first try") << rate << after << false;
            QTest::newRow(QByteArray::number(rate) + ", " + when + ", retry") << rate << after << true;
        }
    }
}

void BusDisciplineTest::answersSoonAfterTheRequestAreHeard() {
    QFETCH(int, rate);
    QFETCH(int, answerAfterMs);
    QFETCH(bool, retry);
    ScriptedLine s;
    QVERIFY(s.open(rate));
    s.session->setTimeoutMs(200);
    s.session->setRetries(1);
    s.script.push_back(After(answerAfterMs, Right()));
    const Answer<Measurement> first = ReadMeasurement(*s.session, Address);
    QVERIFY(first.ok());
    QCOMPARE(first.exchange.tries, 1);
    QCOMPARE(first.exchange.reply, Right());
    QCOMPARE(s.session->noiseBytes(), qint64{0});
    if (retry) {
        // Whole sooner than the 8 bytes of the request and the 15 of the reply take at the rate.
        QVERIFY2(s.session->lineWithoutTime(), qPrintable(QString::number(first.exchange.responseMs())));
        s.script.push_back(Silent());
        s.script.push_back(After(answerAfterMs, Measurements(Address, {2, 2, 2, 2, 2})));
        const Answer<Measurement> again = ReadMeasurement(*s.session, Address);
        QVERIFY(again.ok());
        QCOMPARE(again.exchange.tries, 2);
        QCOMPARE(again.value->raw[0], uint16_t{2});
        QCOMPARE(s.session->noiseBytes(), qint64{0});
    }
    QVERIFY(s.shortestSilenceNs() >= FrameSilenceNs(rate));
}

// Bytes with nothing pending are counted as noise and end no exchange, also right after one finished.
void BusDisciplineTest::noiseWithNothingPending() {
    ScriptedLine s;
    QVERIFY(s.open());
    QSignalSpy finished(s.session.get(), &Session::finished);
    QSignalSpy noise(s.session.get(), &Session::noise);
    s.peer.write(Right());
    QVERIFY(noise.wait(2000));
    QCOMPARE(finished.count(), 0);

    s.script.push_back(Script{{{Right(), AnswerAfterMs}, {Right(), 40}}}); // a second copy after the end
    QVERIFY(ExchangeAndWait(*s.session, Query()).right());
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(s.session->noiseBytes(), qint64{2 * Right().size()});
    QVERIFY(!s.session->busy());
}

// A refused or missing reply is tried again, once the line is quiet; a function code with the high bit set
// that is not the request's function + 0x80 is a foreign function, not an exception.
void BusDisciplineTest::refusedRepliesAreTriedAgain_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<ReplyVerdict>("firstVerdict");
    QByteArray badCrc = Right();
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);
    QTest::newRow("crc") << badCrc << ReplyVerdict::CrcError;
    QTest::newRow("other address") << Right(5) << ReplyVerdict::OtherAddress;
    QTest::newRow("other function") << RawOf(RegistersReply(Address, 0x04,
                                                            std::vector<uint16_t>{1, 2, 3, 4, 5}))
                                    << ReplyVerdict::OtherFunction;
    QTest::newRow("0x84: high bit, not the request's exception")
        << RawWithCrc("64 84 02") << ReplyVerdict::OtherFunction;
    QTest::newRow("wrong length") << Measurements(Address, {1, 2, 3, 4}) << ReplyVerdict::WrongLength;
    QTest::newRow("time-out") << QByteArray() << ReplyVerdict::NoReply;
}

void BusDisciplineTest::refusedRepliesAreTriedAgain() {
    QFETCH(QByteArray, first);
    QFETCH(ReplyVerdict, firstVerdict);
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(200);
    s.session->setRetries(1);
    QSignalSpy tries(s.session.get(), &Session::tryEnded);
    s.script.push_back(first.isEmpty() ? Silent() : After(AnswerAfterMs, first));
    s.script.push_back(After(AnswerAfterMs, Right()));
    const Exchange e = ExchangeAndWait(*s.session, Query());
    QVERIFY(e.right());
    QCOMPARE(e.tries, 2);
    QCOMPARE(tries.count(), 2);
    QCOMPARE(tries.at(0).at(0).value<Exchange>().judgement.verdict, firstVerdict);
    QVERIFY(s.shortestSilenceNs() >= FrameSilenceNs(Rate));
}

// An exception reply is the device's answer: no retry.
void BusDisciplineTest::exceptionIsNotTriedAgain() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setRetries(3);
    s.script.push_back(After(AnswerAfterMs, RawOf(ExceptionReply(Address, WriteSingleRegister, 2))));
    const Exchange e = ExchangeAndWait(*s.session, ParameterWriteFrame(Address, 7, 1));
    QCOMPARE(e.judgement.verdict, ReplyVerdict::Exception);
    QCOMPARE(int(e.judgement.exceptionCode), 2);
    QCOMPARE(e.tries, 1);
    QCOMPARE(s.requestsAfter(400), 1);
}

// With no reply at all the request goes out 1 + retries times, then the exchange ends with a time-out.
void BusDisciplineTest::triesEndAtTheRetries() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(80);
    s.session->setRetries(2);
    const Exchange e = ExchangeAndWait(*s.session, Query());
    QCOMPARE(e.judgement.verdict, ReplyVerdict::NoReply);
    QCOMPARE(e.tries, 3);
    QCOMPARE(s.requestsAfter(300), 3);
}

// A cancel ends the exchange under way at once: finished() before cancel() returns, no more tries.
void BusDisciplineTest::cancelEndsTheExchangeAtOnce() {
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(300);
    s.session->setRetries(5);
    QSignalSpy finished(s.session.get(), &Session::finished);
    QVERIFY(s.session->start(Query()));
    QVERIFY(s.peer.waitForBytes(8));
    s.session->cancel();
    QCOMPARE(finished.count(), 1);
    const Exchange e = finished.at(0).at(0).value<Exchange>();
    QVERIFY(e.cancelled);
    QVERIFY(!e.right());
    QCOMPARE(e.tries, 1);
    QVERIFY(!s.session->busy());
    QCOMPARE(s.requestsAfter(800), 1);

    // Also while the line settles before a retry: the retry never goes out.
    s.session->setTimeoutMs(50);
    s.session->setExtraGapMs(300);
    QVERIFY(s.session->start(Query()));
    QTRY_VERIFY_WITH_TIMEOUT(s.requests == 2, 2000);
    QTest::qWait(150); // timed out, waiting for the gap before the retry
    s.session->cancel();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(s.requestsAfter(800), 2);
}

// The traffic log of a session marks bytes that came with no request waiting.
void BusDisciplineTest::trafficLogMarksBytesWithNoRequestWaiting() {
    ScriptedLine s;
    QVERIFY(s.open());
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    TrafficLog log(*s.session, out);
    s.peer.write(RawWithCrc("64 03 02 00 01"));
    QTest::qWait(100);
    s.script.push_back(After(AnswerAfterMs, Right()));
    QVERIFY(ExchangeAndWait(*s.session, Query()).right());
    const QStringList lines = QString::fromUtf8(out.data()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join('\n')));
    QVERIFY2(lines[0].contains(" rx 64 03 02 00 01") && lines[0].endsWith(" : unasked"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(" tx 64 03 00 00 00 05"), qPrintable(lines[1]));
    QVERIFY2(lines.last().contains(" : ok "), qPrintable(lines.last()));
    QVERIFY(!lines.last().contains("unasked"));
}

// A line's log (the window's) takes a request from its sender's report, not an 8-byte write for one.
void BusDisciplineTest::trafficLogTakesARequestOnlyFromItsReport() {
    ScriptedLine s;
    QVERIFY(s.open());
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    TrafficLog log(*s.line, out);
    const QByteArray frame = RawOf(Query());
    s.line->write(frame); // eight bytes, reported by nobody
    QVERIFY(s.peer.waitForBytes(8));
    s.peer.write(Right());
    QTest::qWait(100);
    log.requestSent(PendingExchange::Of(Query(), MonotonicNs()));
    s.line->write(frame);
    QVERIFY(s.peer.waitForBytes(16));
    s.peer.write(Right());
    QTest::qWait(100);
    const QStringList lines = QString::fromUtf8(out.data()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].endsWith(" : unasked"), qPrintable(lines[1]));
    QVERIFY2(lines[3].contains(" : ok "), qPrintable(lines[3]));
}

// The trace of a session: a reply that comes in several reads is one rx line, its bytes gathered, with the
// verdict; one that never became whole is one rx line with the verdict its try ended on. Noise around it
// keeps a line a read, marked "unasked", and none of it is taken into the reply's line.
void BusDisciplineTest::trafficLogWritesOneLinePerReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("status");
    QTest::newRow("right, in three reads") << Right() << 3 << "ok";
    QTest::newRow("right, in one read") << Right() << 1 << "ok";
    QByteArray damaged = Right();
    damaged[damaged.size() - 1] = char(damaged.back() ^ 0x01);
    QTest::newRow("CRC error, in two reads") << damaged << 2 << "crc";
    QTest::newRow("never whole, in two reads") << Right().left(9) << 2 << "timeout";
}

void BusDisciplineTest::trafficLogWritesOneLinePerReply() {
    QFETCH(QByteArray, reply);
    QFETCH(int, parts);
    QFETCH(QString, status);
    ScriptedLine s;
    QVERIFY(s.open());
    s.session->setTimeoutMs(1500);
    s.session->setRetries(0);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    TrafficLog log(*s.session, out);
    // Each part after a pause far longer than a read takes, so that each is a read of its own.
    Script script;
    const int partSize = (reply.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i)
        script.parts.push_back({reply.mid(i * partSize, partSize), i == 0 ? AnswerAfterMs : 120});
    s.script.push_back(script);
    QSignalSpy bytes(s.session.get(), &Session::bytesReceived);
    const Exchange e = ExchangeAndWait(*s.session, Query());
    QCOMPARE(StatusName(e.judgement), status);
    QVERIFY2(bytes.count() >= parts, qPrintable(QString::number(bytes.count())));
    QTest::qWait(100);
    s.peer.write(QByteArray("\x5A\x5A", 2)); // after the exchange has ended: noise
    QTRY_VERIFY_WITH_TIMEOUT(out.data().contains("unasked"), 3000);

    const QStringList lines = QString::fromUtf8(out.data()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].contains(" tx 64 03 00 00 00 05 8C 3C"), qPrintable(lines[0]));
    const QString hex = QString::fromLatin1(reply.toHex(' ').toUpper());
    QVERIFY2(lines[1].contains(" rx " + hex + " : " + status + " "), qPrintable(lines[1]));
    QVERIFY2(lines[1].endsWith(" ms"), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(" rx 5A 5A : unasked"), qPrintable(lines[2]));
}

// The window's log (no time-out): a reply cut off by the next request is one rx line with what came, and
// the verdict on it.
void BusDisciplineTest::lineLogGathersAReplyCutOffByTheNextRequest() {
    ScriptedLine s;
    QVERIFY(s.open());
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    TrafficLog log(*s.line, out);
    const QByteArray frame = RawOf(Query());
    log.requestSent(PendingExchange::Of(Query(), MonotonicNs()));
    s.line->write(frame);
    QVERIFY(s.peer.waitForBytes(8));
    QTest::qWait(AnswerAfterMs);
    s.peer.write(Right().left(4));
    QTest::qWait(100);
    s.peer.write(Right().mid(4, 4));
    QTest::qWait(100);
    log.requestSent(PendingExchange::Of(Query(), MonotonicNs()));
    s.line->write(frame);
    QVERIFY(s.peer.waitForBytes(16));
    const QStringList lines = QString::fromUtf8(out.data()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QString hex = QString::fromLatin1(Right().left(8).toHex(' ').toUpper());
    QVERIFY2(lines[1].contains(" rx " + hex + " : "), qPrintable(lines[1]));
    QVERIFY2(lines[1].contains(": no whole reply before the next request) "), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(" tx 64 03 00 00 00 05 8C 3C"), qPrintable(lines[2]));
}

QTEST_GUILESS_MAIN(BusDisciplineTest)
#include "tst_bus_discipline.moc"
