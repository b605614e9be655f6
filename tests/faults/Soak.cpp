// t7k5-soak: the real window, offscreen, against the simulated sensor for many measurement cycles on
// a noisy line. Each query goes out as soon as the reply to the one before has been handled (or, with
// --poll-ms, the polling loop runs at that interval). Every reply is judged by its own bytes: a whole,
// right answer must fill the five boxes with what it says; any other reply must change no box.
// Prints what it counted and the resident memory, and exits non-zero when a box showed a value that
// did not come from a right reply, when good and bad replies do not add up, or when memory grew.
#include "FaultSupport.h"
#include "IdleTimer.h"
#include "MainWindow.h"
#include "MeasurementQuery.h"
#include "MessageBoxes.h"
#include "SerialPort.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

using namespace t7k5;
using namespace t7k5::faults;

namespace {

// Memory may move this much between the end of the warm-up and the end of the run without it being a
// leak: allocator and font caches settle, the offscreen backing store is repainted.
constexpr long AllowedGrowthKb = 4096;

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+)\\s+kB"),
                                   QRegularExpression::MultilineOption);
    const auto match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Message boxes are counted, and OK is pressed at once.
class CountedBoxes final : public MessageBoxes {
public:
    void show(const MessageBox& box) override {
        ++count;
        last = box.text;
    }
    int count = 0;
    QString last;
};

struct Options {
    int cycles = 1000;
    double corruptRate = 0.05;
    quint64 seed = 1;
    int baud = 19200;
    int pollMs = 0; // 0: one query after each reply
};

struct Counts {
    long queries = 0;
    long decoded = 0;            // right replies, shown in the boxes
    long refused = 0;            // replies that were not right: dumped only
    long shownFromRefused = 0;   // refused replies after which a box had changed: must stay 0
    long wrongValues = 0;        // right replies whose boxes then said something else: must stay 0
    long missing = 0;            // queries whose reply never came
    long injectedCorrupted = -1; // as the simulated sensor counted them
    long simReplies = -1;
};

class Soak : public QObject {
public:
    Soak(const Options& options, MainWindow& window, CountedBoxes& boxes)
        : options_(options), window_(window), boxes_(boxes), watch_(window.controls(), window.state()) {
        connect(&window.serialPort(), &SerialPort::OnComm, this, &Soak::afterEvent);
        watchdog_.setSingleShot(true);
        watchdog_.setInterval(2000);
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            ++counts.missing;
            query();
        });
    }

    void run() {
        if (options_.pollMs > 0) {
            Controls& c = window_.controls();
            c.txtTimerSet->setText(QString::number(options_.pollMs));
            snapshot();
            cmdOneM_Click(window_.form());
            // After the window's own tick: a tick that found the port open has sent its query. The poll
            // counter cannot say how many went out, as it starts again from 0 after 65536.
            connect(c.Timer2, &IdleTimer::Timer, this, [this] {
                snapshot();
                if (window_.state().CommOpened)
                    ++counts.queries;
            });
        } else {
            query();
        }
    }

    bool finished() const { return counts.decoded + counts.refused >= options_.cycles; }
    void stop() {
        watchdog_.stop();
        cmdStopOnce_Click(window_.form());
    }

    Counts counts;
    long residentAfterWarmUp = -1;
    std::vector<long> residentSamples;
    QStringList violations() const { return watch_.violations; }

private:
    QStringList boxTexts() const {
        QStringList texts;
        for (const QLineEdit* box : window_.controls().txtValue)
            texts << box->text();
        return texts;
    }
    void snapshot() { before_ = boxTexts(); }

    void query() {
        if (finished())
            return;
        snapshot();
        ++counts.queries;
        comDoOnce_Click(window_.form());
        watchdog_.start();
    }

    // Runs after the window's own receive handler has dealt with the event.
    void afterEvent() {
        if (window_.serialPort().CommEvent() != comEvReceive)
            return;
        const auto reply = DumpBytes(window_.controls().txtState->toPlainText());
        const QStringList now = boxTexts();
        if (reply && AnswersRead(*reply, SentBytes(window_.state()))) {
            ++counts.decoded;
            for (int k = 0; k < 5; ++k)
                if (now[k] != MeasurementText(*reply, k))
                    ++counts.wrongValues;
        } else {
            ++counts.refused;
            if (now != before_)
                ++counts.shownFromRefused;
        }
        const long handled = counts.decoded + counts.refused;
        const long warmUp = std::max<long>(1, std::min<long>(100, options_.cycles / 10));
        if (handled == warmUp)
            residentAfterWarmUp = ResidentKb();
        if (options_.cycles >= 10 && handled % (options_.cycles / 10) == 0)
            residentSamples.push_back(ResidentKb());
        if (options_.pollMs > 0) {
            snapshot();
            return;
        }
        watchdog_.stop();
        QTimer::singleShot(0, this, &Soak::query);
    }

    Options options_;
    MainWindow& window_;
    CountedBoxes& boxes_;
    BoxWatch watch_;
    QTimer watchdog_;
    QStringList before_;
};

std::optional<Options> ParseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the window offscreen against t7k5-sim for many measurement cycles on a noisy line and checks\n"
        "that no value from a corrupted reply is ever shown and that memory does not grow."));
    parser.addHelpOption();
    const QCommandLineOption cycles(QStringLiteral("cycles"), QStringLiteral("replies to handle (1000)"),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt-rate"),
                                     QStringLiteral("chance that the sensor corrupts a reply (0.05)"),
                                     QStringLiteral("P"), QStringLiteral("0.05"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("the sensor's seed (1)"),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("line rate, paced (19200)"),
                                  QStringLiteral("B"), QStringLiteral("19200"));
    const QCommandLineOption poll(QStringLiteral("poll-ms"),
                                  QStringLiteral("poll with the loop at this interval instead of one query "
                                                 "after each reply (50..60000)"),
                                  QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOptions({cycles, corrupt, seed, baud, poll});
    parser.process(arguments);
    Options o;
    bool ok[5] = {};
    o.cycles = parser.value(cycles).toInt(&ok[0]);
    o.corruptRate = parser.value(corrupt).toDouble(&ok[1]);
    o.seed = parser.value(seed).toULongLong(&ok[2]);
    o.baud = parser.value(baud).toInt(&ok[3]);
    o.pollMs = parser.value(poll).toInt(&ok[4]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !ok[4] || o.cycles < 1 || o.corruptRate < 0 ||
        o.corruptRate > 1 || o.baud < 50 || (o.pollMs != 0 && (o.pollMs < 50 || o.pollMs > 60000))) {
        std::fputs("t7k5-soak: an option is out of range; see --help\n", stderr);
        return std::nullopt;
    }
    return o;
}

long CountIn(const QString& summary, const QString& name) {
    const auto match = QRegularExpression(QStringLiteral("\\b%1 (\\d+)").arg(name)).match(summary);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> parsed = ParseOptions(QApplication::arguments());
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    const long residentAtStart = ResidentKb();

    QTemporaryDir dir;
    QFile settings(dir.filePath(QStringLiteral("comm.set")));
    if (!dir.isValid() || !settings.open(QIODevice::WriteOnly)) {
        std::fputs("t7k5-soak: cannot make a settings folder\n", stderr);
        return 1;
    }
    settings.write("4," + QByteArray::number(options.baud) + "\r\n");
    settings.close();

    // The simulated sensor beside this program, its summary kept for the end.
    QProcess sim;
    sim.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("t7k5-sim")),
              {QStringLiteral("--ports"), dir.path(), QStringLiteral("--com"), QStringLiteral("4"),
               QStringLiteral("--baud"), QString::number(options.baud), QStringLiteral("--corrupt-rate"),
               QString::number(options.corruptRate), QStringLiteral("--seed"),
               QString::number(options.seed)});
    QDeadlineTimer ready(5000);
    QByteArray simOut;
    while (!simOut.contains('\n') && !ready.hasExpired() && sim.waitForReadyRead(100))
        simOut += sim.readAllStandardOutput();
    if (!simOut.startsWith("ready ")) {
        std::fprintf(stderr, "t7k5-soak: the simulated sensor did not start: %s\n",
                     sim.readAllStandardError().constData());
        return 1;
    }

    CountedBoxes boxes;
    MainWindow window(WindowConfig{settings.fileName(), dir.path()}, &boxes);
    window.load();
    window.show();
    if (!window.serialPort().PortOpen()) {
        std::fputs("t7k5-soak: the window did not open COM4\n", stderr);
        return 1;
    }
    const long residentWindowUp = ResidentKb();

    Soak soak(options, window, boxes);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (soak.finished())
            app.quit();
    });
    check.start(20);
    // However the line behaves, the run ends: a second a cycle is far more than any cycle takes.
    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, [&] { app.quit(); });
    overall.start(static_cast<int>(std::min<qint64>(static_cast<qint64>(options.cycles) * 1000 + 60'000,
                                                    std::numeric_limits<int>::max())));
    soak.run();
    QApplication::exec();
    soak.stop();
    const long residentAtEnd = ResidentKb();

    sim.terminate();
    sim.waitForFinished(5000);
    const QString summary = QString::fromLocal8Bit(sim.readAllStandardError());
    Counts counts = soak.counts;
    counts.injectedCorrupted = CountIn(summary, QStringLiteral("corrupted"));
    counts.simReplies = CountIn(summary, QStringLiteral("replies"));
    const QStringList violations = soak.violations();

    const long handled = counts.decoded + counts.refused;
    const long growth = residentAtEnd - soak.residentAfterWarmUp;
    QStringList samples;
    for (long kb : soak.residentSamples)
        samples << QString::number(kb);

    std::printf("t7k5 soak: %d measurement cycles at %d baud (paced), %s, corrupt rate %g, seed %llu\n",
                options.cycles, options.baud,
                options.pollMs > 0 ? qPrintable(QStringLiteral("polling every %1 ms").arg(options.pollMs))
                                   : "one query after each reply",
                options.corruptRate, static_cast<unsigned long long>(options.seed));
    std::printf("  queries sent                       %ld\n", counts.queries);
    std::printf("  replies handled                    %ld\n", handled);
    std::printf("  replies decoded                    %ld\n", counts.decoded);
    std::printf("  replies refused                    %ld\n", counts.refused);
    std::printf("  corrupted replies injected         %ld (of %ld replies sent, as t7k5-sim counted)\n",
                counts.injectedCorrupted, counts.simReplies);
    std::printf("  values shown from refused replies  %ld\n", counts.shownFromRefused);
    std::printf("  values shown unlike their reply    %ld\n",
                counts.wrongValues + static_cast<long>(violations.size()));
    std::printf("  replies that never came            %ld\n", counts.missing);
    std::printf("  message boxes                      %d%s\n", boxes.count,
                boxes.count ? qPrintable(QStringLiteral(" (last: %1)").arg(boxes.last)) : "");
    std::printf("  resident memory (VmRSS)            start %ld kB, window up %ld kB, after warm-up %ld kB, "
                "end %ld kB (%+ld kB since warm-up)\n",
                residentAtStart, residentWindowUp, soak.residentAfterWarmUp, residentAtEnd, growth);
    std::printf("  resident memory every tenth        %s kB\n",
                qPrintable(samples.join(QStringLiteral(" "))));
    for (const QString& v : violations.mid(0, 5))
        std::printf("  ! %s\n", qPrintable(v));

    QStringList failures;
    if (handled < options.cycles)
        failures << QStringLiteral("only %1 of %2 cycles ran").arg(handled).arg(options.cycles);
    if (counts.shownFromRefused > 0)
        failures << QStringLiteral("a box changed after a refused reply");
    if (counts.wrongValues > 0 || !violations.isEmpty())
        failures << QStringLiteral("a box showed a value its reply does not hold");
    if (boxes.count > 0)
        failures << QStringLiteral("message boxes were shown");
    // One query at a time on a line whose only fault is corruption: every corrupted reply is refused
    // and every other one decoded.
    if (options.pollMs == 0 && counts.injectedCorrupted >= 0 && counts.refused != counts.injectedCorrupted)
        failures << QStringLiteral("%1 replies refused, but %2 corrupted")
                        .arg(counts.refused)
                        .arg(counts.injectedCorrupted);
    if (soak.residentAfterWarmUp < 0 || residentAtEnd < 0)
        failures << QStringLiteral("resident memory could not be read");
    else if (growth > AllowedGrowthKb)
        failures << QStringLiteral("resident memory grew by %1 kB (allowed %2 kB)")
                        .arg(growth)
                        .arg(AllowedGrowthKb);

    if (failures.isEmpty()) {
        std::puts("result: PASS");
        return 0;
    }
    std::printf("result: FAIL: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
    return 1;
}
