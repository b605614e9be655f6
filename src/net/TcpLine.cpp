#include "TcpLine.h"

#include <QTcpSocket>

namespace t7k5 {

TcpLine::TcpLine(QString host, quint16 port, QObject* parent)
    : Line(parent), host_(std::move(host)), port_(port), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLine::readArrived);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpLine::ended);
    connect(socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { lastError_ = socket_->errorString(); });
}

TcpLine::~TcpLine() {
    socket_->disconnect(this);
}

bool TcpLine::open(int timeoutMs) {
    if (isOpen())
        return true;
    socket_->abort();
    lastError_.clear();
    socket_->connectToHost(host_, port_);
    if (!socket_->waitForConnected(timeoutMs)) {
        lastError_ = socket_->error() == QAbstractSocket::SocketTimeoutError
                         ? QStringLiteral("no connection within %1 ms").arg(timeoutMs)
                         : socket_->errorString();
        socket_->abort();
        return false;
    }
    // A request is one small write: it goes at once, not held back to be joined with the next.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connected();
    return true;
}

void TcpLine::close() {
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        return;
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
}

bool TcpLine::isOpen() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool TcpLine::send(const QByteArray& bytes) {
    if (!isOpen())
        return false;
    socket_->write(bytes);
    socket_->flush();
    return true;
}

void TcpLine::giveUp(const QString& why) {
    lastError_ = why;
    socket_->abort();
}

void TcpLine::readArrived() {
    const QByteArray bytes = socket_->readAll();
    if (!bytes.isEmpty())
        received(bytes, MonotonicNs());
}

void TcpLine::ended() {
    if (lastError_.isEmpty())
        lastError_ = QStringLiteral("the far end closed the connection");
    Q_EMIT closed();
}

} // namespace t7k5
