/*
 * Keeps one queue of unsent bytes for each stream client and fills it with events, which the
 * server takes out through read. A caller asks refusal first and then open, which does not check
 * the limits itself. The list and the count by address change together in open and closed. The
 * server can hold a client longer than the stream lives, hence the link back that detach cuts.
 */
#include "ReadingStream.h"

#include "RefusalLog.h"

#include <cstring>

namespace t7k5::web {

// One client's stream: the events that wait for it, taken by the server as the connection takes them.
class ReadingStream::Client : public StreamSource {
public:
    Client(ReadingStream* stream, const QHostAddress& peer, qsizetype backlogBytes)
        : stream_(stream), peer_(peer), backlogBytes_(backlogBytes) {}

    const QHostAddress& peer() const { return peer_; }
    bool frames = false;

    // False when the client has more waiting than its backlog: it is to be closed.
    bool add(const QByteArray& bytes) {
        // True although nothing is queued: the overflow was reported once, and a second false
        // would count the same client twice as slow.
        if (ending_)
            return true;
        // Only bytes not yet taken count: with 300 queued and 100 taken, an event of 50 makes 250.
        // Filling the backlog exactly is still allowed.
        if (waiting_.size() - taken_ + bytes.size() > backlogBytes_) {
            ending_ = true;
            end();
            return false;
        }
        waiting_ += bytes;
        wake();
        return true;
    }
    bool idle() const { return waiting_.size() == taken_; }
    void detach() { stream_ = nullptr; }

    qsizetype read(char* buffer, qsizetype max) override {
        // What still waits is dropped once the client is ending.
        if (ending_)
            return -1;
        const qsizetype n = std::min(max, waiting_.size() - taken_);
        std::memcpy(buffer, waiting_.constData() + taken_, static_cast<size_t>(n));
        taken_ += n;
        // The buffer is emptied only when all of it is taken; until then taken_ marks where the
        // next read starts.
        if (taken_ == waiting_.size()) {
            waiting_.clear();
            taken_ = 0;
        }
        return n;
    }

    void closed() override {
        if (stream_)
            stream_->closed(this);
    }

private:
    ReadingStream* stream_;
    QHostAddress peer_;
    qsizetype backlogBytes_;
    QByteArray waiting_;
    qsizetype taken_ = 0;
    bool ending_ = false;
};

ReadingStream::ReadingStream(const StreamLimits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    keepAlive_.setInterval(limits_.keepAliveS * 1000);
    connect(&keepAlive_, &QTimer::timeout, this, &ReadingStream::keepAlive);
    keepAlive_.start();
}

// Clients may outlive the stream through the server's pointers; once detached, their closed() no
// longer calls into it.
ReadingStream::~ReadingStream() {
    for (const auto& client : clients_)
        client->detach();
}

ReadingStream::Refusal ReadingStream::refusal(const QHostAddress& peer) const {
    if (clients() >= limits_.clients)
        return Refusal::Full;
    if (perAddress_.value(gateway::ClientAddressText(peer)) >= limits_.clientsPerAddress)
        return Refusal::AddressFull;
    return Refusal::None;
}

std::shared_ptr<StreamSource> ReadingStream::open(const QHostAddress& peer, bool frames) {
    auto client = std::make_shared<Client>(this, peer, limits_.backlogBytes);
    client->frames = frames;
    client->timeoutS = limits_.timeoutS;
    // How soon a browser's EventSource comes back after the stream ends, and a first line so that the
    // answer's head goes out at once.
    client->add("retry: 2000\n\n");
    clients_.append(client);
    ++perAddress_[gateway::ClientAddressText(peer)];
    Q_EMIT clientCountChanged(clients());
    return client;
}

void ReadingStream::closed(Client* client) {
    for (qsizetype i = 0; i < clients_.size(); ++i) {
        if (clients_[i].get() != client)
            continue;
        // The key is taken before removeAt, which may release the last reference to the client.
        // Addresses with no client left are removed, so the table does not grow with every address
        // seen.
        const QString key = gateway::ClientAddressText(client->peer());
        if (--perAddress_[key] <= 0)
            perAddress_.remove(key);
        clients_.removeAt(i);
        Q_EMIT clientCountChanged(clients());
        return;
    }
}

void ReadingStream::send(const QByteArray& message, bool framesOnly) {
    const QByteArray event = "data: " + message + "\n\n";
    // Loops over a copy: a client that leaves through closed() meanwhile does not disturb the
    // loop, and the copy keeps it alive for peer() below.
    for (const auto& client : QList(clients_)) {
        if (framesOnly && !client->frames)
            continue;
        if (!client->add(event)) {
            ++slowClosed_;
            Q_EMIT clientTooSlow(client->peer());
        }
    }
}

// A client with bytes still waiting needs no comment line, and adding one would only use up its
// backlog.
void ReadingStream::keepAlive() {
    for (const auto& client : QList(clients_))
        if (client->idle())
            client->add(":\n\n");
}

} // namespace t7k5::web
