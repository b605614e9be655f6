#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <span>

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

// Whether two byte strings are equal. Of two of the same length every byte of both is read, whatever they
// hold, so the time it takes tells nothing of where they differ. Any byte type that converts to unsigned
// char will do, so that the bytes read can be counted.
template <typename Byte> bool ConstantTimeEqual(std::span<const Byte> a, std::span<const Byte> b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        difference = static_cast<unsigned char>(difference | (x ^ y));
    }
    return difference == 0;
}

bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b);

} // namespace t7k5::web
