/*
 * Finds headers by exact byte comparison, so callers pass lower-case names; of a repeated header
 * header() gives the first value, and headerCount() shows the repetition.
 */
#include "HttpRequest.h"

namespace t7k5::web {

QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const {
    return headerCount(name) > 0;
}

int HttpRequest::headerCount(QByteArrayView name) const {
    int count = 0;
    for (const auto& entry : headers)
        if (entry.first == name)
            ++count;
    return count;
}

} // namespace t7k5::web
