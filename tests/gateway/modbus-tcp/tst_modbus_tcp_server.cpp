// The Modbus TCP server in this process, on the gateway's real sensor client to the simulated sensor,
// where the client's lane itself can be watched: a client's requests wait in its own connection, not in
// the lane; a full lane answers exception 06; a line that is down answers 0x0A at once.
#include "GatewayParts.h"
#include "ModbusClients.h"
#include "ModbusTcpServer.h"
#include "SensorClient.h"
#include "SerialLinePort.h"
#include "SimProcess.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;
using namespace t7k5::gateway;
using namespace t7k5::test;

namespace {

constexpr int SensorAddress = 7;

// A sensor that takes every request and answers none, so that each exchange lasts its time-out.
struct SilentLine {
    QTemporaryDir ports;
    SimProcess sim;
    std::unique_ptr<SensorClient> client;
    std::unique_ptr<ModbusTcpServer> server;

    bool start(const ClientLimits& limits, const QString& device = {}) {
        if (device.isEmpty() && !sim.start({"--ports", ports.path(), "--com", "4", "--baud", "19200",
                                            "--address", "7", "--drop-rate", "1"}))
            return false;
        client = std::make_unique<SensorClient>(std::make_unique<SerialLinePort>(
            device.isEmpty() ? sim.device : device, PortNames(ports.path()), 19200));
        client->setTimeoutMs(50);
        client->setRetries(0);
        client->start();
        ModbusTcpSettings settings;
        settings.port = 0;
        settings.allow = {QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8"))};
        settings.rules.sensorAddresses = {SensorAddress};
        server = std::make_unique<ModbusTcpServer>(settings, *client, limits);
        QString error;
        return server->listen(error);
    }
};

QByteArray Requests(int count) {
    QByteArray bytes;
    for (int id = 1; id <= count; ++id)
        bytes += RawClient::ReadRequest(static_cast<uint16_t>(id), SensorAddress, 0, 5);
    return bytes;
}

} // namespace

class ModbusTcpServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestsWaitInTheirConnection();
    void fullLaneAnswersBusy_data();
    void fullLaneAnswersBusy();
    void lineDownAnswersAtOnce();
};

// Twenty requests in one write: at most the connection's share is in the client's lane at any time; every one
// is answered in turn (0x0B: the sensor is silent), each with its own transaction id.
void ModbusTcpServerTest::requestsWaitInTheirConnection() {
    SilentLine line;
    ClientLimits limits;
    limits.pendingRequests = 3;
    QVERIFY(line.start(limits));
    QVERIFY(WaitUntil([&] { return line.client->lineUp(); }, 10000));
    RawClient client;
    QVERIFY(client.connectTo(line.server->port()));
    client.send(Requests(20));
    int longest = 0;
    QList<QByteArray> replies;
    QVERIFY(WaitUntil(
        [&] {
            longest = std::max(longest, line.client->waiting());
            replies += client.replies(1, 20);
            return replies.size() >= 20;
        },
        30000));
    QVERIFY2(longest <= limits.pendingRequests, qPrintable(QString::number(longest)));
    for (int k = 0; k < 20; ++k) {
        const ReplyParts parts = PartsOf(replies[k]);
        QCOMPARE(parts.transactionId, k + 1);
        QCOMPARE(parts.pdu, QByteArray::fromHex("830B"));
    }
}

// What the client's network lane cannot take is answered with exception 06 (server device busy) at once,
// the rest in turn: more requests than the lane holds, from connections within their own share each; and
// more than one connection's share from one connection, while another is still served.
void ModbusTcpServerTest::fullLaneAnswersBusy_data() {
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("each");
    QTest::addColumn<int>("fewestBusy");
    QTest::addColumn<int>("mostBusy");
    const int share = SensorClient::OwnerShare;
    const int lanes = SensorClient::NetworkLaneSize / share;
    QTest::newRow("the lane") << lanes + 2 << share << 1 << 2 * share;
    QTest::newRow("one connection's share") << 1 << share + 20 << 1 << 20;
}

void ModbusTcpServerTest::fullLaneAnswersBusy() {
    QFETCH(int, connections);
    QFETCH(int, each);
    QFETCH(int, fewestBusy);
    QFETCH(int, mostBusy);
    SilentLine line;
    ClientLimits limits;
    limits.pendingRequests = 200;
    QVERIFY(line.start(limits));
    QVERIFY(WaitUntil([&] { return line.client->lineUp(); }, 10000));
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int k = 0; k < connections; ++k) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(line.server->port()));
    }
    for (const auto& client : clients)
        client->send(Requests(each));
    int busy = 0;
    int silent = 0;
    for (const auto& client : clients) {
        QList<QByteArray> replies;
        QVERIFY(WaitUntil(
            [&] {
                replies += client->replies(1, 20);
                return replies.size() >= each;
            },
            60000));
        QSet<int> ids;
        for (const QByteArray& reply : replies) {
            const ReplyParts parts = PartsOf(reply);
            ids << parts.transactionId;
            busy += parts.pdu == QByteArray::fromHex("8306");
            silent += parts.pdu == QByteArray::fromHex("830B");
        }
        QCOMPARE(ids.size(), each);
    }
    QVERIFY2(busy >= fewestBusy && busy <= mostBusy, qPrintable(QString::number(busy)));
    QCOMPARE(busy + silent, connections * each);
}

// No line (its device is not there): a request is answered 0x0A at once, nothing waits.
void ModbusTcpServerTest::lineDownAnswersAtOnce() {
    SilentLine line;
    QVERIFY(line.start({}, QStringLiteral("/dev/t7k5-no-such-device")));
    QVERIFY(!line.client->lineUp());
    RawClient client;
    QVERIFY(client.connectTo(line.server->port()));
    client.send(Requests(3));
    const QList<QByteArray> replies = client.replies(3);
    QCOMPARE(replies.size(), 3);
    for (const QByteArray& reply : replies)
        QCOMPARE(PartsOf(reply).pdu, QByteArray::fromHex("830A"));
    QCOMPARE(line.client->waiting(), 0);
}

QTEST_GUILESS_MAIN(ModbusTcpServerTest)
#include "tst_modbus_tcp_server.moc"
