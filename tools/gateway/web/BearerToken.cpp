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
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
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
    return ConstantTimeEqual(Digest(token), digest_);
}

bool BearerToken::acceptsHeader(const QByteArray& authorization) const {
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space <= 0 || value.first(space).toLower() != "bearer")
        return false;
    return accepts(value.sliced(space + 1).trimmed());
}

} // namespace t7k5::web
