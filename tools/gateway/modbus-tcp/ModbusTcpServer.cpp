#include "ModbusTcpServer.h"

#include "Mbap.h"
#include "SensorClient.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <span>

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
        partial_.setSingleShot(true);
        connect(&partial_, &QTimer::timeout, this,
                [this] { drop(QStringLiteral("a frame begun and not finished")); });
        connect(socket_, &QTcpSocket::readyRead, this, &Client::readFrames);
        connect(socket_, &QTcpSocket::bytesWritten, this, &Client::readFrames);
        connect(socket_, &QTcpSocket::disconnected, this,
                [this] { end(QStringLiteral("closed by the client")); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                end(QStringLiteral("connection error: %1").arg(socket_->errorString()));
        });
    }

    ~Client() override {
        socket_->disconnect(this);
        server_.client_.dropOwner(owner());
    }

    const QString& peer() const { return peer_; }

    void readFrames() {
        bool served = false;
        while (!ended_) {
            // A client that has requests under way, or leaves its replies unread, is read on once a
            // reply has gone: what it sends meanwhile waits in the socket, whose buffer is bounded.
            if (pending_ >= server_.limits_.pendingRequests ||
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
                drop(QStringLiteral("protocol id is not Modbus (0)"));
                return;
            }
            if (decoded.status == MbapStatus::WrongLength) {
                drop(QStringLiteral("frame length outside 2..254"));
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

    void drop(const QString& why) {
        if (ended_)
            return;
        Q_EMIT server_.logged(QStringLiteral("modbus-tcp: client %1 dropped: %2").arg(peer_, why));
        end(QString());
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
        ++pending_;
        server_.client_.request(
            *route.frame,
            [self, request](const SensorResult& result) {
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

    void end(const QString& why) {
        if (ended_)
            return;
        ended_ = true;
        partial_.stop();
        --server_.clients_;
        // Its requests still waiting take nobody's turn now.
        server_.client_.dropOwner(owner());
        if (!why.isEmpty())
            Q_EMIT server_.logged(QStringLiteral("modbus-tcp: client %1 left: %2").arg(peer_, why));
        deleteLater();
    }

    ModbusTcpServer& server_;
    QTcpSocket* socket_;
    QString peer_;
    QByteArray buffer_;
    QTimer partial_;
    int pending_ = 0;
    bool ended_ = false;
};

ModbusTcpServer::ModbusTcpServer(ModbusTcpSettings settings, SensorClient& client, ClientLimits limits,
                                 QObject* parent)
    : QObject(parent), settings_(std::move(settings)), client_(client), limits_(limits),
      server_(new QTcpServer(this)) {
    // Connections are taken one by one as they come; the kernel's backlog holds those not yet taken.
    connect(server_, &QTcpServer::newConnection, this, &ModbusTcpServer::accept);
}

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

void ModbusTcpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (!ClientAllowed(socket->peerAddress(), settings_.allow)) {
            Q_EMIT logged(QStringLiteral("modbus-tcp: client %1 refused: not in the allowed networks")
                              .arg(PeerText(*socket)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (clients_ >= limits_.maxConnections) {
            Q_EMIT logged(QStringLiteral("modbus-tcp: client %1 refused: %2 clients connected already")
                              .arg(PeerText(*socket))
                              .arg(clients_));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++clients_;
        auto* client = new Client(*this, socket);
        Q_EMIT logged(QStringLiteral("modbus-tcp: client %1 connected").arg(client->peer()));
        // Bytes that came with the connection are read at once.
        client->readFrames();
    }
}

} // namespace t7k5::gateway
