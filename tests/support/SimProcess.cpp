#include "SimProcess.h"

#include <QDeadlineTimer>

namespace t7k5::test {

bool SimProcess::start(const QStringList& arguments, int timeoutMs) {
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(T7K5_SIM_PATH), arguments);
    if (!process.waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QByteArray pending;
    while (!deadline.hasExpired()) {
        if (!process.canReadLine() && !process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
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
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace t7k5::test
