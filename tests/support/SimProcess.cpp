/*
 * Starts a child process with its error output forwarded or sent to a log file, then reads its
 * standard output until a "ready" line gives the device and link. The first start() supplies the
 * built-in program path to the second. stop() ends the child in two stages, and errorText()
 * combines the process state with the log's tail.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#endif

namespace t7k5::test {

bool SimProcess::start(const QStringList& arguments, int timeoutMs) {
    return start(QStringLiteral(T7K5_SIM_PATH), arguments, timeoutMs);
}

bool SimProcess::start(const QString& program, const QStringList& arguments, int timeoutMs) {
    if (log_ == Log::File)
        process.setStandardErrorFile(logDir_.filePath(QStringLiteral("sim.log")));
    else
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#if defined(Q_OS_LINUX)
    // Runs in the child before the program is loaded, and the setting survives the exec. The
    // signal follows the death of the thread that started the child.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are checked first, since waitForReadyRead() only reports new
        // data.
        if (!process.canReadLine() && !process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (process.canReadLine()) {
            const QStringList words =
                QString::fromUtf8(process.readLine()).trimmed().split(' ', Qt::SkipEmptyParts);
            if (words.size() == 3 && words[0] == QLatin1String("ready")) {
                device = words[1];
                link = words[2];
                return true;
            }
        }
    }
    return false;
}

void SimProcess::stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM gets three seconds before the kill, after which no cleanup can run.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString SimProcess::errorText() const {
    QString tail;
    if (log_ == Log::File) {
        QFile log(logDir_.filePath(QStringLiteral("sim.log")));
        if (log.open(QIODevice::ReadOnly))
            tail = QString::fromUtf8(log.readAll().right(2000));
    }
    return QStringLiteral("%1 (exit %2): %3").arg(process.errorString()).arg(process.exitCode()).arg(tail);
}

} // namespace t7k5::test
