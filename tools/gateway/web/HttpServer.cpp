#include "HttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace t7k5::web {

void HttpResponder::send(const HttpResponse& response) const {
    if (connection_)
        connection_->send(response);
}

HttpServer::HttpServer(QObject* parent) : QObject(parent) {
    connect(&tcp_, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::acceptPending);
}

HttpServer::~HttpServer() {
    // The connections count themselves out of this server as they go: they go first.
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return tcp_.listen(address, port);
}

void HttpServer::acceptPending() {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        if (connections_ >= maxConnections_) {
            // Over the bound: closed at once, before anything is read or kept for it.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new HttpConnection(*this, socket);
    }
}

HttpConnection::HttpConnection(HttpServer& server, QTcpSocket* socket)
    : QObject(&server), server_(server), socket_(socket), timer_(new QTimer(this)) {
    ++server_.connections_;
    socket_->setParent(this);
    // What the socket reads from the system beyond one request is left there until it is taken: a client
    // cannot make the gateway hold more than this for it.
    socket_->setReadBufferSize(2 * (server_.limits_.headerBytes + server_.limits_.bodyBytes));
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::close);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            close();
    });
    armTimer();
    if (socket_->bytesAvailable() > 0)
        readRequests();
}

HttpConnection::~HttpConnection() {
    --server_.connections_;
}

void HttpConnection::armTimer() {
    requestStarted_ = socket_->bytesAvailable() > 0;
    timer_->start(requestStarted_ ? server_.timing_.requestMs : server_.timing_.idleMs);
}

void HttpConnection::timedOut() {
    if (awaiting_)
        return; // the answer is the gateway's to give; the client waits for it
    if (socket_->bytesAvailable() > 0)
        refuse(408, "the request did not arrive whole in time");
    else
        close();
}

void HttpConnection::readRequests() {
    if (awaiting_ || closing_)
        return;
    const RequestLimits& limits = server_.limits_;
    const QByteArray data = socket_->peek(limits.headerBytes + limits.bodyBytes + 1);
    if (data.isEmpty())
        return;
    ParseResult parsed = ParseRequest(data, limits);
    switch (parsed.state) {
    case ParseResult::State::NeedMore:
        if (!requestStarted_) {
            requestStarted_ = true; // the clock for this request starts at its first byte
            timer_->start(server_.timing_.requestMs);
        }
        return;
    case ParseResult::State::Refused:
        refuse(parsed.status, parsed.reason);
        return;
    case ParseResult::State::Complete:
        break;
    }
    const HttpRequest& request = parsed.request;
    if (request.wantsWebSocket() && server_.upgradeHandler_) {
        // The handshake stays in the socket for Qt WebSockets to read.
        timer_->stop();
        disconnect(socket_, nullptr, this, nullptr);
        if (auto refusal = server_.upgradeHandler_(request, socket_)) {
            connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::close);
            socket_->read(parsed.consumed);
            refuse(*refusal);
            return;
        }
        socket_ = nullptr; // the upgrade handler holds it now
        deleteLater();
        return;
    }
    socket_->read(parsed.consumed);
    timer_->stop();
    requestStarted_ = false;
    awaiting_ = true;
    keepAlive_ = request.keepAlive();
    headOnly_ = request.method == "HEAD";
    server_.handler_(request, HttpResponder(this));
}

void HttpConnection::send(const HttpResponse& response) {
    if (!awaiting_ || !socket_)
        return;
    awaiting_ = false;
    socket_->write(SerializeResponse(response, keepAlive_, headOnly_));
    if (!keepAlive_) {
        closing_ = true;
        socket_->disconnectFromHost();
        return;
    }
    armTimer();
    // A request that came behind this one is read now.
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
}

void HttpConnection::refuse(int status, const QByteArray& reason) {
    refuse(HttpResponse::error(status, QString::fromLatin1(reason)));
}

void HttpConnection::refuse(const HttpResponse& response) {
    awaiting_ = false;
    closing_ = true;
    timer_->stop();
    socket_->write(SerializeResponse(response, false));
    socket_->disconnectFromHost();
    // A client that goes on sending is not read; once the answer is out the socket closes.
    QTimer::singleShot(server_.timing_.requestMs, this, &HttpConnection::close);
}

void HttpConnection::close() {
    if (socket_) {
        disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
    }
    deleteLater();
}

} // namespace t7k5::web
