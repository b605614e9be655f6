#include "TcpLine.h"

#include <QTcpSocket>
#include <QTimer>

namespace t7k5 {

TcpLine::TcpLine(QString host, quint16 port, QObject* parent)
    : Line(parent), host_(std::move(host)), port_(port), socket_(new QTcpSocket(this)),
      connectTimer_(new QTimer(this)) {
    connectTimer_->setSingleShot(true);
    connect(connectTimer_, &QTimer::timeout, this, [this] {
        if (!connectingInBackground_)
            return;
        lastError_ = QStringLiteral("no connection within %1 ms").arg(connectTimer_->interval());
        failed();
    });
    connect(socket_, &QTcpSocket::readyRead, this, &TcpLine::readArrived);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpLine::ended);
    connect(socket_, &QTcpSocket::connected, this, &TcpLine::established);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        lastError_ = socket_->errorString();
        if (connectingInBackground_)
            failed();
    });
}

TcpLine::~TcpLine() {
    socket_->disconnect(this);
}

bool TcpLine::open(int timeoutMs) {
    if (isOpen())
        return true;
    connectingInBackground_ = false;
    established_ = false;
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
    established();
    return true;
}

void TcpLine::openInBackground(int timeoutMs) {
    if (isOpen() || connectingInBackground_)
        return;
    established_ = false;
    socket_->abort();
    lastError_.clear();
    connectingInBackground_ = true;
    connectTimer_->start(timeoutMs);
    socket_->connectToHost(host_, port_);
}

void TcpLine::established() {
    // Once a connection: open() calls it after its wait, in which the socket's own signal may have come.
    if (established_)
        return;
    established_ = true;
    // A request is one small write: it goes at once, not held back to be joined with the next.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connected();
    if (connectingInBackground_) {
        connectingInBackground_ = false;
        connectTimer_->stop();
        Q_EMIT opened();
    }
}

void TcpLine::failed() {
    connectingInBackground_ = false;
    connectTimer_->stop();
    socket_->abort();
    Q_EMIT closed();
}

void TcpLine::close() {
    if (connectingInBackground_) {
        connectingInBackground_ = false;
        connectTimer_->stop();
        socket_->abort();
        Q_EMIT closed();
        return;
    }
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

void TcpLine::readWaiting() {
    if (isOpen())
        readArrived();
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
