// t7k5-save-soak: "保存设置" killed at random moments, many times over (scripts/soak runs 1000): the
// window saver presses it through the window's own handler and is killed with SIGKILL, round after
// round; after every kill comm.set must be the old line or the new one, whole. Prints what it counted;
// exits non-zero at the first round that leaves anything else.
#include "PortMap.h"
#include "PtyPeer.h"
#include "SaveKills.h"
#include "UnwritableFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

// Builds a temporary folder, a pseudo-terminal and a port map, writes the first comm.set, then
// hands over to KillSavesAtRandom and reports. Returns 2 for a bad --rounds, 1 when the set-up or
// the check fails, 0 otherwise.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kills the window's save of comm.set at random moments."));
    parser.addHelpOption();
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("saves to kill (1000)"),
                                    QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("seed of the kill moments (random)"),
                                  QStringLiteral("n"));
    const QCommandLineOption userFolder(
        QStringLiteral("user-folder"),
        QStringLiteral("comm.set in the user's configuration folder, as for an "
                       "installed program, not beside the program"));
    parser.addOptions({rounds, seed, userFolder});
    parser.process(app);
    bool ok = false;
    const int count = parser.value(rounds).toInt(&ok);
    if (!ok || count < 1) {
        std::fputs("t7k5-save-soak: --rounds must be a whole number above 0\n", stderr);
        return 2;
    }
    // The seed is printed with the result, so passing it back through --seed draws the same delays
    // again; where they fall within a save still depends on the machine's timing.
    const quint32 seedValue =
        parser.isSet(seed) ? parser.value(seed).toUInt() : QRandomGenerator::global()->generate();

    QTemporaryDir dir;
    t7k5::test::PtyPeer peer;
    t7k5::test::PortMap portMap;
    // The two saved lines name ports 1 and 16, so both numbers must lead to the one
    // pseudo-terminal.
    if (!dir.isValid() || !peer.isValid() || !portMap.link(1, peer.slavePath()) ||
        !portMap.link(16, peer.slavePath())) {
        std::fputs("t7k5-save-soak: no folder, pseudo-terminal or port map to work in\n", stderr);
        return 1;
    }
    // The program's folder holds nothing; with --user-folder it is one the saver cannot write in.
    t7k5::faults::SaveKillsSetup setup;
    setup.saver = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("t7k5-window-saver"));
    setup.programDir = dir.filePath(QStringLiteral("bin"));
    setup.device = peer.slavePath();
    const QString configHome = dir.filePath(QStringLiteral("config"));
    // Starts from the inherited environment, so the saver keeps its other variables; the two
    // entries below replace inherited values of the same name.
    setup.environment = QProcessEnvironment::systemEnvironment();
    setup.environment.insert(QStringLiteral("T7K5_PORTS_DIR"), portMap.path());
    setup.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    // With --user-folder this is config/t7k5/comm.set under the temporary folder, otherwise
    // bin/comm.set.
    setup.settingsPath =
        (parser.isSet(userFolder) ? configHome + QStringLiteral("/t7k5") : setup.programDir) +
        QStringLiteral("/comm.set");
    QDir().mkpath(setup.programDir);
    // Without --user-folder this names the folder just made, which mkpath accepts as already
    // there.
    QDir().mkpath(QFileInfo(setup.settingsPath).path());
    // Round 0 is killed at once, perhaps before any save. Without this starting line the file
    // could be missing then, and the round would fail.
    QFile old(setup.settingsPath);
    if (!old.open(QIODevice::WriteOnly) ||
        old.write(t7k5::faults::SavedOld) != t7k5::faults::SavedOld.size()) {
        std::fputs("t7k5-save-soak: cannot write the first comm.set\n", stderr);
        return 1;
    }
    // Flushes the buffered line to the file, as KillSavesAtRandom reads it through a handle of its
    // own.
    old.close();
    // Stays null without --user-folder. Declared after dir, it is destroyed first, while the
    // temporary folder still exists.
    std::unique_ptr<t7k5::test::UnwritableFolder> locked;
    if (parser.isSet(userFolder)) {
        locked = std::make_unique<t7k5::test::UnwritableFolder>(setup.programDir);
        if (!locked->ok()) {
            std::fputs("t7k5-save-soak: this machine cannot make a folder that this user cannot write in\n",
                       stderr);
            return 1;
        }
    }

    QElapsedTimer clock;
    clock.start();
    const t7k5::faults::SaveKillsResult result = t7k5::faults::KillSavesAtRandom(setup, count, seedValue);
    std::printf("save soak: %d saves killed (seed %u) in %.1f s, comm.set at %s\n", result.rounds, seedValue,
                clock.elapsed() / 1000.0, qPrintable(setup.settingsPath));
    std::printf(
        "  comm.set changed by the killed saves in %d rounds; whole old or new line after every kill: %s\n",
        result.changed, result.failure.isEmpty() ? "yes" : "NO");
    // The temporary files of saves killed mid-write: never read as the settings.
    const QStringList left = result.leftBeside;
    // Names at most three of the files; the temporary strings behind qPrintable live until printf
    // returns.
    std::printf("  left beside comm.set: %lld files%s%s\n", static_cast<long long>(left.size()),
                left.isEmpty() ? "" : ", such as ",
                qPrintable(QStringList(left.mid(0, 3)).join(QStringLiteral(", "))));
    // Tested before the count of changes, so a run that fails in its first round reports that
    // reason and not an unchanged file.
    if (!result.failure.isEmpty()) {
        std::fprintf(stderr, "t7k5-save-soak: FAILED: %s\n", qPrintable(result.failure));
        return 1;
    }
    // If every round left the line it found, nothing shows that a kill ever met a running save, so
    // whole lines alone are not enough to pass.
    if (result.changed == 0) {
        std::fputs("t7k5-save-soak: FAILED: comm.set never changed: the saves were not under way\n", stderr);
        return 1;
    }
    return 0;
}
