#pragma once

#include "BearerToken.h"

#include <QList>
#include <QObject>
#include <QWebSocketServer>
#include <optional>

class QTcpSocket;
class QWebSocket;

namespace t7k5::web {

// The WebSocket clients of /api/stream and what goes out to them: one text message a reading or a change of
// state. Qt WebSockets does the handshake and the framing on the gateway's event loop.
//
// When reading needs the token (protect_all), a client sends it as its first message, {"token": "..."},
// within a few seconds, or is closed: a browser cannot put a header on a WebSocket, and a URL is no place for
// it. A client that does not take what is sent (more than a megabyte waiting for it) is closed rather than
// buffered for.
class ReadingStream : public QObject {
    Q_OBJECT
public:
    static constexpr int MostClients = 1000;

    explicit ReadingStream(const std::optional<BearerToken>& tokenToRead, QObject* parent = nullptr);
    ~ReadingStream() override;

    // Takes a socket whose upgrade request is still unread.
    void take(QTcpSocket* socket);
    void send(const QByteArray& message);
    int clients() const { return static_cast<int>(clients_.size()); }
    bool full() const { return clients() >= MostClients; }

Q_SIGNALS:
    void clientCountChanged(int clients);

private:
    struct Client {
        QWebSocket* socket;
        bool authorized;
    };
    void accept();
    void drop(QWebSocket* socket);
    void received(QWebSocket* socket, const QString& message);

    std::optional<BearerToken> tokenToRead_;
    QWebSocketServer server_;
    QList<Client> clients_;
};

} // namespace t7k5::web
