/*
 * Measures what polling costs a process by running several pollers at once and reading their own
 * reports. RunPollCost() first starts the pollers of each rate, each with its own simulated
 * sensor, without waiting for them to finish. A second pass waits for each child, has Parse() turn
 * its output into a PollCost and files that under the rate's result. The passes are tied together
 * by position in one list, so the first must add an entry even for a poller it skips.
 */
#include "PollCost.h"

#include "Support.h"
#include "XServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace t7k5::bench {

namespace {

// Members are destroyed last to first, so the polling child goes before the sensor it talks to and
// the port directory.
struct Run {
    QTemporaryDir portMap;
    Sim sim;
    QProcess child;
};

// Drains the child's standard output, so it gets the report just once per child. A key that was
// not printed leaves its field at the default, as the busy times are for libmodbus.
PollCost Parse(QProcess& child) {
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    PollCost cost;
    const auto take = [&](const char* key) { return ValueOf(lines, QString::fromLatin1(key)); };
    if (const auto v = take("cpu_ms"))
        cost.cpuMs = *v;
    if (const auto v = take("seconds"))
        cost.seconds = *v;
    if (const auto v = take("polls"))
        cost.polls = static_cast<int>(*v);
    if (const auto v = take("replies"))
        cost.replies = static_cast<int>(*v);
    if (const auto v = take("rss_start_kb"))
        cost.rssStartKb = static_cast<long>(*v);
    if (const auto v = take("rss_end_kb"))
        cost.rssEndKb = static_cast<long>(*v);
    if (const auto v = take("peak_kb"))
        cost.peakKb = static_cast<long>(*v);
    for (int k = 0; k < BusyKinds; ++k) {
        if (const auto v = take((QByteArray("busy_") + BusyKey(static_cast<Busy>(k)) + "_ms").constData()))
            cost.busyMs[static_cast<std::size_t>(k)] = *v;
    }
    for (const QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A line such as "paint Name 12.5" gives the pair Name and 12.5.
        if (words.size() == 3 && words[0] == QLatin1String("paint"))
            cost.paintMs.emplace_back(words[1], words[2].toDouble());
    }
    std::sort(cost.paintMs.begin(), cost.paintMs.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    // The cpu_ms line is required as well, so a child that exits with 0 but reported nothing does
    // not count as a measurement.
    cost.ok =
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && take("cpu_ms").has_value();
    return cost;
}

} // namespace

std::vector<PollCostResult> RunPollCost(const Paths& paths, const std::vector<int>& bauds, int intervalMs,
                                        int seconds) {
    // Three pollers a rate: the window offscreen, the window under the X server, libmodbus.
    enum Poller { Offscreen, UnderX, Modbus, Pollers };
    const char* const names[Pollers] = {"window (offscreen)", "window (X server)", "libmodbus"};
    // Declared before runs, so the server object outlives the children that use its display.
    XServer x;
    const bool xUp = x.start();

    std::vector<PollCostResult> results;
    std::vector<std::unique_ptr<Run>> runs; // Pollers a rate, in the order above
    for (int baud : bauds) {
        PollCostResult result;
        result.baud = baud;
        result.intervalMs = intervalMs;
        if (!xUp)
            result.errors << QStringLiteral("no X server for the window: %1").arg(x.errorText());
        for (int which = 0; which < Pollers; ++which) {
            // QProcess can be neither copied nor moved, so the list holds pointers.
            auto run = std::make_unique<Run>();
            // The unstarted Run keeps the place, or the positions of all later pollers would
            // shift.
            if (which == UnderX && !xUp) {
                runs.push_back(std::move(run));
                continue;
            }
            if (!run->sim.start(paths.sim,
                                {QStringLiteral("--ports"), run->portMap.path(), QStringLiteral("--com"),
                                 QStringLiteral("4"), QStringLiteral("--baud"), QString::number(baud)})) {
                result.errors << QStringLiteral("t7k5-sim did not get ready: %1").arg(run->sim.errorText());
                runs.push_back(std::move(run));
                continue;
            }
            // The modifier runs in the child between fork and exec, where only async-signal-safe
            // calls are allowed, so it must stay this small.
            run->child.setChildProcessModifier(
                [] { prctl(PR_SET_PDEATHSIG, SIGTERM); }); // dies with the bench
            QStringList arguments{QStringLiteral("--baud"),     QString::number(baud),
                                  QStringLiteral("--interval"), QString::number(intervalMs),
                                  QStringLiteral("--seconds"),  QString::number(seconds)};
            if (which == Modbus) {
                arguments = QStringList{QStringLiteral("--device"), run->sim.device} + arguments;
                // start() does not wait for the child to finish, so the pollers run over about the
                // same time.
                run->child.start(paths.modbusChild, arguments);
            } else {
                arguments = QStringList{QStringLiteral("poll"), QStringLiteral("--ports"),
                                        run->portMap.path(), QStringLiteral("--com"), QStringLiteral("4")} +
                            arguments;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                if (which == Offscreen) {
                    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
                } else {
                    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                    env.insert(QStringLiteral("DISPLAY"), x.display());
                }
                run->child.setProcessEnvironment(env);
                run->child.start(paths.windowChild, arguments);
            }
            runs.push_back(std::move(run));
        }
        results.push_back(result);
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        Run& run = *runs[k];
        // With three pollers a rate, entry 4 is result 1 and poller 1: the second rate's window
        // under X.
        PollCostResult& result = results[k / Pollers];
        const auto which = static_cast<Poller>(k % Pollers);
        const QLatin1String name(names[which]);
        if (which == UnderX && !xUp)
            continue;
        if (run.child.state() == QProcess::NotRunning && run.child.error() == QProcess::FailedToStart) {
            result.errors << QStringLiteral("the %1 poller did not start").arg(name);
            continue;
        }
        if (!run.sim.running() && run.child.state() == QProcess::NotRunning)
            continue; // its sensor never started: already reported
        // The wait allows a minute beyond the polling itself, 120 s for a 60 s run.
        if (!run.child.waitForFinished((seconds + 60) * 1000)) {
            run.child.kill();
            // This second wait collects the killed child. Its end by a signal makes Parse() leave
            // ok false, so the failure is listed again below.
            run.child.waitForFinished(3000);
            result.errors << QStringLiteral("the %1 poller did not finish").arg(name);
        }
        const PollCost cost = Parse(run.child);
        if (!cost.ok)
            result.errors << QStringLiteral("the %1 poller failed: %2")
                                 .arg(name, QString::fromUtf8(run.child.readAllStandardError()));
        (which == Offscreen ? result.window : which == UnderX ? result.windowX : result.modbus) = cost;
        // A child can end normally with every request unanswered; ok stays true then, and this
        // message is what shows it.
        if (cost.ok && cost.replies == 0)
            result.errors << QStringLiteral("the %1 poller got no reply").arg(name);
    }
    return results;
}

} // namespace t7k5::bench
