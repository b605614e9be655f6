// The gateway's Modbus TCP server as a process, against clients this project did not write (mbpoll,
// pymodbus) and against frames written out byte by byte: three simulated sensors on one line (1, 7,
// 42), a configured sensor with nothing at its address (9), a broker that shows the polls going on.
#include "GatewayParts.h"
#include "ModbusClients.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

namespace {

const QList<int> Units{1, 7, 42};
constexpr int SilentUnit = 9;  // configured, nothing at it
constexpr int UnknownUnit = 5; // not configured

QString ConfigText(const QString& device, quint16 brokerPort, quint16 port) {
    QString text =
        QStringLiteral("[line]\nport = \"%1\"\nbaud = 19200\ntimeout_ms = 300\nretries = 1\n\n").arg(device);
    for (const int unit : Units + QList<int>{SilentUnit})
        text +=
            QStringLiteral("[[sensor]]\nname = \"bed-%1\"\naddress = %1\ninterval_ms = 1000\n\n").arg(unit);
    text += QStringLiteral("[mqtt]\nurl = \"mqtt://127.0.0.1:%1\"\nclient_id = \"t7k5-gateway-modbus-tcp\"\n"
                           "prefix = \"t7k5\"\ndiscovery = false\n\n")
                .arg(brokerPort);
    // Every client of these tests comes from one address: the bound by address as high as the one in all.
    text += QStringLiteral("[modbus_tcp]\nlisten = \"127.0.0.1:%1\"\nallow = [\"127.0.0.1/32\"]\n"
                           "writes = false\nforward_any = false\nconnections_per_address = 32\n")
                .arg(port);
    return text;
}

// The readings the broker carried for a sensor whose status is ok.
int OkReadings(Subscriber& subscriber, int unit) {
    int ok = 0;
    for (const Subscriber::Message& m : subscriber.on(QStringLiteral("t7k5/bed-%1/state").arg(unit))) {
        const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
        if (o.value(QStringLiteral("status")).toString() == QStringLiteral("ok"))
            ++ok;
    }
    return ok;
}

} // namespace

class GatewayModbusTcpTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void mbpollReadsEveryUnit();
    void pymodbusReadsAndExceptions();
    void eightClientsWhileThePollsGoOn();
    void mbpollAndCliAtOnce();
    void cliSaysWhatTheGatewaySaid_data();
    void cliSaysWhatTheGatewaySaid();
    void transactionIdsEchoed();
    void badFramesDropOnlyTheirClient_data();
    void badFramesDropOnlyTheirClient();
    void halfHeaderHoldsNobodyUp();
    void thousandConnectionsOpenedAndDropped();
    void clientFromAnotherNetworkRefused();

private:
    // A read of unit 7's measurements over a fresh connection: the gateway is serving.
    bool serves();

    QTemporaryDir ports_;
    SimProcess sim_;
    Broker broker_;
    Subscriber subscriber_;
    GatewayProcess gateway_;
    quint16 port_ = 0;
};

void GatewayModbusTcpTest::initTestCase() {
    QVERIFY(ports_.isValid());
    QVERIFY2(sim_.start({"--ports", ports_.path(), "--com", "4", "--baud", "19200", "--address", "1,7,42"}),
             qPrintable(sim_.errorText()));
    QVERIFY2(broker_.start(), qPrintable(broker_.errorText()));
    QVERIFY(subscriber_.start(broker_.port(), QStringLiteral("t7k5/+/state")));
    port_ = FreePort();
    QVERIFY(port_ != 0);
    QVERIFY(gateway_.start(ConfigText(sim_.device, broker_.port(), port_), ports_.path()));
    QVERIFY2(gateway_.waitForLog(QStringLiteral("modbus-tcp: listening"), 15000), qPrintable(gateway_.log()));
    // The polls have begun: every sensor that is there has been read once.
    for (const int unit : Units)
        QVERIFY2(WaitUntil([&] { return OkReadings(subscriber_, unit) > 0; }, 15000),
                 qPrintable(gateway_.log()));
}

void GatewayModbusTcpTest::cleanupTestCase() {
    QVERIFY(gateway_.stop());
}

bool GatewayModbusTcpTest::serves() {
    RawClient client;
    if (!client.connectTo(port_))
        return false;
    client.send(RawClient::ReadRequest(0x0777, 7, 0, 5));
    const QList<QByteArray> replies = client.replies(1);
    if (replies.size() != 1)
        return false;
    const ReplyParts parts = PartsOf(replies.first());
    const auto registers = RegistersOf(parts.pdu);
    return parts.transactionId == 0x0777 && parts.unitId == 7 && registers && InSimulatedBands(*registers);
}

// mbpoll reads registers 0..4 and the parameters of each unit through the gateway.
void GatewayModbusTcpTest::mbpollReadsEveryUnit() {
    const QString port = QString::number(port_);
    const CliResult m = RunCli(
        {"-m", "tcp", "-p", port, "-a", "1,7,42", "-0", "-r", "0", "-c", "5", "-1", "-o", "5", "127.0.0.1"},
        {}, 60000, QStringLiteral("mbpoll"));
    QVERIFY2(m.exitCode == 0, qPrintable(m.out + m.err));
    const QRegularExpression value(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"));
    QMap<int, std::vector<int>> measured;
    int unit = -1;
    for (const QString& line : m.outLines()) {
        if (line.startsWith(QLatin1String("-- Polling slave ")))
            unit = line.mid(17).section(QLatin1Char('.'), 0, 0).toInt();
        const auto match = value.match(line);
        if (match.hasMatch() && unit > 0)
            measured[unit].push_back(match.captured(2).toInt());
    }
    QCOMPARE(measured.keys(), Units);
    for (const int u : Units)
        QVERIFY2(InSimulatedBands(measured[u]), qPrintable(QStringLiteral("unit %1: %2").arg(u).arg(m.out)));

    const CliResult p = RunCli(
        {"-m", "tcp", "-p", port, "-a", "42", "-0", "-r", "7", "-c", "24", "-1", "-o", "5", "127.0.0.1"}, {},
        60000, QStringLiteral("mbpoll"));
    QVERIFY2(p.exitCode == 0, qPrintable(p.out + p.err));
    std::vector<int> parameters;
    for (const QString& line : p.outLines()) {
        const auto match = value.match(line);
        if (match.hasMatch())
            parameters.push_back(match.captured(2).toInt());
    }
    QCOMPARE(parameters, FactoryParameters());
}

// pymodbus: the three sensors' values; 0x0B for the configured unit with nothing at it, 0x0A for a unit
// the configuration does not have, exception 01 for a write while writes are off.
void GatewayModbusTcpTest::pymodbusReadsAndExceptions() {
    const CliResult r = RunPymodbus(
        port_, {"read", "1", "7", "42", QString::number(SilentUnit), QString::number(UnknownUnit)});
    const QStringList lines = r.outLines();
    QVERIFY2(lines.size() == 5, qPrintable(r.out + r.err));
    for (int k = 0; k < 3; ++k)
        QVERIFY2(lines[k].startsWith(QStringLiteral("%1 ok ").arg(Units[k])), qPrintable(r.out));
    QCOMPARE(lines[3], QStringLiteral("%1 exception 11").arg(SilentUnit));
    QCOMPARE(lines[4], QStringLiteral("%1 exception 10").arg(UnknownUnit));
    QCOMPARE(r.exitCode, 0); // the values lie in the sensors' bands

    const CliResult w = RunPymodbus(port_, {"write", "7", QString::number(0x0A0D), "5"});
    QCOMPARE(w.outLines(), QStringList{QStringLiteral("7 exception 1")});
    // Nothing was written: the row still holds its factory value.
    RawClient client;
    QVERIFY(client.connectTo(port_));
    client.send(RawClient::ReadRequest(1, 7, 13, 1));
    const QList<QByteArray> replies = client.replies(1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(RegistersOf(PartsOf(replies.first()).pdu).value_or(std::vector<int>{}), std::vector<int>{0});
}

// Eight pymodbus clients at once, each reading all three sensors over and over while the gateway
// polls them: every reply right, and the polls go on through it.
void GatewayModbusTcpTest::eightClientsWhileThePollsGoOn() {
    QMap<int, int> before;
    for (const int unit : Units)
        before[unit] = OkReadings(subscriber_, unit);
    QElapsedTimer clock;
    clock.start();
    const CliResult r = RunPymodbus(port_, {"together", "8", "6", "1", "7", "42"}, 240000);
    const double seconds = clock.elapsed() / 1000.0;
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(r.outLines().size(), 8);
    for (const QString& line : r.outLines())
        QVERIFY2(line.endsWith(QLatin1String(" ok 18 bad 0")), qPrintable(r.out));
    // The polls kept going: each sensor, polled every second, was read rightly at least once for every
    // two seconds the clients ran (a starved poll would show none at all).
    QTest::qWait(1500); // the last readings reach the subscriber
    for (const int unit : Units) {
        const int polls = OkReadings(subscriber_, unit) - before[unit];
        QVERIFY2(polls >= static_cast<int>(seconds / 2),
                 qPrintable(QStringLiteral("bed-%1: %2 readings in %3 s").arg(unit).arg(polls).arg(seconds)));
    }
}

// mbpoll polling one sensor and t7k5-cli polling another over tcp:// at the same time, on the same line:
// every poll of each right.
void GatewayModbusTcpTest::mbpollAndCliAtOnce() {
    QProcess mbpoll;
    // Its output line by line (stdbuf), so that what it printed is there when it is stopped.
    mbpoll.start(QStringLiteral("stdbuf"),
                 {"-oL", "mbpoll", "-m", "tcp", "-p", QString::number(port_), "-a", "42", "-0", "-r", "0",
                  "-c", "5", "-l", "100", "-o", "5", "127.0.0.1"});
    QVERIFY(mbpoll.waitForStarted(10000));
    const CliResult cli =
        RunCli({"poll", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port_), "--address", "1",
                "--interval", "100", "--count", "20", "--timeout", "2000", "--format", "csv"},
               {}, 60000);
    mbpoll.terminate();
    QVERIFY(mbpoll.waitForFinished(10000));
    QVERIFY2(cli.exitCode == 0, qPrintable(cli.err));
    QCOMPARE(cli.outLines().size(), 21);
    for (const QString& row : cli.outLines().mid(1))
        QCOMPARE(row.section(QLatin1Char(','), 1, 2), QStringLiteral("1,ok"));
    // mbpoll's polls while the tool ran: each a block of five values in the sensor's bands.
    const QStringList lines = QString::fromUtf8(mbpoll.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QRegularExpression value(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"));
    std::vector<int> block;
    int blocks = 0;
    for (const QString& line : lines) {
        const auto match = value.match(line);
        if (!match.hasMatch())
            continue;
        block.push_back(match.captured(2).toInt());
        if (block.size() == 5) {
            QVERIFY2(InSimulatedBands(block), qPrintable(lines.join(QLatin1Char('\n'))));
            block.clear();
            ++blocks;
        }
    }
    QVERIFY2(blocks >= 5, qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(!lines.join(QString()).contains(QLatin1String("error")),
             qPrintable(lines.join(QLatin1Char('\n'))));
}

void GatewayModbusTcpTest::cliSaysWhatTheGatewaySaid_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("message");
    QTest::newRow("0x0B, nothing at a configured unit")
        << SilentUnit << QStringLiteral("the gateway says no device answered at address 9 (exception 0B");
    QTest::newRow("0x0A, a unit not configured")
        << UnknownUnit << QStringLiteral("the gateway does not reach address 5 (exception 0A");
}

// t7k5-cli over tcp:// tells a gateway's exceptions for what they are: no sensor answered, or none is
// reached; the sensor did not answer (exit status 1).
void GatewayModbusTcpTest::cliSaysWhatTheGatewaySaid() {
    QFETCH(int, unit);
    QFETCH(QString, message);
    const CliResult r = RunCli({"read", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port_),
                                "--address", QString::number(unit), "--timeout", "3000", "--retries", "0"},
                               {}, 60000);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

// Requests one behind the other on one connection, each with its own transaction id: each reply
// carries the id and the unit of its request.
void GatewayModbusTcpTest::transactionIdsEchoed() {
    RawClient client;
    QVERIFY(client.connectTo(port_));
    const QList<int> ids{0x0000, 0xBEEF, 0x1234, 0xFFFF};
    const QList<int> units{1, 7, 42, 7};
    QByteArray requests;
    for (int k = 0; k < ids.size(); ++k)
        requests +=
            RawClient::ReadRequest(static_cast<uint16_t>(ids[k]), static_cast<uint8_t>(units[k]), 0, 5);
    client.send(requests);
    const QList<QByteArray> replies = client.replies(ids.size());
    QCOMPARE(replies.size(), ids.size());
    QMap<int, int> unitOfId;
    for (const QByteArray& reply : replies) {
        const ReplyParts parts = PartsOf(reply);
        QCOMPARE(parts.protocolId, 0);
        const auto registers = RegistersOf(parts.pdu);
        QVERIFY(registers && InSimulatedBands(*registers));
        unitOfId[parts.transactionId] = parts.unitId;
    }
    for (int k = 0; k < ids.size(); ++k)
        QCOMPARE(unitOfId.value(ids[k], -1), units[k]);
}

void GatewayModbusTcpTest::badFramesDropOnlyTheirClient_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("dropped"); // by the gateway; else the client leaves and the gateway serves on
    QTest::newRow("protocol id 1") << QByteArray::fromHex("0001 0001 0006 07 0300000005") << true;
    QTest::newRow("protocol id FFFF") << QByteArray::fromHex("0001 FFFF") << true;
    QTest::newRow("length 0") << QByteArray::fromHex("0001 0000 0000 07") << true;
    QTest::newRow("length 1") << QByteArray::fromHex("0001 0000 0001 07") << true;
    QTest::newRow("length 255") << QByteArray::fromHex("0001 0000 00FF 07") + QByteArray(254, '\x03') << true;
    QTest::newRow("length FFFF") << QByteArray::fromHex("0001 0000 FFFF") << true;
    // The stream cannot be trusted past a bad frame: the connection ends, with the request before it.
    QTest::newRow("a right frame, then protocol id 2")
        << RawClient::ReadRequest(1, 7, 0, 5) + QByteArray::fromHex("0002 0002 0006 07 0300000005") << true;
    QTest::newRow("truncated header, client leaves") << QByteArray::fromHex("0001 00") << false;
    QTest::newRow("header without its PDU, client leaves")
        << QByteArray::fromHex("0001 0000 0006 07") << false;
    QTest::newRow("a thousand zero bytes") << QByteArray(1000, '\0') << true;
}

void GatewayModbusTcpTest::badFramesDropOnlyTheirClient() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, dropped);
    RawClient other; // a client beside it, served before and after
    QVERIFY(other.connectTo(port_));
    RawClient bad;
    QVERIFY(bad.connectTo(port_));
    bad.send(bytes);
    if (dropped) {
        QVERIFY(bad.closedByPeer(10000));
    } else {
        bad.socket().abort();
    }
    other.send(RawClient::ReadRequest(0x4242, 42, 0, 5));
    const QList<QByteArray> replies = other.replies(1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(PartsOf(replies.first()).transactionId, 0x4242);
    QVERIFY(serves());
}

// A client that sends half a header and waits holds nobody up; the gateway drops it in the end.
void GatewayModbusTcpTest::halfHeaderHoldsNobodyUp() {
    RawClient waiting;
    QVERIFY(waiting.connectTo(port_));
    waiting.send(QByteArray::fromHex("00010000"));
    for (int k = 0; k < 5; ++k)
        QVERIFY(serves());
    QVERIFY(waiting.socket().state() == QAbstractSocket::ConnectedState);
    QVERIFY(waiting.closedByPeer(30000));
    QVERIFY(gateway_.waitForLog(QStringLiteral("a frame begun and not finished"), 5000));
}

// A thousand connections opened and dropped, some in crowds larger than the gateway takes at once,
// some after half a frame: the gateway serves on.
void GatewayModbusTcpTest::thousandConnectionsOpenedAndDropped() {
    int opened = 0;
    int refused = 0;
    for (int round = 0; opened < 1000; ++round) {
        // Twenty or more a round when the gateway takes them: a round that opens none fails the test
        // rather than looping on.
        QVERIFY2(round < 200, qPrintable(QStringLiteral("only %1 connections opened").arg(opened)));
        const int crowd = round % 5 == 0 ? 50 : 20; // 50 is more than the 32 clients it takes at once
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int k = 0; k < crowd; ++k) {
            auto client = std::make_unique<RawClient>();
            if (client->connectTo(port_))
                ++opened;
            if (k % 3 == 0)
                client->send(QByteArray::fromHex("0001 0000 0006"));
            clients.push_back(std::move(client));
        }
        if (crowd == 50) {
            // Those beyond the bound are closed at once.
            QVERIFY(WaitUntil(
                [&] {
                    int closed = 0;
                    for (auto& c : clients) {
                        c->socket().waitForReadyRead(0);
                        closed += c->socket().state() != QAbstractSocket::ConnectedState;
                    }
                    return closed >= crowd - 32;
                },
                10000));
            ++refused;
        }
        for (auto& c : clients)
            c->socket().abort();
    }
    QVERIFY(opened >= 1000);
    QVERIFY(refused > 0);
    QVERIFY(gateway_.waitForLog(QStringLiteral("clients connected already"), 5000));
    QVERIFY(WaitUntil([&] { return serves(); }, 10000));
    QVERIFY(gateway_.running());
}

// Only 127.0.0.1/32 is allowed: a client from 127.0.0.2 is closed at once, and the log says so.
void GatewayModbusTcpTest::clientFromAnotherNetworkRefused() {
    RawClient outsider;
    QVERIFY(outsider.connectTo(port_, QHostAddress(QStringLiteral("127.0.0.2"))));
    outsider.send(RawClient::ReadRequest(1, 7, 0, 5));
    QVERIFY(outsider.closedByPeer(10000));
    QVERIFY(gateway_.waitForLog(QStringLiteral("client 127.0.0.2 refused"), 5000));
    QVERIFY(gateway_.log().contains(QStringLiteral("refused: not in the allowed networks")));
    const CliResult r = RunPymodbus(port_, {"from", "127.0.0.2", "7"});
    QCOMPARE(r.outLines(), QStringList{QStringLiteral("refused")});
    QVERIFY(serves());
}

QTEST_GUILESS_MAIN(GatewayModbusTcpTest)
#include "tst_gateway_modbus_tcp.moc"
