#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

namespace t7k5::web {

class HttpConnection;

// Hands one response to the connection that asked, whenever it is ready; a connection closed since then
// takes nothing.
class HttpResponder {
public:
    explicit HttpResponder(HttpConnection* connection) : connection_(connection) {}
    void send(const HttpResponse& response) const;

private:
    QPointer<HttpConnection> connection_;
};

// A small HTTP/1.1 server on the gateway's event loop. Qt HttpServer 6.4 (a technology preview) reads a
// request of any size into memory and gives no say over the answer to a method a path does not take, so the
// requests are read here, within RequestLimits, one at a time a connection; keep-alive, a time limit for a
// request to arrive whole and for an idle connection, and a bound on open connections keep one client from
// taking the server from the others. A WebSocket upgrade is handed, unread, to the caller's
// QWebSocketServer (Qt WebSockets).
class HttpServer : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int requestMs = 10'000; // from a request's first byte to its last
        int idleMs = 60'000;    // a kept-alive connection with no request
    };
    using Handler = std::function<void(const HttpRequest&, HttpResponder)>;
    // Answers an upgrade request: a response refuses it; nothing means the handler has taken the socket (its
    // parent and its signals are the handler's then).
    using UpgradeHandler = std::function<std::optional<HttpResponse>(const HttpRequest&, QTcpSocket*)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { upgradeHandler_ = std::move(handler); }
    void setLimits(const RequestLimits& limits) { limits_ = limits; }
    void setTiming(const Timing& timing) { timing_ = timing; }
    void setMaxConnections(int connections) { maxConnections_ = connections; }

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return tcp_.errorString(); }
    quint16 port() const { return tcp_.serverPort(); }
    int connectionCount() const { return connections_; }

private:
    friend class HttpConnection;
    void acceptPending();

    QTcpServer tcp_;
    Handler handler_;
    UpgradeHandler upgradeHandler_;
    RequestLimits limits_;
    Timing timing_;
    int maxConnections_ = 1024;
    int connections_ = 0;
};

// One client's connection: reads its requests one at a time and writes their answers in order.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer& server, QTcpSocket* socket);
    ~HttpConnection() override;

    void send(const HttpResponse& response);

private:
    void readRequests();
    void refuse(int status, const QByteArray& reason);
    void refuse(const HttpResponse& response);
    void close();
    void armTimer();
    void timedOut();

    HttpServer& server_;
    QTcpSocket* socket_;
    QTimer* timer_;
    bool awaiting_ = false; // a request handed on, its answer not yet sent
    bool keepAlive_ = true;
    bool headOnly_ = false;
    bool requestStarted_ = false; // some bytes of the next request have come
    bool closing_ = false;
};

} // namespace t7k5::web
