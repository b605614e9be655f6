#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace t7k5::web {

// One HTTP/1.x request as it came, parsed by ParseRequest.
struct HttpRequest {
    QByteArray method;
    QByteArray path;  // the target before '?', percent-decoding left to the router
    QByteArray query; // after '?', without it
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed
    QByteArray body;

    QByteArray header(QByteArrayView name) const; // the first with that lower-case name, or empty
    bool hasHeader(QByteArrayView name) const;
    bool keepAlive() const;
    bool wantsWebSocket() const;
};

// The sizes a request may take: what a reading client or a parameter write needs, with room to spare.
struct RequestLimits {
    qsizetype headerBytes = 8 * 1024; // request line and headers, up to the empty line
    qsizetype bodyBytes = 4 * 1024;
};

struct ParseResult {
    enum class State { NeedMore, Complete, Refused };
    State state = State::NeedMore;
    HttpRequest request;    // Complete only
    qsizetype consumed = 0; // Complete: bytes the request took from the front of the data
    int status = 0;         // Refused: the HTTP status to answer with before closing
    QByteArray reason;      // Refused: a short text for the answer's body
};

// Parses the request at the front of data. NeedMore while it is not whole and within the limits; Refused for
// a malformed request (400), a header section over the limit (431), a body over the limit (413), a body in
// chunks (501) or another HTTP version (505). Once the header is whole a refusal is known at once, so a
// client announcing a large body is answered before it sends it.
ParseResult ParseRequest(QByteArrayView data, const RequestLimits& limits);

} // namespace t7k5::web
