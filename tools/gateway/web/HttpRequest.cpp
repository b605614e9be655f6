#include "HttpRequest.h"

#include <optional>

namespace t7k5::web {

namespace {

// RFC 9110 token characters: what a method and a header name are made of.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool IsToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// A target's characters: visible ASCII, no spaces or controls.
bool IsTargetText(QByteArrayView text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

bool IsFieldValueText(QByteArrayView text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

ParseResult Refuse(int status, const char* reason) {
    ParseResult result;
    result.state = ParseResult::State::Refused;
    result.status = status;
    result.reason = reason;
    return result;
}

std::optional<qsizetype> ContentLength(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qsizetype value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One line of the header section, without its line end; lines end in CRLF or a lone LF.
QByteArrayView WithoutCr(QByteArrayView line) {
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers)
        if (entry.first == name)
            return true;
    return false;
}

namespace {
bool ListHas(const QByteArray& list, QByteArrayView word) {
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().toLower() == word)
            return true;
    return false;
}
} // namespace

bool HttpRequest::keepAlive() const {
    const QByteArray connection = header("connection");
    if (minorVersion == 0)
        return ListHas(connection, "keep-alive");
    return !ListHas(connection, "close");
}

bool HttpRequest::wantsWebSocket() const {
    return ListHas(header("upgrade"), "websocket") && ListHas(header("connection"), "upgrade");
}

ParseResult ParseRequest(QByteArrayView data, const RequestLimits& limits) {
    // Empty lines before the request line are allowed (RFC 9112 2.2).
    qsizetype start = 0;
    while (start < data.size() && (data[start] == '\r' || data[start] == '\n'))
        ++start;
    if (start > limits.headerBytes)
        return Refuse(431, "request header too large");
    if (start == data.size())
        return {};

    // The header section ends at the first empty line.
    qsizetype headerEnd = -1;
    qsizetype bodyStart = -1;
    for (qsizetype i = start; i < data.size(); ++i) {
        if (data[i] != '\n')
            continue;
        if (i + 1 < data.size() && data[i + 1] == '\n') {
            headerEnd = i + 1;
            bodyStart = i + 2;
            break;
        }
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
            headerEnd = i + 1;
            bodyStart = i + 3;
            break;
        }
    }
    if (headerEnd < 0) {
        if (data.size() - start > limits.headerBytes)
            return Refuse(431, "request header too large");
        return {};
    }
    if (headerEnd - start > limits.headerBytes)
        return Refuse(431, "request header too large");

    const QByteArrayView section = data.sliced(start, headerEnd - start);
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    while (from < section.size()) {
        const qsizetype end = section.indexOf('\n', from);
        lines.append(WithoutCr(section.sliced(from, end - from)));
        from = end + 1;
    }

    HttpRequest request;
    // Request line: METHOD SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.front();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    if (firstSpace <= 0 || lastSpace == firstSpace)
        return Refuse(400, "malformed request line");
    const QByteArrayView method = requestLine.first(firstSpace);
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!IsToken(method) || target.isEmpty() || !IsTargetText(target))
        return Refuse(400, "malformed request line");
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return Refuse(400, "malformed request line");
    if (version[5] != '1')
        return Refuse(505, "HTTP version not supported");
    request.minorVersion = version[7] - '0';
    if (target.front() != '/')
        return Refuse(400, "the target must be a path");
    request.method = method.toByteArray();
    const qsizetype question = target.indexOf('?');
    request.path = (question < 0 ? target : target.first(question)).toByteArray();
    if (question >= 0)
        request.query = target.sliced(question + 1).toByteArray();

    std::optional<qsizetype> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            return Refuse(400, "malformed header line");
        if (line.front() == ' ' || line.front() == '\t')
            return Refuse(400, "folded header lines are not accepted");
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !IsToken(line.first(colon)))
            return Refuse(400, "malformed header line");
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        if (!IsFieldValueText(value))
            return Refuse(400, "malformed header value");
        const QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "content-length") {
            const std::optional<qsizetype> length = ContentLength(value);
            if (!length || (contentLength && *contentLength != *length))
                return Refuse(400, "malformed Content-Length");
            contentLength = length;
        }
        request.headers.append({name, value});
    }
    if (request.hasHeader("transfer-encoding"))
        return Refuse(501, "request bodies in chunks are not accepted");
    if (request.minorVersion == 1 && !request.hasHeader("host"))
        return Refuse(400, "an HTTP/1.1 request needs a Host header");

    const qsizetype bodyLength = contentLength.value_or(0);
    if (bodyLength > limits.bodyBytes)
        return Refuse(413, "request body too large");
    if (data.size() - bodyStart < bodyLength)
        return {};
    request.body = data.sliced(bodyStart, bodyLength).toByteArray();

    ParseResult result;
    result.state = ParseResult::State::Complete;
    result.request = std::move(request);
    result.consumed = bodyStart + bodyLength;
    return result;
}

} // namespace t7k5::web
