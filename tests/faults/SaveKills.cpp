/*
 * Checks that a save cut off by SIGKILL leaves a whole settings file. Each round starts a saver
 * process, in most rounds waits for its first save, kills it, then compares the file's bytes with
 * the two allowed lines and parses them through ReadSettingsFile as well. The first failing check
 * ends the run with its reason; a guard object clears stale port locks on every return.
 */
#include "SaveKills.h"

#include "SettingsFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace t7k5::faults {

namespace {

// The fallback text equals neither saved line, so a missing or unreadable file fails the round
// instead of passing as empty.
QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QString Shown(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

// The serial port's lock files that killed savers left for device: empty ones, or ones naming a
// process that is gone.
class LeftLocks {
public:
    // "/dev/pts/5" gives "LCK..pts_5": the prefix goes, then each remaining slash becomes an
    // underscore.
    explicit LeftLocks(const QString& device)
        : name_(QStringLiteral("LCK..") +
                QString(device).remove(QStringLiteral("/dev/")).replace(QLatin1Char('/'), QLatin1Char('_'))) {
    }
    ~LeftLocks() {
        for (const char* folder : {"/var/lock", "/run/lock", "/tmp"}) {
            const QString path = QDir(QString::fromLatin1(folder)).filePath(name_);
            QFile lock(path);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = lock.readLine().trimmed().toLongLong();
            // An empty file parses as 0 and counts as left behind. Signal 0 delivers nothing and
            // just probes the process; a refusal such as EPERM means it exists, so its lock stays.
            if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
                QFile::remove(path);
        }
    }

private:
    QString name_;
};

} // namespace

SaveKillsResult KillSavesAtRandom(const SaveKillsSetup& setup, int rounds, quint32 seed) {
    const LeftLocks locks(setup.device);
    SaveKillsResult result;
    QRandomGenerator random(seed);
    QByteArray before = ContentOf(setup.settingsPath);
    for (int round = 0; round < rounds; ++round) {
        QProcess saver;
        const auto failed = [&](const QString& why) {
            const QString said = QString::fromLocal8Bit(saver.readAllStandardError()).trimmed();
            result.failure = QStringLiteral("round %1: %2%3")
                                 .arg(round)
                                 .arg(why, said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said));
            return result;
        };
        saver.setProcessEnvironment(setup.environment);
        saver.start(setup.saver, {setup.programDir});
        if (!saver.waitForStarted(10'000))
            return failed(QStringLiteral("the saver did not start"));
        if (round % 5 != 0) {
            // Its first save done; then killed somewhere in the saves after it.
            const QDeadlineTimer startUp(60'000);
            while (!saver.canReadLine() && saver.state() == QProcess::Running && !startUp.hasExpired())
                saver.waitForReadyRead(1000);
            // Empty when the saver exited without a word or the minute ran out, so both take the
            // failure path below.
            const QByteArray line = saver.readLine();
            if (line != "saved\n") {
                saver.kill();
                saver.waitForFinished(10'000);
                return failed(
                    QStringLiteral("the saver did not save (%1)").arg(QString::fromLocal8Bit(line)));
            }
            QThread::usleep(random.bounded(20'000u));
        }
        ::kill(static_cast<pid_t>(saver.processId()), SIGKILL);
        // CrashExit shows that a signal ended it: a saver that had returned from main by itself
        // would report a normal exit.
        if (!saver.waitForFinished(10'000) || saver.exitStatus() != QProcess::CrashExit)
            return failed(QStringLiteral("the saver did not end by the kill"));
        ++result.rounds;

        const QByteArray now = ContentOf(setup.settingsPath);
        if (now != SavedOld && now != SavedNew)
            return failed(QStringLiteral("comm.set holds %1").arg(Shown(now)));
        const StoredSettings read = ReadSettingsFile(setup.settingsPath);
        const bool old = now == SavedOld;
        if (read.CommNum != (old ? 1 : 16) || read.CommRate != (old ? 4800 : 14400))
            return failed(QStringLiteral("comm.set reads as %1,%2").arg(read.CommNum).arg(read.CommRate));
        // Compares with the end of the previous round alone: saves that went old, new, old before
        // the kill add nothing.
        if (now != before)
            ++result.changed;
        before = now;
    }
    const QFileInfo settings(setup.settingsPath);
    // Reached when no round failed; a failed result keeps this list empty. The lookahead drops the
    // settings file's exact name, with its dot escaped, and keeps longer names such as comm.set.x.
    result.leftBeside =
        QDir(settings.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(
                QStringLiteral("^(?!%1$)").arg(QRegularExpression::escape(settings.fileName()))));
    return result;
}

} // namespace t7k5::faults
