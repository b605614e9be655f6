// t7k5-bench-window: the window in a process of its own, for the figures that need one.
//   poll --ports DIR --com N --baud B --interval MS (--seconds S | --polls N)
//       start up on COMn at B, run "循环" at MS for S seconds (or until N replies have been handled,
//       for an instruction count of a fixed amount of work), then report the CPU time and the
//       memory of the process; on the platform QT_QPA_PLATFORM names (offscreen, or xcb under an X server)
//   startup --settings FILE --ports DIR
//       the program's start-up steps, each with its CLOCK_MONOTONIC time, then exit
#include "Controls.h"
#include "EventProbe.h"
#include "MainWindow.h"
#include "MeasurementQuery.h"
#include "MessageBoxes.h"
#include "SerialPort.h"
#include "Support.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace t7k5;
using namespace t7k5::bench;

namespace {

class CountedBoxes final : public MessageBoxes {
public:
    void show(const MessageBox& box) override {
        ++count;
        std::fprintf(stderr, "message: %s\n", box.text.toUtf8().constData());
    }
    int count = 0;
};

int Poll(const QCommandLineParser& args) {
    // The program's own style (main() sets it), so that the window paints what the program paints.
    QApplication::setStyle(QStringLiteral("Windows"));
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("comm.set"));
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QStringLiteral("%1,%2\r\n").arg(args.value("com"), args.value("baud")).toLatin1());
    file.close();

    CountedBoxes boxes;
    MainWindow window(WindowConfig{settings, args.value("ports")}, &boxes);
    window.load();
    window.show();
    if (!window.serialPort().PortOpen()) {
        std::fprintf(stderr, "the port did not open: %s\n",
                     window.serialPort().lastError().toUtf8().constData());
        return 1;
    }
    QCoreApplication::processEvents();

    const int seconds = args.value("seconds").toInt();
    const long rssStart = StatusKb("VmRSS");
    const double cpuStart = CpuTimeMs();
    const int64_t startNs = NowNs();
    window.controls().txtTimerSet->setText(args.value("interval"));
    cmdOneM_Click(window.form());
    const int eventsAtStart = window.state().CommEventCount;
    ProbedApplication* probe = ProbedApplication::instance();
    probe->setAccumulating(true);
    if (const int polls = args.value("polls").toInt(); polls > 0) {
        // After the window's own receive handler: the reply has been dumped and decoded.
        QObject::connect(&window.serialPort(), &SerialPort::OnComm, qApp, [&window, eventsAtStart, polls] {
            if (window.state().CommEventCount - eventsAtStart >= polls)
                QCoreApplication::quit();
        });
    } else {
        QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
    }
    QApplication::exec();
    probe->setAccumulating(false);
    cmdStopOnce_Click(window.form());
    const double cpuEnd = CpuTimeMs();
    const int64_t endNs = NowNs();

    std::printf("cpu_ms %.3f\n", cpuEnd - cpuStart);
    std::printf("seconds %.3f\n", NsToMs(endNs - startNs) / 1000.0);
    std::printf("polls %d\n", window.controls().lblCounter->text().toInt() - 1); // "循环" starts it at 1
    std::printf("replies %d\n", window.state().CommEventCount - eventsAtStart);
    std::printf("rss_start_kb %ld\n", rssStart);
    std::printf("rss_end_kb %ld\n", StatusKb("VmRSS"));
    std::printf("peak_kb %ld\n", StatusKb("VmHWM"));
    std::printf("messages %d\n", boxes.count);
    // Where the window's thread spent its time while polling: events by kind, paint events by widget.
    for (int k = 0; k < BusyKinds; ++k)
        std::printf("busy_%s_ms %.3f\n", BusyKey(static_cast<Busy>(k)),
                    probe->totalsMs()[static_cast<std::size_t>(k)]);
    for (const auto& [widget, ms] : probe->paintMsByWidget())
        std::printf("paint %s %.3f\n", widget.toUtf8().constData(), ms);
    return boxes.count == 0 ? 0 : 1;
}

// The program's own steps after its command line: the classic style, the names, the window built
// (with real message boxes, as the program has them), centred, started up and shown.
int StartUp(const QCommandLineParser& args, int64_t mainNs, int64_t appNs) {
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setApplicationName(QStringLiteral("t7k5"));
    MainWindow window(WindowConfig{args.value("settings"), args.value("ports")});
    window.centreOnScreen();
    const int64_t windowNs = NowNs();
    window.load();
    const int64_t loadedNs = NowNs();
    window.show();
    int64_t shownNs = 0;
    QTimer::singleShot(0, qApp, [&] {
        shownNs = NowNs();
        QCoreApplication::quit();
    });
    QApplication::exec();
    std::printf("main_ns %lld\napp_ns %lld\nwindow_ns %lld\nloaded_ns %lld\nshown_ns %lld\nport_open %d\n",
                static_cast<long long>(mainNs), static_cast<long long>(appNs),
                static_cast<long long>(windowNs), static_cast<long long>(loadedNs),
                static_cast<long long>(shownNs), window.serialPort().PortOpen() ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int64_t mainNs = NowNs();
    ProbedApplication app(argc, argv);
    const int64_t appNs = NowNs();
    QCommandLineParser args;
    args.addPositionalArgument("mode", "poll or startup");
    for (const char* name : {"ports", "com", "baud", "interval", "seconds", "polls", "settings"})
        args.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    args.process(app);
    const QString mode = args.positionalArguments().value(0);
    if (mode == QLatin1String("poll"))
        return Poll(args);
    if (mode == QLatin1String("startup"))
        return StartUp(args, mainNs, appNs);
    std::fprintf(stderr, "usage: t7k5-bench-window poll|startup ...\n");
    return 2;
}
