// The Modbus TCP server in this process, on the gateway's real line queue to the simulated sensor, where
// the queue itself can be watched: a client's requests wait in its own connection, not in the queue;
// a full queue answers exception 06; a line that is down answers 0x0A at once.
#include "GatewayParts.h"
#include "LineQueue.h"
#include "ModbusClients.h"
#include "ModbusTcpServer.h"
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
    std::unique_ptr<LineQueue> queue;
    std::unique_ptr<ModbusTcpServer> server;

    bool start(const ClientLimits& limits, const QString& device = {}) {
        if (device.isEmpty() && !sim.start({"--ports", ports.path(), "--com", "4", "--baud", "19200",
                                            "--address", "7", "--drop-rate", "1"}))
            return false;
        LineConfig line;
        line.port = device.isEmpty() ? sim.device : device;
        line.baud = 19200;
        line.timeoutMs = 50;
        line.retries = 0;
        queue = std::make_unique<LineQueue>(line, ports.path());
        queue->start();
        ModbusTcpSettings settings;
        settings.port = 0;
        settings.allow = {QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8"))};
        settings.rules.sensorAddresses = {SensorAddress};
        LineQueue* q = queue.get();
        server =
            std::make_unique<ModbusTcpServer>(settings,
                                              LineAccess{[q](const RequestFrame& r, LineAccess::Done done) {
                                                             return q->submit(r, std::move(done));
                                                         },
                                                         [q] { return q->lineUp(); }},
                                              limits);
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
    void fullQueueAnswersBusy();
    void lineDownAnswersAtOnce();
};

// Twenty requests in one write: at most the client's share is in the queue at any time; every one is
// answered in turn (0x0B: the sensor is silent), each with its own transaction id.
void ModbusTcpServerTest::requestsWaitInTheirConnection() {
    SilentLine line;
    ClientLimits limits;
    limits.pendingRequests = 3;
    QVERIFY(line.start(limits));
    QVERIFY(WaitUntil([&] { return line.queue->lineUp(); }, 10000));
    RawClient client;
    QVERIFY(client.connectTo(line.server->port()));
    client.send(Requests(20));
    int longest = 0;
    QList<QByteArray> replies;
    QVERIFY(WaitUntil(
        [&] {
            longest = std::max(longest, line.queue->length());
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

// A client allowed more than the queue holds: what the queue cannot take is answered with exception 06
// (server device busy) at once; the rest in turn.
void ModbusTcpServerTest::fullQueueAnswersBusy() {
    SilentLine line;
    ClientLimits limits;
    limits.pendingRequests = 200;
    QVERIFY(line.start(limits));
    QVERIFY(WaitUntil([&] { return line.queue->lineUp(); }, 10000));
    RawClient client;
    QVERIFY(client.connectTo(line.server->port()));
    const int count = LineQueue::ClientLaneSize + 20;
    client.send(Requests(count));
    QList<QByteArray> replies;
    QVERIFY(WaitUntil(
        [&] {
            replies += client.replies(1, 20);
            return replies.size() >= count;
        },
        60000));
    int busy = 0;
    int silent = 0;
    QSet<int> ids;
    for (const QByteArray& reply : replies) {
        const ReplyParts parts = PartsOf(reply);
        ids << parts.transactionId;
        busy += parts.pdu == QByteArray::fromHex("8306");
        silent += parts.pdu == QByteArray::fromHex("830B");
    }
    QCOMPARE(ids.size(), count);
    QVERIFY2(busy >= 1 && busy <= 20, qPrintable(QString::number(busy)));
    QCOMPARE(busy + silent, count);
}

// No line (its device is not there): a request is answered 0x0A at once, nothing waits.
void ModbusTcpServerTest::lineDownAnswersAtOnce() {
    SilentLine line;
    QVERIFY(line.start({}, QStringLiteral("/dev/t7k5-no-such-device")));
    QVERIFY(!line.queue->lineUp());
    RawClient client;
    QVERIFY(client.connectTo(line.server->port()));
    client.send(Requests(3));
    const QList<QByteArray> replies = client.replies(3);
    QCOMPARE(replies.size(), 3);
    for (const QByteArray& reply : replies)
        QCOMPARE(PartsOf(reply).pdu, QByteArray::fromHex("830A"));
    QCOMPARE(line.queue->length(), 0);
}

QTEST_GUILESS_MAIN(ModbusTcpServerTest)
#include "tst_modbus_tcp_server.moc"
