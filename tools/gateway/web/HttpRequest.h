#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>

namespace t7k5::web {

// One HTTP/1.x request as the server read it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;  // the target before '?', as it came (percent-decoding left to the router)
    QByteArray query; // after '?', without it, as it came
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QHostAddress peer;

    QByteArray header(QByteArrayView name) const; // the first with that lower-case name, or empty
    bool hasHeader(QByteArrayView name) const;
    int headerCount(QByteArrayView name) const;
};

} // namespace t7k5::web
