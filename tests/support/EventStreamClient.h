#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>

namespace t7k5::test {

// A client of the gateway's reading stream (Server-Sent Events over HTTP/1.1) on the test's event loop: it
// asks for /api/stream and collects the data of every event that comes.
class EventStreamClient : public QObject {
    Q_OBJECT
public:
    explicit EventStreamClient(quint16 port, QByteArray extraHeaders = {},
                               QHostAddress address = QHostAddress::LocalHost, QObject* parent = nullptr);

    int status() const { return status_; } // 0 until the answer's head has come
    QByteArray header(const QByteArray& lowerName) const;
    const QList<QByteArray>& events() const { return events_; }
    bool open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return socket_; }

Q_SIGNALS:
    void eventReceived(const QByteArray& data);
    void headReceived(int status);
    void closed();

private:
    void received();
    bool takeChunks();
    void takeEvents();

    QTcpSocket socket_;
    QByteArray raw_;  // as it came, not yet taken
    QByteArray body_; // the answer's body, out of its chunks
    QList<QPair<QByteArray, QByteArray>> headers_;
    QList<QByteArray> events_;
    int status_ = 0;
    bool chunked_ = false;
};

} // namespace t7k5::test
