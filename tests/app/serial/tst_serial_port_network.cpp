// The serial component over a network line that the port map names in place of a device: RTU over TCP
// through a relay to the simulated sensor, Modbus TCP to a scripted device, and the ways a connection
// fails or ends, each seen as the window sees a serial port.
#include "Crc16.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RtuRelay.h"
#include "SerialPort.h"
#include "SimProcess.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace t7k5;
using namespace t7k5::test;

namespace {

// The measurement query to the factory address, as the window's 单次 sends it.
const QByteArray MeasurementQuery = QByteArray::fromHex("6403000000058C3C");
// Its reply: address, function, byte count, five registers, CRC.
constexpr int MeasurementReplyLength = 15;

// A TCP port on 127.0.0.1 that nothing listens on just now.
quint16 FreePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

bool CrcHolds(const QByteArray& frame) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    return frame.size() >= 3 &&
           HasValidCrc(std::span<const uint8_t>(bytes, static_cast<std::size_t>(frame.size())));
}

// A Modbus TCP device of the test's own: it answers each function 3 request with registers 1 .. N
// (whatever the unit), and can drop its client.
class ScriptedModbusTcp : public QObject {
public:
    ScriptedModbusTcp() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                client_ = client;
                connect(client, &QTcpSocket::readyRead, this, [this, client] { answer(client); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void dropClient() {
        if (client_)
            client_->disconnectFromHost();
    }
    int requests = 0;

private:
    void answer(QTcpSocket* client) {
        buffer_ += client->readAll();
        while (buffer_.size() >= 12) {
            const QByteArray request = buffer_.left(12);
            buffer_.remove(0, 12);
            ++requests;
            const int count = static_cast<uint8_t>(request[11]);
            QByteArray pdu;
            pdu.append(char(0x03)).append(char(2 * count));
            for (int k = 1; k <= count; ++k)
                pdu.append(char(0)).append(char(k));
            QByteArray reply = request.left(4);
            reply.append(char(0)).append(char(pdu.size() + 1)).append(request[6]).append(pdu);
            client->write(reply);
        }
    }

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QByteArray buffer_;
};

// A serial component on a port map of its own whose COM9 names a network line.
struct NetworkPort {
    PortMap map;
    SerialPort port{PortNames(map.path())};
    std::vector<QByteArray> received; // the bytes taken at each receive event
    int otherEvents = 0;

    NetworkPort() {
        QObject::connect(&port, &SerialPort::OnComm, &port, [this] {
            if (port.CommEvent() == comEvReceive)
                received.push_back(port.Input());
            else
                ++otherEvents;
        });
    }
    bool link(const QString& name) { return map.linkText(9, name); }
    void open(int threshold = MeasurementReplyLength) {
        port.setCommPort(9);
        port.setSettings(QStringLiteral("19200,N,8,1"));
        port.setRThreshold(static_cast<int16_t>(threshold));
        port.setPortOpen(true);
    }
};

} // namespace

class SerialPortNetworkTest : public QObject {
    Q_OBJECT
private slots:
    void queryThroughAConverter();
    void modbusTcpRepliesComeWithTheirCrc();
    void connectionThatCannotBeMade_data();
    void connectionThatCannotBeMade();
    void connectionNotMadeInTimeIsAVanishedPort();
    void entryThatNamesNoNetworkLine_data();
    void entryThatNamesNoNetworkLine();
    void lostConnectionIsAVanishedPort();
    void closingWhileConnecting();
    void entryChangedToADeviceBetweenOpens();
};

// The query written at once after the open, while the connection is still being made, goes out once it
// is made: the window's steps need no wait of their own.
void SerialPortNetworkTest::queryThroughAConverter() {
    QTemporaryDir simPorts;
    SimProcess sim;
    QVERIFY2(sim.start({"--ports", simPorts.path(), "--com", "4", "--baud", "19200"}),
             qPrintable(sim.errorText()));
    RtuRelay relay;
    QVERIFY2(relay.start(sim.device), qPrintable(relay.errorText()));
    NetworkPort n;
    const QString name = QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(relay.port());
    QVERIFY(n.link(name));
    n.open();
    QVERIFY(n.port.PortOpen());
    QCOMPARE(n.port.deviceName(), name);
    QCOMPARE(n.port.lineBaudRate(), 19200);
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{1}, 5000);
    const QByteArray reply = n.received.front();
    QCOMPARE(reply.size(), MeasurementReplyLength);
    QCOMPARE(reply.left(3), QByteArray::fromHex("64030A"));
    QVERIFY2(CrcHolds(reply), reply.toHex(' ').constData());
    QCOMPARE(n.otherEvents, 0);

    // And again on the connection now made.
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{2}, 5000);
    QCOMPARE(n.received.back().left(3), QByteArray::fromHex("64030A"));
}

// The Modbus TCP line takes the RTU frame and gives back the reply RTU-shaped, CRC added, so that the
// window checks it as it checks a serial reply.
void SerialPortNetworkTest::modbusTcpRepliesComeWithTheirCrc() {
    ScriptedModbusTcp device;
    NetworkPort n;
    QVERIFY(n.link(QStringLiteral("tcp://127.0.0.1:%1").arg(device.port())));
    n.open();
    QVERIFY(n.port.PortOpen());
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{1}, 5000);
    QCOMPARE(n.received.front().left(13), QByteArray::fromHex("64030A00010002000300040005"));
    QVERIFY(CrcHolds(n.received.front()));
    QCOMPARE(device.requests, 1);
}

void SerialPortNetworkTest::connectionThatCannotBeMade_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("Modbus TCP, nothing listening") << QStringLiteral("tcp");
    QTest::newRow("RTU over TCP, nothing listening") << QStringLiteral("rtu+tcp");
}

// Opening succeeds at once; once the connection fails the port is closed without an event, as a serial
// port that vanished, and a query written meanwhile never goes anywhere. Opening again tries anew.
void SerialPortNetworkTest::connectionThatCannotBeMade() {
    QFETCH(QString, scheme);
    NetworkPort n;
    const QString name = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(FreePort());
    QVERIFY(n.link(name));
    n.open();
    QVERIFY(n.port.PortOpen());
    n.port.Output(MeasurementQuery);
    QTRY_VERIFY_WITH_TIMEOUT(!n.port.PortOpen(), 6000);
    QVERIFY2(n.port.lastError().startsWith(name + QStringLiteral(": ")), qPrintable(n.port.lastError()));
    QTest::qWait(100);
    QVERIFY(n.received.empty());
    QCOMPARE(n.otherEvents, 0);
    QCOMPARE(n.port.InBufferCount(), 0);
    // Closed, the port takes another number, as a serial port does.
    n.port.setCommPort(3);
    QCOMPARE(n.port.CommPort(), int16_t{3});
    n.port.setCommPort(9);
    n.port.setPortOpen(true);
    QVERIFY(n.port.PortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!n.port.PortOpen(), 6000);
}

// A listener on 127.0.0.1 that never accepts and whose queue holds one connection: once that one is
// queued, the system drops every further attempt's SYN, and a connection to it is never made.
class FullListener {
public:
    FullListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 0) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        filler_.connectToHost(QHostAddress::LocalHost, port_);
        filled_ = filler_.waitForConnected(3000);
    }
    ~FullListener() {
        filler_.abort();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isValid() const { return filled_; }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    QTcpSocket filler_;
    bool filled_ = false;
};

// A host that never answers: the port stays open while the connection is tried, and counts as vanished
// once the connection has not been made in 5 s, instead of the system's own minutes.
void SerialPortNetworkTest::connectionNotMadeInTimeIsAVanishedPort() {
    FullListener listener;
    QVERIFY(listener.isValid());
    NetworkPort n;
    QVERIFY(n.link(QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port())));
    n.open();
    n.port.Output(MeasurementQuery);
    QTest::qWait(1000);
    QVERIFY(n.port.PortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!n.port.PortOpen(), 8000);
    QVERIFY2(n.port.lastError().endsWith(QStringLiteral("no connection within 5000 ms")),
             qPrintable(n.port.lastError()));
    QVERIFY(n.received.empty());
    QCOMPARE(n.otherEvents, 0);
}

void SerialPortNetworkTest::entryThatNamesNoNetworkLine_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("no host") << QStringLiteral("tcp://");
    QTest::newRow("RTU over TCP without a port") << QStringLiteral("rtu+tcp://127.0.0.1");
    QTest::newRow("port 0") << QStringLiteral("tcp://127.0.0.1:0");
    QTest::newRow("another scheme") << QStringLiteral("ftp://127.0.0.1:21");
    QTest::newRow("a path after the port") << QStringLiteral("tcp://127.0.0.1:1502/x");
}

// An entry that names no network line the port can speak is a port that cannot be opened: PortOpen
// stays false at once, as for a link that points nowhere.
void SerialPortNetworkTest::entryThatNamesNoNetworkLine() {
    QFETCH(QString, name);
    NetworkPort n;
    QVERIFY(n.link(name));
    n.open();
    QVERIFY(!n.port.PortOpen());
    QCOMPARE(n.port.openFailure(), OpenFailure::NoDevice);
    QVERIFY2(n.port.lastError().contains(name), qPrintable(n.port.lastError()));
    n.port.Output(MeasurementQuery); // passed over
    QTest::qWait(100);
    QVERIFY(n.received.empty());
}

// The far end closing the connection closes the port without an event; opening again connects anew
// and the port serves again.
void SerialPortNetworkTest::lostConnectionIsAVanishedPort() {
    ScriptedModbusTcp device;
    NetworkPort n;
    QVERIFY(n.link(QStringLiteral("tcp://127.0.0.1:%1").arg(device.port())));
    n.open();
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{1}, 5000);
    device.dropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!n.port.PortOpen(), 5000);
    QCOMPARE(n.otherEvents, 0);
    n.port.Output(MeasurementQuery); // passed over while closed
    QTest::qWait(100);
    QCOMPARE(device.requests, 1);

    n.port.setPortOpen(true);
    QVERIFY(n.port.PortOpen());
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{2}, 5000);
    QCOMPARE(device.requests, 2);
}

// Closing is at once, connected or not, and a query held for the connection is dropped with it.
void SerialPortNetworkTest::closingWhileConnecting() {
    ScriptedModbusTcp device;
    NetworkPort n;
    QVERIFY(n.link(QStringLiteral("tcp://127.0.0.1:%1").arg(device.port())));
    n.open();
    n.port.Output(MeasurementQuery);
    n.port.setPortOpen(false);
    QVERIFY(!n.port.PortOpen());
    QCOMPARE(n.port.lineBaudRate(), 0);
    QTest::qWait(200);
    QCOMPARE(device.requests, 0);
    QVERIFY(n.received.empty());
}

// Each open reads the entry again: COM9 relinked to a device opens that device.
void SerialPortNetworkTest::entryChangedToADeviceBetweenOpens() {
    ScriptedModbusTcp device;
    NetworkPort n;
    QVERIFY(n.link(QStringLiteral("tcp://127.0.0.1:%1").arg(device.port())));
    n.open();
    n.port.Output(MeasurementQuery);
    QTRY_COMPARE_WITH_TIMEOUT(n.received.size(), std::size_t{1}, 5000);
    n.port.setPortOpen(false);

    PtyPeer peer;
    QVERIFY(peer.isValid());
    QVERIFY(n.map.link(9, peer.slavePath()));
    n.port.setPortOpen(true);
    QVERIFY(n.port.PortOpen());
    QCOMPARE(n.port.deviceName(), peer.slavePath());
    QCOMPARE(n.port.lineBaudRate(), 19200);
    n.port.Output(MeasurementQuery);
    QVERIFY(peer.waitForBytes(MeasurementQuery.size()));
    QCOMPARE(peer.received(), MeasurementQuery);
    QCOMPARE(device.requests, 1);
}

QTEST_GUILESS_MAIN(SerialPortNetworkTest)
#include "tst_serial_port_network.moc"
