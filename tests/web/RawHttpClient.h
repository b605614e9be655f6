#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

namespace t7k5::web::test {

// One answer as it came over the wire.
struct RawResponse {
    int status = 0; // 0: the connection closed or timed out without a whole answer
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& lowerName) const;
};

// A client that writes whatever bytes a test gives it to the server on 127.0.0.1, and reads answers while the
// event loop runs (the server shares the test's thread).
class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port);
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void write(const QByteArray& bytes);
    // The next whole answer, waiting up to timeoutMs.
    RawResponse read(int timeoutMs = 10'000);
    // Whether the server closes the connection within timeoutMs.
    bool closedWithin(int timeoutMs);
    // Every byte come and not yet taken by read().
    const QByteArray& received() const { return buffer_; }
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

// A whole request with the usual headers: METHOD path HTTP/1.1, Host, and the extra header lines given.
QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& extraHeaders = {},
                   const QByteArray& body = {});

// One request on a fresh connection, and its answer.
RawResponse Fetch(quint16 port, const QByteArray& method, const QByteArray& path,
                  const QByteArray& extraHeaders = {}, const QByteArray& body = {});

} // namespace t7k5::web::test
