#include "StartUp.h"

#include "LinePeer.h"
#include "Spawn.h"

#include <QFile>
#include <QTemporaryDir>
#include <thread>

namespace t7k5::bench {

namespace {

constexpr int Baud = 9600;

bool WriteSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray("4,") + QByteArray::number(Baud) + "\r\n");
    return true;
}

// A far end for one start: a pseudo-terminal that nobody has configured yet, linked as COM4.
struct Line {
    LinePeer peer{Baud};
    QTemporaryDir portMap;
    bool ok = peer.isValid() && QFile::link(peer.slavePath(), portMap.filePath(QStringLiteral("com4")));
};

// Process start until the line runs at the stored rate, or nullopt when the program ended first or
// never got there.
std::optional<double> TimeProgramStart(const QString& program, QStringList& errors) {
    Line line;
    if (!line.ok) {
        errors << QStringLiteral("no pseudo-terminal for the start-up");
        return std::nullopt;
    }
    Spawned child(program, {},
                  {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                   QStringLiteral("T7K5_PORTS_DIR=") + line.portMap.path()},
                  false);
    if (!child.started()) {
        errors << QStringLiteral("could not start %1").arg(program);
        return std::nullopt;
    }
    const int64_t deadline = child.spawnNs() + 20'000'000'000LL;
    while (NowNs() < deadline) {
        if (line.peer.configuredAt(Baud))
            return NsToMs(NowNs() - child.spawnNs());
        if (!child.alive()) {
            errors << QStringLiteral("%1 ended before its port was open").arg(program);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    errors << QStringLiteral("%1 did not open its port within 20 s").arg(program);
    return std::nullopt;
}

} // namespace

StartUpResult RunStartUp(const Paths& paths, int runs) {
    StartUpResult result;
    result.runs = runs;

    // The program reads comm.set beside itself: a copy in a folder of the bench's own, so the
    // build's bin/ is left as it is.
    QTemporaryDir programDir;
    const QString program = programDir.filePath(QStringLiteral("t7k5"));
    if (!QFile::copy(paths.app, program) || !WriteSettings(programDir.filePath(QStringLiteral("comm.set")))) {
        result.errors << QStringLiteral("cannot set up a copy of %1").arg(paths.app);
        return result;
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    std::vector<double> programOpen;
    for (int k = 0; k <= runs; ++k) { // the first start warms the caches and is not counted
        const auto ms = TimeProgramStart(program, result.errors);
        if (!ms)
            break;
        if (k > 0)
            programOpen.push_back(*ms);
    }
    result.programPortOpen = Summarize(programOpen);

    QTemporaryDir settingsDir;
    const QString settings = settingsDir.filePath(QStringLiteral("comm.set"));
    WriteSettings(settings);
    std::vector<double> phases[5];
    const char* keys[5] = {"main_ns", "app_ns", "window_ns", "loaded_ns", "shown_ns"};
    for (int k = 0; k <= runs; ++k) {
        Line line;
        Spawned child(paths.windowChild,
                      {QStringLiteral("startup"), QStringLiteral("--settings"), settings,
                       QStringLiteral("--ports"), line.portMap.path()},
                      {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, true);
        const QStringList lines = QString::fromUtf8(child.readOutput(20000)).split(QLatin1Char('\n'));
        child.stop();
        // (The line itself cannot tell any more: closing the port on exit puts its old settings back.)
        if (ValueOf(lines, QStringLiteral("port_open")).value_or(0) != 1) {
            result.errors << QStringLiteral("the start-up replica did not open its port");
            break;
        }
        if (k == 0)
            continue;
        for (int p = 0; p < 5; ++p) {
            if (const auto ns = IntValueOf(lines, QString::fromLatin1(keys[p])))
                phases[p].push_back(NsToMs(*ns - child.spawnNs()));
        }
    }
    result.replicaMain = Summarize(phases[0]);
    result.replicaApp = Summarize(phases[1]);
    result.replicaWindow = Summarize(phases[2]);
    result.replicaLoaded = Summarize(phases[3]);
    result.replicaShown = Summarize(phases[4]);
    return result;
}

} // namespace t7k5::bench
