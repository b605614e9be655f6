#pragma once

#include "ClientNetworks.h"
#include "GatewayRequests.h"
#include "RefusalLog.h"

#include <QAbstractSocket>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace t7k5 {
class SensorClient;
}

namespace t7k5::gateway {

// Where the server listens, who may connect, and which requests reach the line.
struct ModbusTcpSettings {
    QHostAddress host{QHostAddress::LocalHost};
    quint16 port = 1502; // 0: a free port the system picks
    QList<Network> allow;
    RoutingRules rules;
};

// What one client may hold of the gateway.
struct ClientLimits {
    int maxConnections = 32;       // clients at once; one more is closed at once
    int connectionsPerAddress = 8; // clients at once from one address
    qint64 bufferedBytes = 4096;   // bytes a client's connection holds unread, and replies it leaves unread
    int pendingRequests = 4;       // requests of one client waiting at once; its next wait unread
    int pendingPerAddress = 8;     // requests from one address waiting, those of its clients gone included
    int partialFrameTimeoutMs = 10000; // a frame begun and not finished within this: the client is dropped
    int idleTimeoutMs = 60'000;        // a client that sends nothing for this long is dropped
    int acceptPauseMs = 250;           // out of descriptors: accepting waits this long, then goes on
};

// The gateway's Modbus TCP server: a client's request with unit id U goes to the sensor at address U
// through the sensor client's network lane, as that connection's own (its owner), and its reply goes back
// with the client's transaction id; a full lane answers exception 06 (busy), and a connection that ends
// takes its waiting requests with it. Several clients
// at once, each read as its bytes come, so that one that stops half-way through a frame holds nobody
// up. A frame that cannot be Modbus TCP (protocol id not 0, a length outside 2 .. 254) ends that client's
// connection; the others are served on.
class ModbusTcpServer : public QObject {
    Q_OBJECT
public:
    ModbusTcpServer(ModbusTcpSettings settings, t7k5::SensorClient& client, ClientLimits limits = {},
                    QObject* parent = nullptr);
    ~ModbusTcpServer() override;

    // Starts listening. False, with why, when the address cannot be had.
    bool listen(QString& error);
    quint16 port() const;
    int clientCount() const { return clients_; }
    // Clients refused or dropped for a limit, by reason.
    const QHash<QString, quint64>& refusals() const { return refusals_.counts(); }

    // New rules (the configuration read again); clients already connected stay.
    void setRules(const RoutingRules& rules) { settings_.rules = rules; }

Q_SIGNALS:
    // A line for the log: a client refused, connected or dropped and why, each at most once a minute for
    // one address, so that a flood of connections does not flood the log.
    void logged(const QString& line);

private:
    class Client;
    void accept();
    void take(QTcpSocket* socket);
    void acceptFailed(int error);
    void refuse(const QString& reason, const QHostAddress& address, const QString& text);
    void note(const QHostAddress& address, const QString& text);
    void requestDone(const QString& key);

    ModbusTcpSettings settings_;
    t7k5::SensorClient& client_;
    ClientLimits limits_;
    QTcpServer* server_;
    QSocketNotifier* acceptNotifier_ = nullptr;
    int clients_ = 0;
    QHash<QString, int> perAddress_;
    QHash<QString, int> pendingByAddress_; // requests waiting by client address
    QList<Client*> clientList_;
    RefusalLog refusals_;
    RefusalLog connections_; // only for the log's pace: connected
};

} // namespace t7k5::gateway
