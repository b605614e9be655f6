#pragma once

#include "HttpResponse.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>

namespace t7k5::web {

// What the stream's clients may hold.
struct StreamLimits {
    int clients = 1000;                  // stream clients in all
    int clientsPerAddress = 8;           // from one client address
    qsizetype backlogBytes = 256 * 1024; // what may wait unsent for one client before it is closed
    int keepAliveS = 15;                 // a comment line this often keeps a quiet stream alive
    int timeoutS = 45;                   // a client that takes nothing for this long is closed
};

// The clients of /api/stream and what goes out to them: Server-Sent Events over the HTTP server, one event
// ("data: JSON") a reading or a change of state. A client that does not take what is sent is closed once
// more than its backlog waits for it, or once it has taken nothing for the time-out: a comment line every
// keep-alive interval shows the quiet stream alive to a reading client and finds a gone one.
class ReadingStream : public QObject {
    Q_OBJECT
public:
    explicit ReadingStream(const StreamLimits& limits, QObject* parent = nullptr);
    ~ReadingStream() override;

    enum class Refusal { None, Full, AddressFull };
    // A new client from that address, or why not.
    Refusal refusal(const QHostAddress& peer) const;
    // frames: the client asked for the line's frames too (?frames=1), the integrator's view of the line.
    std::shared_ptr<StreamSource> open(const QHostAddress& peer, bool frames = false);

    // To every client; framesOnly: to those that asked for the line's frames.
    void send(const QByteArray& message, bool framesOnly = false);
    int clients() const { return static_cast<int>(clients_.size()); }
    // Clients closed because they did not take what was sent.
    quint64 slowClosed() const { return slowClosed_; }

Q_SIGNALS:
    void clientCountChanged(int clients);
    void clientTooSlow(const QHostAddress& peer);

private:
    class Client;
    void closed(Client* client);
    void keepAlive();

    StreamLimits limits_;
    QList<std::shared_ptr<Client>> clients_;
    QHash<QString, int> perAddress_;
    QTimer keepAlive_;
    quint64 slowClosed_ = 0;
};

} // namespace t7k5::web
