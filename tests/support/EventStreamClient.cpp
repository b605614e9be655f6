/*
 * Asks a server for /api/stream over a TCP socket and turns the answer into a list of event texts.
 * The constructor starts connecting, and the rest runs from the socket's signals. received()
 * gathers bytes in raw_, parses the head once and moves the payload to body_, through takeChunks()
 * when the answer is chunked; takeEvents() then cuts whole events from body_. Each stage leaves an
 * unfinished tail in its buffer, so the answer may be split anywhere between reads.
 */
#include "EventStreamClient.h"

namespace t7k5::test {

EventStreamClient::EventStreamClient(quint16 port, QByteArray extraHeaders, QHostAddress address,
                                     QObject* parent)
    : QObject(parent) {
    connect(&socket_, &QTcpSocket::readyRead, this, &EventStreamClient::received);
    connect(&socket_, &QTcpSocket::disconnected, this, &EventStreamClient::closed);
    connect(&socket_, &QTcpSocket::connected, this, [this, port, extraHeaders, address] {
        // An IPv6 address needs brackets in Host, or its colons would run into the port: ::1 with
        // port 8080 gives [::1]:8080.
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
        socket_.write("GET /api/stream HTTP/1.1\r\nHost: " + host.toLatin1() + ':' +
                      QByteArray::number(port) + "\r\nAccept: text/event-stream\r\n" + extraHeaders + "\r\n");
    });
    socket_.connectToHost(address, port);
}

QByteArray EventStreamClient::header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers_)
        if (name == lowerName)
            return value;
    return {};
}

void EventStreamClient::received() {
    raw_ += socket_.readAll();
    if (status_ == 0) {
        const qsizetype end = raw_.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = raw_.first(end).split('\n');
        status_ = lines.front().split(' ').value(1).toInt();
        for (qsizetype k = 1; k < lines.size(); ++k) {
            const QByteArray line = lines[k].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers_.append({line.first(colon).trimmed().toLower(), line.sliced(colon + 1).trimmed()});
        }
        chunked_ = header("transfer-encoding").toLower() == "chunked";
        raw_.remove(0, end + 4);
        Q_EMIT headReceived(status_);
    }
    if (chunked_) {
        while (takeChunks()) {
        }
    } else {
        body_ += raw_;
        raw_.clear();
    }
    takeEvents();
}

// One chunk out of raw_ into body_; false while none is whole.
bool EventStreamClient::takeChunks() {
    const qsizetype lineEnd = raw_.indexOf("\r\n");
    if (lineEnd < 0)
        return false;
    bool ok = false;
    const qsizetype size = raw_.first(lineEnd).split(';').front().trimmed().toLongLong(&ok, 16);
    // A chunk is whole only with the CRLF after its data: for the size line "1a" the size is 26,
    // and raw_ must hold 2 + 2 + 26 + 2 = 32 bytes.
    if (!ok || raw_.size() < lineEnd + 2 + size + 2)
        return false;
    body_ += raw_.sliced(lineEnd + 2, size);
    raw_.remove(0, lineEnd + 2 + size + 2);
    // The empty chunk that ends a body is removed as well, but stops the caller's loop.
    return size > 0;
}

void EventStreamClient::takeEvents() {
    qsizetype end;
    while ((end = body_.indexOf("\n\n")) >= 0) {
        const QByteArray block = body_.first(end);
        body_.remove(0, end + 2);
        QByteArray data;
        bool any = false;
        for (const QByteArray& line : block.split('\n')) {
            if (!line.startsWith("data:"))
                continue;
            if (any)
                data += '\n';
            data += line.sliced(5).startsWith(' ') ? line.sliced(6) : line.sliced(5);
            any = true;
        }
        // A block without a data line, such as a keep-alive comment, makes no event.
        if (any) {
            events_.append(data);
            Q_EMIT eventReceived(data);
        }
    }
}

} // namespace t7k5::test
