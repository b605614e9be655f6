/*
 * Checks a client's token against the SHA-256 of the expected one. fromFile and fromText both
 * store a digest made by Digest(); acceptsHeader cuts the token out of the header and hands it to
 * accepts, which hashes it the same way before comparing.
 */
#include "BearerToken.h"

#include <QCryptographicHash>
#include <QFile>

namespace t7k5::web {

namespace {
QByteArray Digest(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}
} // namespace

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    return ConstantTimeEqual(std::span<const char>(a.constData(), static_cast<std::size_t>(a.size())),
                             std::span<const char>(b.constData(), static_cast<std::size_t>(b.size())));
}

std::optional<BearerToken> BearerToken::fromFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A token is one line; the file's size is bounded so that a wrong path cannot make us read a disk.
    const QByteArray token = file.readLine(4096).trimmed();
    // Only the first line was read, so a blank one fails here even when a token follows on the
    // second.
    if (token.isEmpty()) {
        if (error)
            *error = QStringLiteral("the token file %1 holds no token on its first line").arg(path);
        return std::nullopt;
    }
    return fromText(token);
}

BearerToken BearerToken::fromText(const QByteArray& token) {
    return BearerToken(Digest(token));
}

bool BearerToken::accepts(const QByteArray& token) const {
    // Both digests are 32 bytes, so the comparison never takes its early return for unequal
    // lengths, however long the client's token is.
    return ConstantTimeEqual(Digest(token), digest_);
}

bool BearerToken::acceptsHeader(const QByteArray& authorization) const {
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    // "Bearer abc" has its space at 6, and the six bytes before it match in upper or lower case. A
    // value without a space gives -1 and is refused before first() is called with it.
    if (space <= 0 || value.first(space).toLower() != "bearer")
        return false;
    return accepts(value.sliced(space + 1).trimmed());
}

} // namespace t7k5::web
