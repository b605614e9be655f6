#include "PollCost.h"

#include "Support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace t7k5::bench {

namespace {

struct Run {
    QTemporaryDir portMap;
    Sim sim;
    QProcess child;
};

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
        if (words.size() == 3 && words[0] == QLatin1String("paint"))
            cost.paintMs.emplace_back(words[1], words[2].toDouble());
    }
    std::sort(cost.paintMs.begin(), cost.paintMs.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    cost.ok =
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && take("cpu_ms").has_value();
    return cost;
}

} // namespace

std::vector<PollCostResult> RunPollCost(const Paths& paths, const std::vector<int>& bauds, int intervalMs,
                                        int seconds) {
    std::vector<PollCostResult> results;
    std::vector<std::unique_ptr<Run>> runs; // two a rate: the window, libmodbus
    for (int baud : bauds) {
        PollCostResult result;
        result.baud = baud;
        result.intervalMs = intervalMs;
        for (int which = 0; which < 2; ++which) {
            auto run = std::make_unique<Run>();
            if (!run->sim.start(paths.sim,
                                {QStringLiteral("--ports"), run->portMap.path(), QStringLiteral("--com"),
                                 QStringLiteral("4"), QStringLiteral("--baud"), QString::number(baud)})) {
                result.errors << QStringLiteral("t7k5-sim did not get ready: %1").arg(run->sim.errorText());
                runs.push_back(std::move(run));
                continue;
            }
            run->child.setChildProcessModifier(
                [] { prctl(PR_SET_PDEATHSIG, SIGTERM); }); // dies with the bench
            QStringList arguments{QStringLiteral("--baud"),     QString::number(baud),
                                  QStringLiteral("--interval"), QString::number(intervalMs),
                                  QStringLiteral("--seconds"),  QString::number(seconds)};
            if (which == 0) {
                arguments = QStringList{QStringLiteral("poll"), QStringLiteral("--ports"),
                                        run->portMap.path(), QStringLiteral("--com"), QStringLiteral("4")} +
                            arguments;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
                run->child.setProcessEnvironment(env);
                run->child.start(paths.windowChild, arguments);
            } else {
                arguments = QStringList{QStringLiteral("--device"), run->sim.device} + arguments;
                run->child.start(paths.modbusChild, arguments);
            }
            runs.push_back(std::move(run));
        }
        results.push_back(result);
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        Run& run = *runs[k];
        PollCostResult& result = results[k / 2];
        const char* name = k % 2 == 0 ? "window" : "libmodbus";
        if (run.child.state() == QProcess::NotRunning && run.child.error() == QProcess::FailedToStart) {
            result.errors << QStringLiteral("the %1 poller did not start").arg(QLatin1String(name));
            continue;
        }
        if (!run.sim.running() && run.child.state() == QProcess::NotRunning)
            continue; // its sensor never started: already reported
        if (!run.child.waitForFinished((seconds + 60) * 1000)) {
            run.child.kill();
            run.child.waitForFinished(3000);
            result.errors << QStringLiteral("the %1 poller did not finish").arg(QLatin1String(name));
        }
        const PollCost cost = Parse(run.child);
        if (!cost.ok)
            result.errors << QStringLiteral("the %1 poller failed: %2")
                                 .arg(QLatin1String(name),
                                      QString::fromUtf8(run.child.readAllStandardError()));
        (k % 2 == 0 ? result.window : result.modbus) = cost;
        if (cost.ok && cost.replies == 0)
            result.errors << QStringLiteral("the %1 poller got no reply").arg(QLatin1String(name));
    }
    return results;
}

} // namespace t7k5::bench
