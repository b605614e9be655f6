#include "ReadingStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace t7k5::web {

namespace {
constexpr qint64 MostBytesWaiting = 1024 * 1024;
constexpr int TokenWaitMs = 5000;
constexpr quint64 MostIncomingBytes = 1024; // a client sends its token at most
} // namespace

ReadingStream::ReadingStream(const std::optional<BearerToken>& tokenToRead, QObject* parent)
    : QObject(parent), tokenToRead_(tokenToRead),
      server_(QStringLiteral("t7k5-gateway"), QWebSocketServer::NonSecureMode) {
    server_.setHandshakeTimeout(10'000);
    connect(&server_, &QWebSocketServer::newConnection, this, &ReadingStream::accept);
}

ReadingStream::~ReadingStream() {
    for (const Client& client : clients_) {
        disconnect(client.socket, nullptr, this, nullptr);
        client.socket->abort();
        delete client.socket;
    }
}

void ReadingStream::take(QTcpSocket* socket) {
    // Ours until the handshake gives it to its QWebSocket (or fails and closes it).
    socket->setParent(this);
    server_.handleConnection(socket);
    // The request came before Qt WebSockets listened for it: tell it that it is there.
    if (socket->bytesAvailable() > 0)
        Q_EMIT socket->readyRead();
}

void ReadingStream::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(MostIncomingBytes);
        socket->setMaxAllowedIncomingMessageSize(MostIncomingBytes);
        const bool open = !tokenToRead_;
        clients_.append({socket, open});
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& message) { received(socket, message); });
        if (!open)
            QTimer::singleShot(TokenWaitMs, socket, [this, socket] {
                for (const Client& client : clients_)
                    if (client.socket == socket && !client.authorized)
                        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                      QStringLiteral("token needed"));
            });
        Q_EMIT clientCountChanged(clients());
    }
}

void ReadingStream::received(QWebSocket* socket, const QString& message) {
    for (Client& client : clients_) {
        if (client.socket != socket || client.authorized)
            continue;
        const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
        if (tokenToRead_ && tokenToRead_->accepts(object.value("token").toString().toUtf8()))
            client.authorized = true;
        else
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("wrong token"));
        return;
    }
}

void ReadingStream::drop(QWebSocket* socket) {
    for (qsizetype i = 0; i < clients_.size(); ++i) {
        if (clients_[i].socket == socket) {
            clients_.removeAt(i);
            socket->deleteLater();
            Q_EMIT clientCountChanged(clients());
            return;
        }
    }
}

void ReadingStream::send(const QByteArray& message) {
    const QString text = QString::fromUtf8(message);
    QList<QWebSocket*> slow;
    for (const Client& client : clients_) {
        if (!client.authorized)
            continue;
        if (client.socket->bytesToWrite() > MostBytesWaiting) {
            slow.append(client.socket);
            continue;
        }
        client.socket->sendTextMessage(text);
    }
    for (QWebSocket* socket : slow)
        socket->abort();
}

} // namespace t7k5::web
