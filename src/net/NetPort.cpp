/*
 * Converts between a network line's text and its parts. IsNetPortText is a quick look at the
 * prefix, and ParseNetPort does the full check, stopping at the first problem with a message for
 * the user. The text that NetPort writes always includes the port.
 */
#include "NetPort.h"

#include <QUrl>

namespace t7k5 {

namespace {

const QString ModbusTcpScheme = QStringLiteral("tcp");
const QString RtuOverTcpScheme = QStringLiteral("rtu+tcp");

} // namespace

QString NetPort::text() const {
    const QString scheme = kind == Kind::ModbusTcp ? ModbusTcpScheme : RtuOverTcpScheme;
    // A colon in the host marks an IPv6 address, stored without brackets. They are put back so its
    // colons stay apart from the port's: ::1 becomes [::1].
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(port);
}

bool IsNetPortText(const QString& text) {
    // The rest of the text is not examined, so a malformed address still counts as a network line
    // and gets its explanation from ParseNetPort.
    return text.startsWith(ModbusTcpScheme + QStringLiteral("://"), Qt::CaseInsensitive) ||
           text.startsWith(RtuOverTcpScheme + QStringLiteral("://"), Qt::CaseInsensitive);
}

std::optional<NetPort> ParseNetPort(const QString& text, QString& error) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // QUrl finds a port above 65535 invalid, so such text fails here, and the cast to 16 bits
    // further down loses nothing.
    if (!url.isValid() || (scheme != ModbusTcpScheme && scheme != RtuOverTcpScheme)) {
        error = QStringLiteral("%1 is not tcp://HOST[:PORT] or rtu+tcp://HOST:PORT").arg(text);
        return std::nullopt;
    }
    NetPort port;
    port.kind = scheme == ModbusTcpScheme ? NetPort::Kind::ModbusTcp : NetPort::Kind::RtuOverTcp;
    port.host = url.host();
    if (port.host.isEmpty()) {
        error = QStringLiteral("%1 names no host").arg(text);
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QStringLiteral("/")) ||
        url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("%1: only a host and a port may follow %2://").arg(text, scheme);
        return std::nullopt;
    }
    const int number = url.port(-1); // -1: none given
    // Only Modbus TCP has a default to fall back on.
    if (number < 0 && port.kind == NetPort::Kind::RtuOverTcp) {
        error = QStringLiteral("%1 names no port: rtu+tcp://HOST:PORT").arg(text);
        return std::nullopt;
    }
    if (number == 0) {
        error = QStringLiteral("%1: the port must be 1..65535").arg(text);
        return std::nullopt;
    }
    port.port = number < 0 ? ModbusTcpPort : static_cast<quint16>(number);
    return port;
}

} // namespace t7k5
