#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <optional>

namespace t7k5::gateway {

// Connections closed or refused because a client went past a limit: counted by reason, for /metrics, and
// put in the log at most once a minute for one client address and reason, so that a flood of connections
// cannot flood the log too.
class RefusalLog {
public:
    static constexpr qint64 QuietMs = 60'000;

    // Counts one refusal. The line for the log ("client ADDRESS text") when this address and reason have not
    // been logged within the last minute (with how many more came meanwhile), nothing otherwise.
    std::optional<QString> refused(const QString& reason, const QHostAddress& address, const QString& text);
    // The same pace for an event that is no refusal (a client connected), not counted.
    std::optional<QString> noted(const QString& kind, const QHostAddress& address, const QString& text);
    const QHash<QString, quint64>& counts() const { return counts_; }

private:
    struct Quiet {
        qint64 loggedMs = 0;
        quint64 unlogged = 0;
    };
    QElapsedTimer clock_;
    QHash<QString, quint64> counts_;
    QHash<QString, Quiet> quiet_; // by reason and address
};

// An address as the log and the limits by address name it: an IPv4 client of a dual-stack listener as IPv4.
QString ClientAddressText(const QHostAddress& address);

} // namespace t7k5::gateway
