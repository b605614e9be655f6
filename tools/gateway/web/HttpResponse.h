#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace t7k5::web {

// One answer to a request.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beside Content-Type, Content-Length and Connection

    static HttpResponse json(int status, const QByteArray& body);
    // {"error": text}, for every refusal the API gives.
    static HttpResponse error(int status, const QString& text);
    static HttpResponse text(int status, const QByteArray& body, const QByteArray& contentType);
};

// The reason phrase HTTP gives a status.
QByteArray ReasonPhrase(int status);

// The bytes on the wire: status line, headers, body. keepAlive false adds "Connection: close". A HEAD
// request gets the headers of its GET without the body.
QByteArray SerializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly = false);

} // namespace t7k5::web
