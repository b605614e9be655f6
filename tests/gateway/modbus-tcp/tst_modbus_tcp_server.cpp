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
#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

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
    void connectionsPerAddressBounded();
    void idleClientDropped();
    void departedClientsShareOfTheQueueBounded();
    void acceptingResumesAfterRunningOutOfDescriptors();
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
    // Every connection here comes from one address: its bounds by address out of the way of the lane's.
    limits.pendingRequests = 200;
    limits.pendingPerAddress = 1000;
    limits.connectionsPerAddress = 1000;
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

// Two clients at most from one address: a third is closed at once and counted, another address is served,
// and the log names the address once however often it is refused.
void ModbusTcpServerTest::connectionsPerAddressBounded() {
    SilentLine line;
    ClientLimits limits;
    limits.connectionsPerAddress = 2;
    QVERIFY(line.start(limits, QStringLiteral("/dev/t7k5-no-such-device")));
    QStringList log;
    connect(line.server.get(), &ModbusTcpServer::logged, [&](const QString& text) { log << text; });
    RawClient a;
    RawClient b;
    QVERIFY(a.connectTo(line.server->port()));
    QVERIFY(b.connectTo(line.server->port()));
    QVERIFY(WaitUntil([&] { return line.server->clientCount() == 2; }, 5000));
    for (int k = 0; k < 5; ++k) {
        RawClient over;
        QVERIFY(over.connectTo(line.server->port()));
        QVERIFY(over.closedByPeer(5000));
    }
    QCOMPARE(line.server->refusals().value(QStringLiteral("connections_per_address")), quint64(5));
    QCOMPARE(log.filter(QStringLiteral("refused")).size(), 1);
    QVERIFY2(
        log.filter(QStringLiteral("refused")).front().contains(QStringLiteral("client 127.0.0.1 refused")),
        qPrintable(log.join(QLatin1Char('\n'))));
    RawClient other;
    QVERIFY(other.connectTo(line.server->port(), QHostAddress(QStringLiteral("127.0.0.2"))));
    other.send(Requests(1));
    QCOMPARE(other.replies(1).size(), 1);
    // The one connection line a minute for the address, not one a connection.
    QCOMPARE(log.filter(QStringLiteral("127.0.0.1 connected")).size(), 1);
}

// A client that sends nothing within the idle time-out is dropped and counted; one that keeps sending stays.
void ModbusTcpServerTest::idleClientDropped() {
    SilentLine line;
    ClientLimits limits;
    limits.idleTimeoutMs = 1000;
    QVERIFY(line.start(limits, QStringLiteral("/dev/t7k5-no-such-device")));
    RawClient idle;
    RawClient busy;
    QVERIFY(idle.connectTo(line.server->port()));
    QVERIFY(busy.connectTo(line.server->port()));
    for (int k = 0; k < 6; ++k) {
        busy.send(Requests(1));
        QCOMPARE(busy.replies(1).size(), 1);
        QTest::qWait(300);
    }
    QVERIFY(idle.closedByPeer(5000));
    QCOMPARE(busy.socket().state(), QAbstractSocket::ConnectedState);
    QCOMPARE(line.server->refusals().value(QStringLiteral("idle")), quint64(1));
}

// Clients that send a request and close, again and again: their requests still in the queue count against
// their address, so the queue never holds more of them than the address's share.
void ModbusTcpServerTest::departedClientsShareOfTheQueueBounded() {
    SilentLine line;
    ClientLimits limits;
    limits.pendingPerAddress = 3;
    QVERIFY(line.start(limits));
    QVERIFY(WaitUntil([&] { return line.client->lineUp(); }, 10000));
    int most = 0;
    for (int k = 0; k < 30; ++k) {
        RawClient client;
        QVERIFY(client.connectTo(line.server->port(), QHostAddress(QStringLiteral("127.0.0.2"))));
        client.send(Requests(2));
        QTest::qWait(5);
        client.socket().abort();
        most = std::max(most, line.client->waiting());
    }
    QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    // Another address is served meanwhile, within its own share.
    RawClient good;
    QVERIFY(good.connectTo(line.server->port()));
    good.send(Requests(1));
    const QList<QByteArray> replies = good.replies(1, 20000);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(PartsOf(replies.front()).pdu, QByteArray::fromHex("830B"));
}

// The process out of descriptors: accept fails, the server pauses and takes connections again once some are
// free, rather than never again.
void ModbusTcpServerTest::acceptingResumesAfterRunningOutOfDescriptors() {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own for its checks (it probes memory through a
    // pipe), so a process out of them gets false reports; the normal build runs this.
    QSKIP("a process out of descriptors is not judged under the sanitizers");
#endif
    SilentLine line;
    ClientLimits limits;
    limits.acceptPauseMs = 100;
    QVERIFY(line.start(limits, QStringLiteral("/dev/t7k5-no-such-device")));
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    // The soft limit brought down near what is open, and every descriptor under it taken but four, which
    // the clients' sockets take: the server has none left to accept their connections with.
    const int probe = ::dup(0);
    QVERIFY(probe >= 0);
    ::close(probe);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(probe + 64);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
    std::vector<int> held;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        held.push_back(fd);
    QVERIFY(held.size() > 4);
    for (int k = 0; k < 4; ++k) {
        ::close(held.back());
        held.pop_back();
    }
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int k = 0; k < 4; ++k) {
        clients.push_back(std::make_unique<RawClient>());
        clients.back()->socket().connectToHost(QHostAddress::LocalHost, line.server->port());
    }
    const bool failed =
        WaitUntil([&] { return line.server->refusals().value(QStringLiteral("accept_failed")) >= 1; }, 5000);
    for (int fd : held)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(failed);
    // Descriptors free again: the connections that waited in the kernel's backlog are taken and served.
    for (auto& client : clients) {
        client->send(Requests(1));
        QCOMPARE(client->replies(1).size(), 1);
    }
    RawClient after;
    QVERIFY(after.connectTo(line.server->port()));
    after.send(Requests(1));
    QCOMPARE(after.replies(1).size(), 1);
}

QTEST_GUILESS_MAIN(ModbusTcpServerTest)
#include "tst_modbus_tcp_server.moc"
