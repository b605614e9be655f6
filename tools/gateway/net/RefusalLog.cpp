/*
 * Counts refusals by reason and thins out their log lines. refused() counts and then asks noted(),
 * which keeps one quiet period for each pair of reason and address text and returns a line only
 * when that period is over.
 */
#include "RefusalLog.h"

namespace t7k5::gateway {

QString ClientAddressText(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

std::optional<QString> RefusalLog::refused(const QString& reason, const QHostAddress& address,
                                           const QString& text) {
    ++counts_[reason];
    return noted(reason, address, text);
}

std::optional<QString> RefusalLog::noted(const QString& reason, const QHostAddress& address,
                                         const QString& text) {
    if (!clock_.isValid())
        clock_.start();
    // The offset also keeps loggedMs from being 0 once a line is out, so that 0 can mean "never
    // logged" below.
    const qint64 now = clock_.elapsed() + QuietMs; // the first refusal of an address is always logged
    const QString key = reason + QLatin1Char(' ') + ClientAddressText(address);
    if (quiet_.size() > 4096) {
        // Many addresses: forget those whose minute is over, so that the table stays bounded.
        for (auto it = quiet_.begin(); it != quiet_.end();)
            it = now - it->loggedMs >= QuietMs ? quiet_.erase(it) : std::next(it);
    }
    // A new key gets a default entry here, whose loggedMs of 0 lets its first line through.
    Quiet& quiet = quiet_[key];
    if (quiet.loggedMs != 0 && now - quiet.loggedMs < QuietMs) {
        ++quiet.unlogged;
        return std::nullopt;
    }
    QString line = QStringLiteral("client %1 %2").arg(ClientAddressText(address), text);
    if (quiet.unlogged > 0)
        line += QStringLiteral(" (and %1 more in the last minute)").arg(quiet.unlogged);
    quiet.loggedMs = now;
    quiet.unlogged = 0;
    return line;
}

} // namespace t7k5::gateway
