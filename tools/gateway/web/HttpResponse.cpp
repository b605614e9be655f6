/*
 * Builds complete, non-stream answers that leave the connection open. error() has QJsonDocument
 * write its object, so quotes and control characters in the text come out escaped.
 */
#include "HttpResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace t7k5::web {

HttpResponse HttpResponse::json(int status, const QByteArray& body) {
    return {status, "application/json", body, {}, false, nullptr};
}

HttpResponse HttpResponse::error(int status, const QString& text) {
    return json(status, QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact));
}

HttpResponse HttpResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
    return {status, contentType, body, {}, false, nullptr};
}

} // namespace t7k5::web
