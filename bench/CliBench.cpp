// t7k5-bench-cli: t7k5-cli beside mbpoll and libmodbus on the bench's own far end: start to first
// request, the whole process of a read, the round trip of a poll. Writes its section into a results
// page (replacing the section of an earlier run), and prints it.
//   --quick       fewer runs
//   --page FILE   the results page (default: bench/results.md)
// Exits non-zero when a figure could not be taken, never because of how fast something was.
#include "CliFigures.h"
#include "Paths.h"
#include "ResultsPage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace t7k5::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("t7k5-cli beside mbpoll and libmodbus"));
    args.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("Fewer runs."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Results page to write."),
                                  QStringLiteral("file"));
    args.addOptions({quick, page});
    args.process(app);

    const Paths paths;
    const bool short_ = args.isSet(quick);
    const QString loadBefore = LoadAverage();
    std::vector<CliFigures> figures;
    QStringList errors;
    for (int baud : {9600, 19200}) {
        std::fprintf(stderr, "t7k5-cli at %d baud\n", baud);
        figures.push_back(RunCliFigures(baud, short_ ? 5 : 30, short_ ? 40 : 400));
        errors << figures.back().errors;
    }
    const QString section = CliSection(figures, loadBefore, LoadAverage());
    std::printf("%s\n", section.toUtf8().constData());

    const QString path = args.isSet(page)
                             ? args.value(page)
                             : QDir(paths.sourceDir).filePath(QStringLiteral("bench/results.md"));
    QString error;
    if (t7k5::bench::WriteSection(path, section, &error))
        std::printf("written to %s\n", path.toUtf8().constData());
    else
        errors << error;
    for (const QString& e : errors)
        std::fprintf(stderr, "error: %s\n", e.toUtf8().constData());
    return errors.isEmpty() ? 0 : 1;
}
