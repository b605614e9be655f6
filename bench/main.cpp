// t7k5-bench: how close the window comes to the line's limit, side by side with libmodbus.
// Prints one table and writes it, with the machine and the date, to a results page.
//   --quick        a small version of every figure, in well under a minute
//   --out FILE     the results page (default: bench/results.md; with --quick, results-quick.md in
//                  the build folder, so a quick run never replaces the full figures)
//   --only LIST    some of: roundtrip (or roundtrip-sim, roundtrip-line), timing, cost, startup
//   --queries N    round-trip queries for each client, rate and far end
// Exits non-zero when a figure could not be taken (a program would not start, no reply came, the
// window showed a message), never because of how fast something was.
#include "EventProbe.h"
#include "Paths.h"
#include "Report.h"
#include "ResultsPage.h"
#include "Support.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>

using namespace t7k5::bench;

namespace {

void Progress(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The round trips on t7k5-sim and on the bench line, at every rate; queries 0: the run's own number.
void TakeRoundTrips(const Paths& paths, const QStringList& sections, int queries, Figures& f,
                    QStringList& errors) {
    const bool simTrip =
        sections.contains(QLatin1String("roundtrip")) || sections.contains(QLatin1String("roundtrip-sim"));
    const bool lineTrip =
        sections.contains(QLatin1String("roundtrip")) || sections.contains(QLatin1String("roundtrip-line"));
    const int simQueries = queries > 0 ? queries : f.quick ? 60 : 1000;
    const int lineQueries = queries > 0 ? queries : f.quick ? 30 : 200;
    for (int baud : f.bauds) {
        if (simTrip) {
            Progress(QStringLiteral("round trip on t7k5-sim at %1 baud, %2 queries each")
                         .arg(baud)
                         .arg(simQueries));
            f.roundTrips.push_back(RunRoundTrip(paths, Line::Sim, baud, simQueries, f.quick ? 2 : 4));
            errors << f.roundTrips.back().errors;
        }
        if (lineTrip) {
            Progress(QStringLiteral("round trip on the bench line at %1 baud, %2 queries each")
                         .arg(baud)
                         .arg(lineQueries));
            f.roundTrips.push_back(RunRoundTrip(paths, Line::BenchLine, baud, lineQueries, 2));
            errors << f.roundTrips.back().errors;
        }
    }
}

void TakePollTimings(Figures& f, QStringList& errors) {
    for (int baud : f.bauds) {
        for (const auto& [interval, ticks] :
             {std::pair{50, f.quick ? 20 : 200}, std::pair{100, f.quick ? 10 : 100},
              std::pair{1000, f.quick ? 3 : 20}}) {
            Progress(
                QStringLiteral("\"循环\" at %1 ms, %2 baud, %3 periods").arg(interval).arg(baud).arg(ticks));
            f.pollTimings.push_back(RunPollTiming(baud, interval, ticks));
            errors << f.pollTimings.back().errors;
        }
    }
}

void TakePollCosts(const Paths& paths, Figures& f, QStringList& errors) {
    f.costIntervalMs = 50;
    f.costSeconds = f.quick ? 5 : 60;
    Progress(QStringLiteral("polling at 50 ms for %1 s: window and libmodbus, both rates side by side")
                 .arg(f.costSeconds));
    f.pollCosts = RunPollCost(paths, f.bauds, f.costIntervalMs, f.costSeconds);
    for (const auto& r : f.pollCosts)
        errors << r.errors;
}

void TakeStartUp(const Paths& paths, Figures& f, QStringList& errors) {
    const int runs = f.quick ? 5 : 20;
    Progress(QStringLiteral("start-up, %1 runs").arg(runs));
    f.startUp = RunStartUp(paths, runs);
    errors << f.startUp->errors;
}

// Prints the table and writes the results page: page, or the run's own place for it.
void WriteResults(const Paths& paths, const Figures& f, const QString& page, QStringList& errors) {
    const QString table = Table(f);
    std::printf("%s", table.toUtf8().constData());
    const QString path = !page.isEmpty() ? page
                         : f.quick       ? QDir(paths.buildDir).filePath(QStringLiteral("results-quick.md"))
                                         : QDir(paths.sourceDir).filePath(QStringLiteral("bench/results.md"));
    QString error;
    if (t7k5::bench::WriteHead(path, ResultsPage(f, table), &error))
        std::printf("\nwritten to %s\n", path.toUtf8().constData());
    else
        errors << error;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProbedApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Benchmarks of the window against the line and libmodbus"));
    args.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"),
                                   QStringLiteral("A small version of every figure."));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Results page to write."),
                                 QStringLiteral("file"));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Some of: roundtrip (or roundtrip-sim, roundtrip-line), timing, cost, "
                       "startup."),
        QStringLiteral("list"));
    const QCommandLineOption queries(QStringLiteral("queries"),
                                     QStringLiteral("Round-trip queries for each client, rate and far end."),
                                     QStringLiteral("n"));
    args.addOptions({quick, out, only, queries});
    args.process(app);

    const Paths paths;
    Figures f;
    f.quick = args.isSet(quick);
    f.bauds = {9600, 19200};
    f.loadAtStart = LoadAverage();
    const QStringList sections = args.isSet(only) ? args.value(only).split(QLatin1Char(','))
                                                  : QStringList{"roundtrip", "timing", "cost", "startup"};
    QStringList errors;
    TakeRoundTrips(paths, sections, args.isSet(queries) ? args.value(queries).toInt() : 0, f, errors);
    if (sections.contains(QLatin1String("timing")))
        TakePollTimings(f, errors);
    if (sections.contains(QLatin1String("cost")))
        TakePollCosts(paths, f, errors);
    if (sections.contains(QLatin1String("startup")))
        TakeStartUp(paths, f, errors);
    WriteResults(paths, f, args.isSet(out) ? args.value(out) : QString(), errors);
    for (const QString& e : errors)
        std::fprintf(stderr, "error: %s\n", e.toUtf8().constData());
    return errors.isEmpty() ? 0 : 1;
}
