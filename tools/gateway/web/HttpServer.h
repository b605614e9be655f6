#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "RefusalLog.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;
class QSocketNotifier;

namespace t7k5::web {

// What one client, and all of them together, may hold of the HTTP server.
struct ServerLimits {
    int connections = 256;          // open connections in all
    int connectionsPerAddress = 16; // open connections from one client address
    int idleTimeoutS = 10;          // a connection that sends and takes nothing for this long is closed
    qsizetype connectionMemory =
        32 * 1024;                  // what a connection may hold: request line, headers, answer's head
    qsizetype bodyBytes = 4 * 1024; // a request's body
};

struct PendingAnswer;
struct Callbacks;

// Hands one answer to the request it belongs to, whenever it is ready: at once, or later from the event loop
// (the connection waits suspended meanwhile). A client gone since then, or a second answer, takes nothing.
class HttpResponder {
public:
    void send(const HttpResponse& response) const;
    // This request as the owner of the line calls made for it, unique while they are under way.
    quintptr owner() const { return reinterpret_cast<quintptr>(answer_.get()); }
    // Called once when the client has gone (its connection reset) before the answer: what it waits for may
    // be dropped. A client that has only stopped sending (half-closed) is not gone; its answer still goes.
    void onGone(std::function<void()> gone) const;

private:
    friend class HttpServer;
    explicit HttpResponder(std::shared_ptr<PendingAnswer> answer) : answer_(std::move(answer)) {}
    std::shared_ptr<PendingAnswer> answer_;
};

// The HTTP server of the gateway's web face: GNU libmicrohttpd, driven from the gateway's event loop (its
// epoll descriptor under a QSocketNotifier, its time-outs on a QTimer), so that every handler runs on the
// same thread as the rest of the gateway. libmicrohttpd reads and checks the requests within a fixed memory
// a connection, times connections out, and reads a connection's next request only once its answer is out;
// the limits by client address and in all are kept here, where a refusal is counted and logged.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponder)>;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    void setLimits(const ServerLimits& limits) { limits_ = limits; }

    // False, with the reason in error, when the address cannot be had.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return port_; }
    int connectionCount() const { return connections_; }
    // Connections closed or refused for a limit, by reason ("connections_per_address", "connections").
    const QHash<QString, quint64>& refusals() const { return refusalLog_.counts(); }
    gateway::RefusalLog& refusalLog() { return refusalLog_; }

Q_SIGNALS:
    // A line for the gateway's log: a refusal, at most once a minute for one client address and reason.
    void logged(const QString& line);

private:
    struct Request;
    struct Stream;
    friend struct Callbacks;
    friend struct PendingAnswer;
    friend class HttpResponder;

    bool answerRequest(MHD_Connection* connection, Request& request, const char* upload, size_t* uploadSize);
    bool queue(MHD_Connection* connection, const HttpResponse& response);
    void resume(MHD_Connection* connection);
    void run();
    void scheduleRun();
    void watchWhileWaiting(const std::shared_ptr<PendingAnswer>& answer);
    void checkGone(const std::weak_ptr<PendingAnswer>& answer, int fd);

    Handler handler_;
    ServerLimits limits_;
    MHD_Daemon* daemon_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timeout_;
    bool runScheduled_ = false;
    bool stopping_ = false;
    quint16 port_ = 0;
    int connections_ = 0;
    QHash<QString, int> perAddress_;
    gateway::RefusalLog refusalLog_;
    std::vector<std::weak_ptr<PendingAnswer>> waiting_; // answers the line still owes, for shutting down
    std::vector<Stream*> streams_;
};

} // namespace t7k5::web
