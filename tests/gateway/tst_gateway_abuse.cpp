// The gateway as a process under its unit's descriptor limit, attacked as a hostile client on the same
// network would, from 127.0.0.2, while two simulated sensors are polled; the good clients come from
// 127.0.0.1. Every attack is bounded in count and time, and all of it goes to loopback only. Afterwards a
// good HTTP client and a good Modbus TCP client are served, the gateway is the same process, its resident
// memory grew by less than 64 MB, and no poll came later than one interval past its time.
#include "GatewayParts.h"
#include "ModbusClients.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using namespace t7k5::test;

namespace {

constexpr int IntervalMs = 250;
constexpr unsigned long UnitDescriptorLimit = 8192; // LimitNOFILE in packaging/systemd/t7k5-gateway.service
const QStringList Sensors{QStringLiteral("bed-1"), QStringLiteral("bed-2")};
const QHostAddress Attacker(QStringLiteral("127.0.0.2"));

QString ConfigText(const QString& device, quint16 httpPort, quint16 tcpPort) {
    QString text =
        QStringLiteral("[line]\nport = \"%1\"\nbaud = 19200\ntimeout_ms = 100\nretries = 0\n\n").arg(device);
    for (int k = 1; k <= 2; ++k)
        text += QStringLiteral("[[sensor]]\nname = \"bed-%1\"\naddress = %1\ninterval_ms = %2\n\n")
                    .arg(k)
                    .arg(IntervalMs);
    // The defaults of every limit, as an operator would leave them.
    text += QStringLiteral("[modbus_tcp]\nlisten = \"127.0.0.1:%1\"\n\n").arg(tcpPort);
    text += QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\n").arg(httpPort);
    return text;
}

long StatusKb(qint64 pid, const char* field) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(QByteArray(field) + ':'))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toLong();
    return -1;
}

// A socket from the attacker's address, connected or not.
std::unique_ptr<QTcpSocket> AttackerSocket(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(Attacker);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// One request on a fresh connection from 127.0.0.1, its status (0: none).
int GoodHttpStatus(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10'000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    return bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0;
}

} // namespace

class GatewayAbuseTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pipelinedMetricsNeverRead();
    void streamsNeverRead();
    void bareLineFeedUpgrades();
    void idleHttpSockets();
    void idleModbusTcpSockets();
    void modbusTcpSendAndClose();
    void afterwardsEveryoneIsServed();
    void listenersRecoverFromRunningOutOfDescriptors();

private:
    bool goodModbusRead();
    void assertGoodClientsServed();

    QTemporaryDir ports_;
    SimProcess sim_;
    GatewayProcess gateway_;
    quint16 httpPort_ = 0;
    quint16 tcpPort_ = 0;
    qint64 pid_ = 0;
    long rssBeforeKb_ = 0;
    qint64 startMs_ = 0;
};

void GatewayAbuseTest::initTestCase() {
    QVERIFY(ports_.isValid());
    // Attacks from a second loopback address need it to answer (Linux routes all of 127.0.0.0/8 to lo).
    QTcpSocket probe;
    QVERIFY2(probe.bind(Attacker), "127.0.0.2 cannot be bound");
    probe.abort();
    QVERIFY2(sim_.start({"--ports", ports_.path(), "--com", "4", "--baud", "19200", "--address", "1,2"}),
             qPrintable(sim_.errorText()));
    httpPort_ = FreePort();
    tcpPort_ = FreePort();
    // The gateway with the descriptor limit its unit gives it.
    gateway_.setDescriptorLimit(UnitDescriptorLimit);
    QVERIFY(gateway_.start(ConfigText(sim_.device, httpPort_, tcpPort_), ports_.path()));
    QVERIFY2(gateway_.waitForLog(QStringLiteral("http: the page"), 15000), qPrintable(gateway_.log()));
    QVERIFY2(gateway_.waitForLog(QStringLiteral("descriptor limit 8192"), 1000), qPrintable(gateway_.log()));
    pid_ = gateway_.process().processId();
    QVERIFY(WaitUntil([&] { return GoodHttpStatus(httpPort_, "/api/sensors") == 200; }, 10'000));
    QTest::qWait(2 * IntervalMs);
    startMs_ = QDateTime::currentMSecsSinceEpoch();
    rssBeforeKb_ = StatusKb(pid_, "VmRSS");
    QVERIFY(rssBeforeKb_ > 0);
}

void GatewayAbuseTest::cleanupTestCase() {
    QVERIFY(gateway_.stop());
}

bool GatewayAbuseTest::goodModbusRead() {
    RawClient client;
    if (!client.connectTo(tcpPort_))
        return false;
    client.send(RawClient::ReadRequest(0x0101, 1, 0, 5));
    const QList<QByteArray> replies = client.replies(1, 10'000);
    return replies.size() == 1 && PartsOf(replies.front()).pdu.startsWith('\x03');
}

void GatewayAbuseTest::assertGoodClientsServed() {
    QCOMPARE(GoodHttpStatus(httpPort_, "/api/sensors"), 200);
    QVERIFY(goodModbusRead());
    QCOMPARE(gateway_.process().processId(), pid_);
}

// One socket pipelines GET /metrics as fast as it can for three seconds and reads nothing.
void GatewayAbuseTest::pipelinedMetricsNeverRead() {
    auto socket = AttackerSocket(httpPort_);
    QVERIFY(socket->waitForConnected(5000));
    socket->setReadBufferSize(1); // it takes nothing of what comes back
    const QByteArray request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray burst;
    for (int k = 0; k < 200; ++k)
        burst += request;
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (clock.elapsed() < 3000 && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->bytesToWrite() < 64 * 1024) {
            socket->write(burst);
            written += burst.size();
        }
        QTest::qWait(5);
    }
    QVERIFY(written > 0);
    assertGoodClientsServed();
    socket->abort();
}

// The stream held open by as many clients as one address may have and more, none of them reading.
void GatewayAbuseTest::streamsNeverRead() {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int k = 0; k < 40; ++k) {
        auto socket = AttackerSocket(httpPort_);
        socket->setReadBufferSize(1);
        sockets.push_back(std::move(socket));
    }
    for (auto& socket : sockets)
        if (socket->waitForConnected(2000))
            socket->write("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTest::qWait(2000);
    assertGoodClientsServed();
    QVERIFY(gateway_.log().contains(QStringLiteral("client 127.0.0.2 ")));
    sockets.clear();
}

// Upgrade requests with bare LF line ends, each on a socket of its own, left open.
void GatewayAbuseTest::bareLineFeedUpgrades() {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int k = 0; k < 300; ++k) {
        auto socket = AttackerSocket(httpPort_);
        sockets.push_back(std::move(socket));
    }
    for (auto& socket : sockets)
        if (socket->waitForConnected(1000))
            socket->write(
                "GET /api/stream HTTP/1.1\nHost: 127.0.0.1\nUpgrade: websocket\nConnection: Upgrade\n"
                "Sec-WebSocket-Version: 13\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\n\n");
    QTest::qWait(1000);
    assertGoodClientsServed();
    sockets.clear();
}

// A thousand HTTP sockets opened from one address and left idle.
void GatewayAbuseTest::idleHttpSockets() {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int k = 0; k < 1000; ++k)
        sockets.push_back(AttackerSocket(httpPort_));
    QTest::qWait(1500);
    assertGoodClientsServed();
    sockets.clear();
}

// Two hundred Modbus TCP sockets opened from one address and left idle.
void GatewayAbuseTest::idleModbusTcpSockets() {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int k = 0; k < 200; ++k)
        sockets.push_back(AttackerSocket(tcpPort_));
    QTest::qWait(1500);
    assertGoodClientsServed();
    sockets.clear();
}

// Five hundred connections that each send a read and close at once.
void GatewayAbuseTest::modbusTcpSendAndClose() {
    for (int k = 0; k < 500; ++k) {
        auto socket = AttackerSocket(tcpPort_);
        if (!socket->waitForConnected(1000))
            continue;
        socket->write(RawClient::ReadRequest(static_cast<uint16_t>(k), 2, 0, 5));
        socket->flush();
        socket->close();
        if (k % 50 == 0)
            QTest::qWait(10);
    }
    // The good client's reads are served, none with exception 06 (busy), while those requests were there.
    for (int k = 0; k < 5; ++k)
        QVERIFY(goodModbusRead());
    assertGoodClientsServed();
}

void GatewayAbuseTest::afterwardsEveryoneIsServed() {
    QTest::qWait(1000);
    assertGoodClientsServed();
    const long rssAfterKb = StatusKb(pid_, "VmRSS");
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(rssAfterKb - rssBeforeKb_ < 64 * 1024,
             qPrintable(QStringLiteral("RSS %1 kB, then %2 kB").arg(rssBeforeKb_).arg(rssAfterKb)));
#else
    // AddressSanitizer keeps freed memory in quarantine and shadows what it touched: its resident size
    // says nothing of the gateway's own. The normal build holds the bound.
    qInfo("RSS %ld kB, then %ld kB (not judged under AddressSanitizer)", rssBeforeKb_, rssAfterKb);
#endif
    // Every poll of every sensor on time through it all: no gap between two readings of a sensor longer
    // than two intervals (one poll late by at most its interval).
    for (const QString& sensor : Sensors) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, httpPort_);
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /api/sensors/" + sensor.toLatin1() +
                     "/history?since=" + QByteArray::number(startMs_) +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray bytes;
        while (socket.waitForReadyRead(5000))
            bytes += socket.readAll();
        const QJsonObject body = QJsonDocument::fromJson(bytes.mid(bytes.indexOf("\r\n\r\n") + 4)).object();
        const QJsonArray times = body[QLatin1String("time")].toArray();
        QVERIFY2(times.size() > 10, qPrintable(sensor));
        double longest = 0;
        for (qsizetype k = 1; k < times.size(); ++k)
            longest = std::max(longest, times[k].toDouble() - times[k - 1].toDouble());
        QVERIFY2(longest <= 2 * IntervalMs,
                 qPrintable(QStringLiteral("%1: %2 ms between two readings").arg(sensor).arg(longest)));
    }
    // Thousands of refused and dropped connections, and the log has a line for each address and reason a
    // minute, not one for each.
    const QStringList attackerLines =
        gateway_.log().split(QLatin1Char('\n')).filter(QStringLiteral("127.0.0.2"));
    QVERIFY2(attackerLines.size() <= 12, qPrintable(attackerLines.join(QLatin1Char('\n'))));
    qInfo("RSS %ld kB before, %ld kB after; %lld lines about 127.0.0.2", rssBeforeKb_, rssAfterKb,
          static_cast<long long>(attackerLines.size()));
    QCOMPARE(gateway_.process().processId(), pid_);
    QVERIFY(gateway_.running());
}

// A second gateway whose descriptor limit is below what its connection limits would take: both listeners run
// out of descriptors, pause, and take connections again once some are given back.
void GatewayAbuseTest::listenersRecoverFromRunningOutOfDescriptors() {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own for its checks (it probes memory through a
    // pipe), so a process out of them gets false reports; the normal build runs this.
    QSKIP("a process out of descriptors is not judged under the sanitizers");
#endif
    GatewayProcess tight;
    tight.setDescriptorLimit(96);
    const quint16 httpPort = FreePort();
    const quint16 tcpPort = FreePort();
    QTemporaryDir ports;
    SimProcess sim;
    QVERIFY2(sim.start({"--ports", ports.path(), "--com", "4", "--baud", "19200", "--address", "1,2"}),
             qPrintable(sim.errorText()));
    QString config = ConfigText(sim.device, httpPort, tcpPort);
    config.replace(QStringLiteral("[modbus_tcp]\n"),
                   QStringLiteral("[modbus_tcp]\nconnections = 1000\nconnections_per_address = 1000\n"));
    config += QStringLiteral("connections = 1000\nconnections_per_address = 1000\n");
    QVERIFY(tight.start(config, ports.path()));
    QVERIFY2(tight.waitForLog(QStringLiteral("http: the page"), 15000), qPrintable(tight.log()));
    QVERIFY2(tight.log().contains(QStringLiteral("descriptor limit 96")), qPrintable(tight.log()));
    // Modbus TCP first: more connections than descriptors, until accepting fails and pauses.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int k = 0; k < 150; ++k)
        sockets.push_back(AttackerSocket(tcpPort));
    QVERIFY2(WaitUntil([&] { return tight.log().contains(QStringLiteral("accepting paused")); }, 10'000),
             qPrintable(tight.log()));
    sockets.clear();
    QVERIFY(WaitUntil(
        [&] {
            RawClient client;
            if (!client.connectTo(tcpPort))
                return false;
            client.send(RawClient::ReadRequest(0x0202, 2, 0, 5));
            const QList<QByteArray> replies = client.replies(1, 5000);
            return replies.size() == 1 && PartsOf(replies.front()).pdu.startsWith('\x03');
        },
        20'000));
    // Then HTTP: libmicrohttpd stops accepting at the limit and takes connections again as they go.
    for (int k = 0; k < 150; ++k)
        sockets.push_back(AttackerSocket(httpPort));
    QTest::qWait(2000);
    sockets.clear();
    QVERIFY(WaitUntil([&] { return GoodHttpStatus(httpPort, "/api/sensors") == 200; }, 20'000));
    QVERIFY(tight.running());
    QVERIFY(tight.stop());
}

QTEST_GUILESS_MAIN(GatewayAbuseTest)
#include "tst_gateway_abuse.moc"
