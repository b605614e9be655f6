// The lines reached over the network under a real session: the names a user gives them; Modbus TCP
// against a scripted Modbus TCP device (what goes out, transaction ids, replies to other transactions,
// the device's exceptions, a far end that speaks no Modbus TCP); RTU over TCP through a relay to the
// simulated sensor.
#include "HexBytes.h"
#include "ModbusTcpLine.h"
#include "NetPort.h"
#include "RegisterMap.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"
#include "RtuOverTcpLine.h"
#include "RtuRelay.h"
#include "Session.h"
#include "SessionWaits.h"
#include "SimProcess.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace t7k5;
using namespace t7k5::test;

Q_DECLARE_METATYPE(t7k5::NetPort::Kind)

namespace {

// A Modbus TCP device scripted by the test: every frame it receives is recorded, and answer() says
// what goes back for it (nothing: no answer).
class ScriptedDevice : public QObject {
public:
    std::function<QByteArray(const QByteArray& frame)> answer;
    QList<QByteArray> frames;

    bool listen() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    buffer_ += s->readAll();
                    while (buffer_.size() >= 6) {
                        const int whole = 6 + ((uint8_t(buffer_[4]) << 8) | uint8_t(buffer_[5]));
                        if (buffer_.size() < whole)
                            break;
                        const QByteArray frame = buffer_.left(whole);
                        buffer_.remove(0, whole);
                        frames << frame;
                        if (answer)
                            s->write(answer(frame));
                    }
                });
            }
        });
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    QByteArray buffer_;
};

// The reply a device gives to frame: its transaction id and unit id, with pdu.
QByteArray ReplyTo(const QByteArray& frame, const QByteArray& pdu, int transactionDelta = 0) {
    const int id = ((uint8_t(frame[0]) << 8) | uint8_t(frame[1])) + transactionDelta;
    QByteArray reply;
    reply += char(id >> 8);
    reply += char(id & 0xFF);
    reply += QByteArray::fromHex("0000");
    reply += char(0);
    reply += char(1 + pdu.size());
    reply += frame[6];
    return reply + pdu;
}

const QByteArray FiveRegisters = QByteArray::fromHex("030A0929162E04D2073A0C8A");

struct TcpSession {
    ScriptedDevice device;
    std::unique_ptr<ModbusTcpLine> line;
    std::unique_ptr<Session> session;
    bool open() {
        if (!device.listen())
            return false;
        line = std::make_unique<ModbusTcpLine>(QStringLiteral("127.0.0.1"), device.port());
        session = std::make_unique<Session>(*line);
        session->setTimeoutMs(400);
        return line->open(5000);
    }
};

} // namespace

class NetLinesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void netPorts_data();
    void netPorts();
    void modbusTcpRead();
    void modbusTcpTransactionIds();
    void modbusTcpOtherTransactionDropped();
    void modbusTcpDeviceException();
    void modbusTcpFarEndNotModbus();
    void modbusTcpNobodyListening();
    void rtuOverTcpThroughRelay();
};

void NetLinesTest::netPorts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<NetPort::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    using K = NetPort::Kind;
    QTest::newRow("tcp, port given") << "tcp://127.0.0.1:1502" << true << K::ModbusTcp << "127.0.0.1" << 1502;
    QTest::newRow("tcp, port 502 left out")
        << "tcp://gateway.local" << true << K::ModbusTcp << "gateway.local" << 502;
    QTest::newRow("tcp, a slash after the host")
        << "tcp://10.1.2.3:503/" << true << K::ModbusTcp << "10.1.2.3" << 503;
    QTest::newRow("tcp, IPv6") << "tcp://[::1]:1502" << true << K::ModbusTcp << "::1" << 1502;
    QTest::newRow("TCP in capitals") << "TCP://127.0.0.1" << true << K::ModbusTcp << "127.0.0.1" << 502;
    QTest::newRow("rtu+tcp") << "rtu+tcp://192.168.1.50:4001" << true << K::RtuOverTcp << "192.168.1.50"
                             << 4001;
    QTest::newRow("rtu+tcp without its port")
        << "rtu+tcp://192.168.1.50" << false << K::RtuOverTcp << "" << 0;
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("port 70000") << "tcp://127.0.0.1:70000" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("no host") << "tcp://:502" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("a path") << "tcp://127.0.0.1:502/dev/ttyUSB0" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("a query") << "tcp://127.0.0.1:502?unit=7" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("a user") << "tcp://admin@127.0.0.1:502" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("udp") << "udp://127.0.0.1:502" << false << K::ModbusTcp << "" << 0;
    QTest::newRow("a port name") << "COM4" << false << K::ModbusTcp << "" << 0;
}

void NetLinesTest::netPorts() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(NetPort::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString error;
    const auto parsed = ParseNetPort(text, error);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY(IsNetPortText(text));
    QCOMPARE(parsed->kind, kind);
    QCOMPARE(parsed->host, host);
    QCOMPARE(int(parsed->port), port);
}

// The session's RTU frame goes out as a Modbus TCP frame (unit id, PDU, no CRC); the reply comes back
// RTU-shaped and is judged right, its values decoded.
void NetLinesTest::modbusTcpRead() {
    TcpSession t;
    QVERIFY(t.open());
    QCOMPARE(t.line->silenceBaud(), 0);
    t.device.answer = [](const QByteArray& frame) { return ReplyTo(frame, FiveRegisters); };
    QSignalSpy sent(t.line.get(), &Line::bytesSent);
    const Answer<Measurement> m = ReadMeasurement(*t.session, 7);
    QVERIFY(m.ok());
    QCOMPARE(m.value->raw[0], 2345);
    QCOMPARE(m.value->raw[4], 3210);
    QCOMPARE(t.device.frames.size(), 1);
    QCOMPARE(t.device.frames[0], QByteArray::fromHex("0001 0000 0006 07 0300000005"));
    QCOMPARE(m.exchange.reply, RawWithCrc("07" + FiveRegisters.toHex()));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].toByteArray(), RawOf(MeasurementQueryFrame(7, 3, 0, 5)));
}

// Each request has a transaction id of its own; a write and the address query go out as they are.
void NetLinesTest::modbusTcpTransactionIds() {
    TcpSession t;
    QVERIFY(t.open());
    t.device.answer = [](const QByteArray& frame) {
        const QByteArray pdu = frame.mid(7);
        if (pdu[0] == 0x06)
            return ReplyTo(frame, pdu); // a write's echo
        if (pdu[0] == 0x25)
            return ReplyTo(frame, QByteArray::fromHex("25022A00"));
        return ReplyTo(frame, FiveRegisters);
    };
    QVERIFY(ReadMeasurement(*t.session, 7).ok());
    const Answer<uint16_t> w = WriteParameter(*t.session, 7, 7, 10);
    QVERIFY(w.ok());
    QCOMPARE(*w.value, 10);
    const Answer<uint8_t> a = QueryAddress(*t.session);
    QVERIFY(a.ok());
    QCOMPARE(*a.value, 42);
    QCOMPARE(t.device.frames.size(), 3);
    QCOMPARE(t.device.frames[1], QByteArray::fromHex("0002 0000 0006 07 060A0D000A"));
    QCOMPARE(t.device.frames[2], QByteArray::fromHex("0003 0000 0006 FA 2502000001"));
    QCOMPARE(t.line->lastTransactionId(), 3);
}

// A reply to another transaction (one whose time-out has passed) is no reply to this one.
void NetLinesTest::modbusTcpOtherTransactionDropped() {
    TcpSession t;
    QVERIFY(t.open());
    t.device.answer = [](const QByteArray& frame) { return ReplyTo(frame, FiveRegisters, -1); };
    const Exchange late = ExchangeAndWait(*t.session, MeasurementQueryFrame(7, 3, 0, 5));
    QVERIFY(late.sent);
    QCOMPARE(late.judgement.verdict, ReplyVerdict::NoReply);
    QVERIFY(late.reply.isEmpty());
    // The stale one first, then the right one, in one write: the right one counts.
    t.device.answer = [](const QByteArray& frame) {
        return ReplyTo(frame, FiveRegisters, -1) + ReplyTo(frame, FiveRegisters);
    };
    QVERIFY(ExchangeAndWait(*t.session, MeasurementQueryFrame(7, 3, 0, 5)).right());
}

// The device's exception reaches the session as the exception it is: 0x0B from a gateway whose
// sensor did not answer.
void NetLinesTest::modbusTcpDeviceException() {
    TcpSession t;
    QVERIFY(t.open());
    t.device.answer = [](const QByteArray& frame) { return ReplyTo(frame, QByteArray::fromHex("830B")); };
    const Exchange e = ExchangeAndWait(*t.session, MeasurementQueryFrame(9, 3, 0, 5));
    QCOMPARE(e.judgement.verdict, ReplyVerdict::Exception);
    QCOMPARE(int(e.judgement.exceptionCode), 0x0B);
    QCOMPARE(e.tries, 1); // an exception is an answer: no retry
}

// A far end that sends what is no Modbus TCP (protocol id 1): the connection ends and the line is
// closed, with why.
void NetLinesTest::modbusTcpFarEndNotModbus() {
    TcpSession t;
    QVERIFY(t.open());
    t.device.answer = [](const QByteArray&) { return QByteArray::fromHex("0001 0001 0003 07 8302"); };
    QSignalSpy closed(t.line.get(), &Line::closed);
    const Exchange e = ExchangeAndWait(*t.session, MeasurementQueryFrame(7, 3, 0, 5));
    QVERIFY(!e.right());
    QVERIFY(closed.size() == 1 || closed.wait(5000));
    QVERIFY(!t.line->isOpen());
    QVERIFY(t.line->lastError().contains(QLatin1String("not Modbus TCP")));
    // Closed, nothing goes out.
    QVERIFY(!ExchangeAndWait(*t.session, MeasurementQueryFrame(7, 3, 0, 5)).sent);
}

void NetLinesTest::modbusTcpNobodyListening() {
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ModbusTcpLine line(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!line.open(5000));
    QVERIFY(!line.isOpen());
    QVERIFY(!line.lastError().isEmpty());
}

// RTU frames, CRC and all, through a relay to the simulated sensor; the silence rule at the far line's
// rate.
void NetLinesTest::rtuOverTcpThroughRelay() {
    QTemporaryDir ports;
    SimProcess sim;
    QVERIFY2(sim.start({"--ports", ports.path(), "--com", "4", "--baud", "19200", "--address", "1,7,42"}),
             qPrintable(sim.errorText()));
    RtuRelay relay;
    QVERIFY2(relay.start(sim.device), qPrintable(relay.errorText()));
    RtuOverTcpLine line(QStringLiteral("127.0.0.1"), relay.port(), 19200);
    QCOMPARE(line.silenceBaud(), 19200);
    QVERIFY2(line.open(5000), qPrintable(line.lastError()));
    Session session(line);
    session.setTimeoutMs(1000);
    QSignalSpy sent(&line, &Line::bytesSent);
    for (const uint8_t unit : {1, 7, 42}) {
        const Answer<Measurement> m = ReadMeasurement(session, unit);
        QVERIFY2(m.ok(), qPrintable(QStringLiteral("unit %1").arg(unit)));
    }
    const Answer<std::vector<ParameterReading>> p = ReadParameters(session, 42);
    QVERIFY(p.ok());
    // What went out is the RTU frame itself.
    QCOMPARE(sent.first()[0].toByteArray(), RawOf(MeasurementQueryFrame(1, 3, 0, 5)));
    // A unit with nothing at it: a time-out, as on a serial line.
    session.setTimeoutMs(300);
    QCOMPARE(ExchangeAndWait(session, MeasurementQueryFrame(9, 3, 0, 5)).judgement.verdict,
             ReplyVerdict::NoReply);
    // The relay gone: the line closes.
    QSignalSpy closed(&line, &Line::closed);
    relay.stop();
    QVERIFY(closed.size() == 1 || closed.wait(5000));
    QVERIFY(!line.isOpen());
}

QTEST_GUILESS_MAIN(NetLinesTest)
#include "tst_net_lines.moc"
