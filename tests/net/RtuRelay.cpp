/*
 * Runs the relay script as a child process and learns its port from the "listening " line on its
 * output; stopping asks it to terminate, then kills it after five seconds.
 */
#include "RtuRelay.h"

namespace t7k5::test {

bool RtuRelay::start(const QString& device) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python3: the relay needs nothing beyond its standard library, and runs the same anywhere.
    process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(T7K5_RTU_RELAY), device});
    if (!process_.waitForStarted(10000))
        return false;
    // canReadLine keeps buffered lines coming after the wait fails.
    while (process_.waitForReadyRead(10000) || process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("listening ")) {
            // The prefix is 10 characters; text that is no number gives 0, a failed start.
            port_ = static_cast<quint16>(line.mid(10).toUInt());
            return port_ != 0;
        }
    }
    return false;
}

void RtuRelay::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString RtuRelay::errorText() const {
    return process_.errorString();
}

} // namespace t7k5::test
