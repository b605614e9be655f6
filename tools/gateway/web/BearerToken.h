#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace t7k5::web {

// The token that a client gives as "Authorization: Bearer <token>". Only its SHA-256 is kept, and a client's
// token is compared by its SHA-256 in time that does not depend on where the two differ.
class BearerToken {
public:
    // The token in the file: its first line, spaces around it removed. Nothing, with the reason in error,
    // when the file cannot be read or holds no token. The reason never quotes the file's content.
    static std::optional<BearerToken> fromFile(const QString& path, QString* error);
    static BearerToken fromText(const QByteArray& token);

    // Whether an Authorization header's value carries this token.
    bool acceptsHeader(const QByteArray& authorization) const;
    bool accepts(const QByteArray& token) const;

private:
    explicit BearerToken(QByteArray digest) : digest_(std::move(digest)) {}
    QByteArray digest_;
};

// Whether two byte strings of the same length are equal, looking at every byte.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b);

} // namespace t7k5::web
