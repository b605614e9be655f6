#include "ModbusTcpServer.h"

#include "Mbap.h"
#include "SensorClient.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <span>
#include <sys/socket.h>
#include <unistd.h>

namespace t7k5::gateway {

namespace {

QString PeerText(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    return QStringLiteral("%1:%2").arg(address.toString()).arg(socket.peerPort());
}

QByteArray RawOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// One client's connection: its bytes read into frames, its requests routed, their replies written back.
class ModbusTcpServer::Client : public QObject {
public:
    Client(ModbusTcpServer& server, QTcpSocket* socket) : QObject(&server), server_(server), socket_(socket) {
        socket_->setParent(this);
        socket_->setReadBufferSize(server_.limits_.bufferedBytes);
        peer_ = PeerText(*socket_);
        address_ = socket_->peerAddress();
        key_ = ClientAddressText(address_);
        partial_.setSingleShot(true);
        connect(&partial_, &QTimer::timeout, this, [this] {
            drop(QStringLiteral("partial_frame"), QStringLiteral("a frame begun and not finished"));
        });
        // Any byte from the client starts its idle time again; one with requests under way is not idle.
        idle_.setSingleShot(true);
        idle_.setInterval(server_.limits_.idleTimeoutMs);
        connect(&idle_, &QTimer::timeout, this, [this] {
            if (pending_ > 0)
                idle_.start();
            else
                drop(QStringLiteral("idle"),
                     QStringLiteral("sent nothing for %1 s").arg(idle_.interval() / 1000));
        });
        idle_.start();
        connect(socket_, &QTcpSocket::readyRead, &idle_, qOverload<>(&QTimer::start));
        connect(socket_, &QTcpSocket::readyRead, this, &Client::readFrames);
        connect(socket_, &QTcpSocket::bytesWritten, this, &Client::readFrames);
        connect(socket_, &QTcpSocket::disconnected, this, [this] { end(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                end();
        });
    }

    ~Client() override {
        socket_->disconnect(this);
        // Gone from the server's list also when the server deletes it without its end() (the server going).
        server_.clientList_.removeOne(this);
        server_.client_.dropOwner(owner());
    }

    const QString& peer() const { return peer_; }
    const QString& key() const { return key_; }

    void readFrames() {
        bool served = false;
        while (!ended_) {
            // A client that has requests under way, or leaves its replies unread, is read on once a
            // reply has gone: what it sends meanwhile waits in the socket, whose buffer is bounded.
            // So is one whose address has its share of the queue, counting the requests of its clients that
            // have gone: one that sends and closes, again and again, never holds more of the line than that.
            if (pending_ >= server_.limits_.pendingRequests ||
                server_.pendingByAddress_.value(key_) >= server_.limits_.pendingPerAddress ||
                socket_->bytesToWrite() > server_.limits_.bufferedBytes) {
                partial_.stop();
                return;
            }
            // At most one frame's worth is taken out of the socket at a time.
            if (buffer_.size() < static_cast<qsizetype>(MaxAduSize))
                buffer_ += socket_->read(static_cast<qint64>(MaxAduSize) - buffer_.size());
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer_.constData()),
                                                 static_cast<std::size_t>(buffer_.size()));
            const MbapDecoded decoded = DecodeMbap(bytes);
            if (decoded.status == MbapStatus::WrongProtocol) {
                drop(QStringLiteral("framing"), QStringLiteral("protocol id is not Modbus (0)"));
                return;
            }
            if (decoded.status == MbapStatus::WrongLength) {
                drop(QStringLiteral("framing"), QStringLiteral("frame length outside 2..254"));
                return;
            }
            if (decoded.status == MbapStatus::NeedMore)
                break;
            buffer_.remove(0, static_cast<qsizetype>(decoded.consumed));
            served = true;
            serve(decoded.frame);
        }
        if (ended_)
            return;
        // A frame begun must be finished in time; nothing begun, nothing to wait for.
        if (buffer_.isEmpty())
            partial_.stop();
        else if (served || !partial_.isActive())
            partial_.start(server_.limits_.partialFrameTimeoutMs);
    }

    // Ends a client that went past a limit or broke the framing: counted, and logged at the log's pace.
    void drop(const QString& reason, const QString& why) {
        if (ended_)
            return;
        server_.refuse(reason, address_, QStringLiteral("dropped: %1").arg(why));
        end();
        socket_->abort();
    }

private:
    // The connection's requests are its own in the sensor client's lane: they go when it goes.
    quintptr owner() const { return reinterpret_cast<quintptr>(this); }

    void serve(const MbapFrame& request) {
        const Route route =
            RouteRequest(request.unitId, request.pdu, server_.settings_.rules, server_.client_.lineUp());
        if (!route.frame) {
            answer(request, route.answer);
            return;
        }
        QPointer<Client> self(this);
        QPointer<ModbusTcpServer> server(&server_);
        const QString key = key_;
        ++pending_;
        ++server_.pendingByAddress_[key_];
        server_.client_.request(
            *route.frame,
            [self, server, key, request](const SensorResult& result) {
                if (server)
                    server->requestDone(key);
                if (!self)
                    return; // the client has gone: its reply with it
                --self->pending_;
                self->answer(request, result.refusal == SensorResult::Refusal::LaneFull
                                          ? ExceptionPdu(request.pdu[0], ServerDeviceBusy)
                                          : ReplyPduOf(result.exchange));
                // Requests that waited unread while this one was under way, once the client is done
                // with this one.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self] {
                        if (self)
                            self->readFrames();
                    },
                    Qt::QueuedConnection);
            },
            SensorCallOptions::network(owner()));
    }

    void answer(const MbapFrame& request, std::vector<uint8_t> pdu) {
        if (ended_)
            return;
        MbapFrame reply;
        reply.transactionId = request.transactionId;
        reply.unitId = request.unitId;
        reply.pdu = std::move(pdu);
        socket_->write(RawOf(EncodeMbap(reply)));
    }

    void end() {
        if (ended_)
            return;
        ended_ = true;
        partial_.stop();
        idle_.stop();
        --server_.clients_;
        server_.clientList_.removeOne(this);
        // Its requests still waiting take nobody's turn now.
        server_.client_.dropOwner(owner());
        if (--server_.perAddress_[key_] <= 0)
            server_.perAddress_.remove(key_);
        deleteLater();
    }

    ModbusTcpServer& server_;
    QTcpSocket* socket_;
    QString peer_;
    QHostAddress address_;
    QString key_; // the address as the limits by address count it
    QByteArray buffer_;
    QTimer partial_;
    QTimer idle_;
    int pending_ = 0;
    bool ended_ = false;
};

ModbusTcpServer::ModbusTcpServer(ModbusTcpSettings settings, SensorClient& client, ClientLimits limits,
                                 QObject* parent)
    : QObject(parent), settings_(std::move(settings)), client_(client), limits_(limits),
      server_(new QTcpServer(this)) {}

ModbusTcpServer::~ModbusTcpServer() {
    // The clients go while the server is still whole: each gives its waiting requests back to the line's
    // client as it goes, which it could not do from QObject's deletion of children after this body.
    const QObjectList children = this->children();
    for (QObject* child : children)
        delete dynamic_cast<Client*>(child);
}

bool ModbusTcpServer::listen(QString& error) {
    server_->setMaxPendingConnections(limits_.maxConnections);
    if (server_->listen(settings_.host, settings_.port)) {
        // Connections are taken here, not by QTcpServer, which retries a failed accept at once and for
        // ever when the process is out of descriptors; the kernel's backlog holds those not yet taken.
        server_->pauseAccepting();
        acceptNotifier_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, this);
        connect(acceptNotifier_, &QSocketNotifier::activated, this, &ModbusTcpServer::accept);
        Q_EMIT logged(QStringLiteral("modbus-tcp: listening on %1:%2")
                          .arg(server_->serverAddress().toString())
                          .arg(server_->serverPort()));
        return true;
    }
    error = QStringLiteral("cannot listen on %1:%2: %3")
                .arg(settings_.host.toString())
                .arg(settings_.port)
                .arg(server_->errorString());
    return false;
}

quint16 ModbusTcpServer::port() const {
    return server_->serverPort();
}

void ModbusTcpServer::refuse(const QString& reason, const QHostAddress& address, const QString& text) {
    if (const auto line = refusals_.refused(reason, address, text))
        Q_EMIT logged(QStringLiteral("modbus-tcp: ") + *line);
}

void ModbusTcpServer::note(const QHostAddress& address, const QString& text) {
    if (const auto line = connections_.noted(text, address, text))
        Q_EMIT logged(QStringLiteral("modbus-tcp: ") + *line);
}

void ModbusTcpServer::requestDone(const QString& key) {
    if (--pendingByAddress_[key] > 0)
        return;
    pendingByAddress_.remove(key);
    // The address has room in the queue again: its clients that waited for it are read on.
    for (Client* client : std::as_const(clientList_))
        if (client->key() == key)
            QMetaObject::invokeMethod(client, &Client::readFrames, Qt::QueuedConnection);
}

void ModbusTcpServer::accept() {
    // A bounded number a wake, so that a flood of connections cannot hold the event loop.
    for (int k = 0; k < 64; ++k) {
        const int fd = ::accept4(static_cast<int>(server_->socketDescriptor()), nullptr, nullptr,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                acceptFailed(errno);
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        take(socket);
    }
}

void ModbusTcpServer::take(QTcpSocket* socket) {
    const QHostAddress address = socket->peerAddress();
    const QString key = ClientAddressText(address);
    QString reason;
    QString text;
    if (!ClientAllowed(address, settings_.allow)) {
        reason = QStringLiteral("not_allowed");
        text = QStringLiteral("not in the allowed networks");
    } else if (clients_ >= limits_.maxConnections) {
        reason = QStringLiteral("connections");
        text = QStringLiteral("%1 clients connected already").arg(clients_);
    } else if (perAddress_.value(key) >= limits_.connectionsPerAddress) {
        reason = QStringLiteral("connections_per_address");
        text = QStringLiteral("%1 clients connected from this address already").arg(perAddress_.value(key));
    }
    if (!reason.isEmpty()) {
        refuse(reason, address, QStringLiteral("refused: ") + text);
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++clients_;
    ++perAddress_[key];
    auto* client = new Client(*this, socket);
    clientList_.append(client);
    note(address, QStringLiteral("connected"));
    // Bytes that came with the connection are read at once.
    client->readFrames();
}

void ModbusTcpServer::acceptFailed(int error) {
    // Out of descriptors (EMFILE, ENFILE) or memory: accepting waits a moment, when a client gone may have
    // given its descriptor back, and goes on; it never stops for good.
    acceptNotifier_->setEnabled(false);
    refuse(QStringLiteral("accept_failed"), QHostAddress(QHostAddress::Any),
           QStringLiteral("not taken, accepting paused %1 ms: %2")
               .arg(limits_.acceptPauseMs)
               .arg(QString::fromLocal8Bit(std::strerror(error))));
    QTimer::singleShot(limits_.acceptPauseMs, acceptNotifier_,
                       [notifier = acceptNotifier_] { notifier->setEnabled(true); });
}

} // namespace t7k5::gateway
