/*
 * Runs Xvfb as a child process: start() launches it and turns the number read from its standard
 * output into a display name, 5 becoming ":5", and stop(), which also clears up after a failed
 * start, asks it to end before killing it.
 */
#include "XServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

namespace t7k5::bench {

bool XServer::start(int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        return false;
    }
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); }); // dies with the bench
    // -displayfd 1: Xvfb takes a free display number and writes it out once it accepts clients.
    process_.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    // A full line, the deadline or the child's exit ends the loop. The newline matters: a number
    // arriving in two pieces, 1 and then 2, would otherwise be read as 1.
    while (!out.contains('\n') && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!out.contains('\n') || !ok) {
        error_ = QStringLiteral("Xvfb did not start: %1")
                     .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
        stop();
        return false;
    }
    display_ = QStringLiteral(":%1").arg(number);
    return true;
}

void XServer::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // SIGKILL follows only after 3 s without an exit; the second wait lets QProcess collect the
    // killed child.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

} // namespace t7k5::bench
