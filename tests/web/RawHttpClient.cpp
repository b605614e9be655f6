/*
 * Speaks HTTP/1.1 over a plain socket, so tests control the exact bytes sent and see when the
 * connection closes. Waiting runs the event loop in short turns, which lets a server on the same
 * thread work. Received bytes collect in one buffer, from which read() cuts one whole answer at a
 * time, leaving the rest for the next call.
 */
#include "RawHttpClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

namespace t7k5::web::test {

QByteArray RawResponse::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName)
            return value;
    return {};
}

namespace {
// Runs the event loop until done() holds or the time is up.
template <typename Done> bool SpinUntil(Done done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each turn lasts about 10 ms, so the condition is checked again even when no socket event
        // comes.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
} // namespace

RawHttpClient::RawHttpClient(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection also ends the wait, as the socket falls back to unconnected;
    // connected() tells the two apart.
    SpinUntil(
        [this] {
            return socket_.state() == QAbstractSocket::ConnectedState ||
                   socket_.state() == QAbstractSocket::UnconnectedState;
        },
        10'000);
}

void RawHttpClient::write(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

RawResponse RawHttpClient::read(int timeoutMs) {
    RawResponse response;
    auto parse = [&]() -> bool {
        buffer_ += socket_.readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = buffer_.first(end).split('\n');
        const QList<QByteArray> statusLine = lines.front().trimmed().split(' ');
        RawResponse r;
        // A status line of one word gives -1, distinct from the 0 that response holds until an
        // answer is parsed.
        r.status = statusLine.size() > 1 ? statusLine[1].toInt() : -1;
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.first(colon).toLower();
            const QByteArray value = line.sliced(colon + 1).trimmed();
            r.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // With the blank line found at 40 and a Content-Length of 10, the answer needs 54 bytes
        // and its body starts at 44. Until then the buffer is left untouched and parsed afresh
        // next time.
        if (buffer_.size() < end + 4 + length)
            return false;
        r.body = buffer_.sliced(end + 4, length);
        buffer_.remove(0, end + 4 + length);
        response = r;
        return true;
    };
    // parse() comes before the state check, so an answer that arrives together with the close is
    // still returned.
    SpinUntil([&] { return parse() || socket_.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    if (response.status == 0)
        parse();
    return response;
}

bool RawHttpClient::closedWithin(int timeoutMs) {
    return SpinUntil(
        [this] {
            buffer_ += socket_.readAll();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}

QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& extraHeaders,
                   const QByteArray& body) {
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    // A PUT with an empty body still states a length of 0; a GET without a body sends no length.
    if (!body.isEmpty() || method == "PUT")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

RawResponse Fetch(quint16 port, const QByteArray& method, const QByteArray& path,
                  const QByteArray& extraHeaders, const QByteArray& body) {
    RawHttpClient client(port);
    client.write(Request(method, path, extraHeaders, body));
    return client.read();
}

} // namespace t7k5::web::test
