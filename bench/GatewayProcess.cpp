/*
 * Runs the gateway program as a child with its configuration, state and log in one temporary
 * folder. start() writes the configuration, launches the program and, if asked, reads the log
 * until a given text appears; stop() ends it and is also called by the destructor, before the
 * folder is removed.
 */
#include "GatewayProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>

namespace t7k5::bench {

// Port 0 lets the system choose. The probe closes on return, so the port is free but not reserved.
quint16 FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool GatewayProcess::start(const QString& config, const QString& ports, const QString& readyText,
                           int timeoutMs) {
    QFile file(dir_.filePath(QStringLiteral("gateway.toml")));
    if (!dir_.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error_ = QStringLiteral("no folder for the gateway's configuration");
        return false;
    }
    // Closing flushes the text to disk before the child reads it.
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!ports.isEmpty())
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), ports);
    // Its store in its own folder, never the user's state folder.
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.path());
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("gateway.log")));
    process_.start(program_, {QStringLiteral("--config"), file.fileName()});
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("t7k5-gateway did not start: %1").arg(process_.errorString());
        return false;
    }
    if (readyText.isEmpty())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    while (!log().contains(readyText.toUtf8())) {
        // Gives up early when the child has died. One that is merely late keeps running until
        // stop().
        if (deadline.hasExpired() || !running()) {
            error_ =
                QStringLiteral("t7k5-gateway did not get ready: %1").arg(QString::fromUtf8(log().right(400)));
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QByteArray GatewayProcess::log() const {
    QFile file(dir_.filePath(QStringLiteral("gateway.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void GatewayProcess::stop() {
    if (!running())
        return;
    // Asks first, so the gateway can shut down in order, and kills only after 5 s.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

} // namespace t7k5::bench
