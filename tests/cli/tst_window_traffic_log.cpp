// The window's traffic log: the window as the program builds it, against the simulated sensor, with
// the log the program's --log attaches; and the program itself with --log and with no display.
#include "CliProcess.h"
#include "MainWindow.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "TrafficLog.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;
using namespace t7k5::test;

namespace {

// Milliseconds and a numeric offset from UTC are both required, so a stamp with whole seconds or a
// bare Z does not match.
const QString Time = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d");

// What a line of the log is, without its time.
QStringList Untimed(const QByteArray& log) {
    QStringList lines;
    const QRegularExpression stamp(QStringLiteral("^") + Time + QStringLiteral(" "));
    for (const QString& line : QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line without a stamp replaces the whole result, so the caller's comparison fails and
        // prints the line at fault.
        if (!stamp.match(line).hasMatch())
            return {QStringLiteral("no time: ") + line};
        // The pattern is anchored at the start, so a time further along the line would stay.
        lines << QString(line).remove(stamp);
    }
    return lines;
}

// exitCode stays -1 unless the program ended by itself, so a time-out or a crash cannot pass for
// one of the exit codes the tests expect.
struct Run {
    int exitCode = -1;
    QString err;
};

// Runs the program to its end and keeps its exit code and error text. Both display variables are
// removed in either case, so the desktop the tests run on has no say: with display the offscreen
// platform stands in for one, without it the program finds nothing.
Run RunWindow(const QStringList& arguments, bool display) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(T7K5_APP_PATH), arguments);
    Run r;
    // After a kill the second wait lets the process end before p is destroyed; the caller gets -1
    // and an empty text.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // QProcess's exit code means something only after a normal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class WindowTrafficLogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SimProcess sim;
    RecordingMessageBoxes boxes;
    std::unique_ptr<MainWindow> window;
    QBuffer log;
    // Declared after window and log, so it is destroyed before the two objects it was built on,
    // the order cleanup() keeps too.
    std::unique_ptr<TrafficLog> traffic;

    // Builds the chain from the far end: the settings name port 4 at 19200, the simulator serves
    // that port at that rate, and only then does the window load the settings and open it.
    void start(const QStringList& simOptions = {}) {
        QFile settings(dir.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("4,19200\r\n");
        settings.close();
        QVERIFY(sim.start(QStringList{"--ports", dir.path(), "--com", "4", "--baud", "19200"} + simOptions));
        window = std::make_unique<MainWindow>(WindowConfig{dir.filePath("comm.set"), dir.path()}, &boxes);
        // QBuffer takes new data only while closed, which cleanup() sees to; this drops the lines
        // of the test before.
        log.setData(QByteArray());
        QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
        traffic = std::make_unique<TrafficLog>(window->serialPort().line(), log);
        // The log is attached before load(), so it is in place by the time the port opens.
        connect(window.get(), &MainWindow::requestSent, traffic.get(), &TrafficLog::requestSent);
        window->load();
        window->show();
        QVERIFY(window->serialPort().PortOpen());
    }
    Controls& c() { return window->controls(); }

private Q_SLOTS:
    void cleanup() {
        // The log goes before its buffer and the window, and the window before the simulator at
        // the other end of its port. Tests that never called start() pass through here as well;
        // resetting an empty pointer does nothing.
        traffic.reset();
        log.close();
        window.reset();
        sim.stop();
        boxes.clear();
    }

    // The log holds the frame the window shows as sent and, on one line, the bytes it shows as received,
    // with the verdict on the reply; the window's own texts are those it shows without a log.
    void measurementQuery() {
        start();
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->state().CommEventCount, 1, 3000);
        // The verdict is awaited on its own, since the window's event count does not tell whether
        // the log line is written.
        QTRY_VERIFY_WITH_TIMEOUT(log.data().contains(" : ok "), 3000);
        // Address 100 (64), function 3, five registers from 0, then the CRC, low byte first. The
        // box ends in a space, the log line does not.
        QCOMPARE(c().txtCommand->text(), QStringLiteral("64 03 00 00 00 05 8C 3C "));
        const QStringList lines = Untimed(log.data());
        QCOMPARE(lines.size(), 2); // the request, and its reply on one line however many reads it took
        QCOMPARE(lines.value(0), QStringLiteral("tx 64 03 00 00 00 05 8C 3C"));
        const QString reply = lines.value(1);
        QVERIFY2(reply.startsWith(QStringLiteral("rx ")), qPrintable(reply));
        // The box puts a space before each byte, the log only between bytes. From "rx 64 03 .. :
        // ok" mid(3) drops "rx ", section() cuts at " : ", and the space put in front makes the
        // two alike.
        QCOMPARE(QLatin1Char(' ') + reply.mid(3).section(QStringLiteral(" : "), 0, 0),
                 c().txtState->toPlainText());
        QVERIFY2(QRegularExpression(QStringLiteral(" : ok \\d+\\.\\d ms$")).match(reply).hasMatch(),
                 qPrintable(reply));
        QVERIFY(boxes.shown.empty());
    }

    void verdicts_data() {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QString>("verdict");
        // The test sends a single request, so each rate is 1: the fault must strike that one
        // reply.
        QTest::newRow("CRC error") << QStringList{"--corrupt-rate", "1"} << " : crc (CRC error) ";
        QTest::newRow("other address") << QStringList{"--foreign-rate", "1"} << " : address (other address) ";
        QTest::newRow("exception") << QStringList{"--exception-rate", "1"}
                                   << " : exception-4 (exception 04 \"server device failure\") ";
    }
    void verdicts() {
        QFETCH(QStringList, simOptions);
        QFETCH(QString, verdict);
        start(simOptions);
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log.data().contains(verdict.toUtf8()), 3000);
    }

    // The window has no time-out: a request that got no reply is judged when the next one goes out.
    void noReplyIsJudgedAtTheNextRequest() {
        start({"--drop-rate", "1"});
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        // Leaves time for a reply, if one were sent, to arrive before the next request.
        QTest::qWait(100);
        QTest::mouseClick(c().cmdReadAdd, Qt::LeftButton);
        // Read without waiting: the verdict on the first request and the second request must both
        // be in the log when the click returns, in that order.
        const QStringList lines = Untimed(log.data());
        QCOMPARE(lines.value(0), QStringLiteral("tx 64 03 00 00 00 05 8C 3C"));
        QVERIFY2(lines.value(1).startsWith(
                     QStringLiteral("-- : timeout (time-out: no whole reply before the next request) ")),
                 qPrintable(lines.value(1)));
        QCOMPARE(lines.value(2), QStringLiteral("tx FA 25 02 00 00 01 99 FE"));
    }

    void addressQuery() {
        start();
        QTest::mouseClick(c().cmdReadAdd, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(log.data().contains(" : ok "), 3000);
        const QStringList lines = Untimed(log.data());
        // This query starts with FA, not with the 64 that opens a measurement request.
        QCOMPARE(lines.value(0), QStringLiteral("tx FA 25 02 00 00 01 99 FE"));
        QCOMPARE(c().txtStationID->text(), QStringLiteral("100"));
    }

    // The program: --log appends, an unwritable log is refused before the window opens.
    void programLog() {
        const QString path = dir.filePath("t7k5.log");
        QFile before(path);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("earlier line\n");
        before.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The program looks for its ports in the test's folder, not in the one beside it.
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(T7K5_APP_PATH), {"--log", path});
        QVERIFY(p.waitForStarted());
        // Opens the file afresh on each call, so it sees what has reached the disk; a failed open
        // gives nothing and the wait below tries again.
        const auto content = [&path] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The newline is part of the match, so a half-written line does not count.
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(" -- : t7k5 " T7K5_VERSION " started\n"), 10000);
        QVERIFY(content().startsWith("earlier line\n"));
        p.terminate();
        p.waitForFinished();

        // The folder does not exist, so the file cannot be created. The run has a display, which
        // keeps this refusal (2) apart from the one for a missing display (1).
        const Run refused = RunWindow({"--log", dir.filePath("no/such/folder/log")}, true);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("t7k5: cannot open the log")), qPrintable(refused.err));
    }

    // With no display: one line that says so and points at t7k5-cli; a wrong command line is refused
    // first, as with a display.
    void withoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString needs =
            QStringLiteral("t7k5: needs a display to show its window, and there is none here; on a "
                           "terminal, t7k5-cli does the same work (t7k5-cli --help)\n");
        QTest::newRow("no arguments") << QStringList{} << 1 << needs;
        QTest::newRow("a toolkit option") << QStringList{"-style", "fusion"} << 1 << needs;
        // The log named here can be opened, so the missing display is what stops the program.
        QTest::newRow("--log") << QStringList{"--log", "/dev/null"} << 1 << needs;
        QTest::newRow("unknown option")
            << QStringList{"--screenshot"} << 2 << "t7k5: Unknown option 'screenshot'.\n";
        QTest::newRow("stray argument") << QStringList{"COM4"} << 2 << "t7k5: unexpected argument COM4\n";
    }
    void withoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run r = RunWindow(arguments, false);
        QCOMPARE(r.exitCode, exitCode);
        // The whole error text is compared, so an extra line from the toolkit would fail the test
        // too.
        QCOMPARE(r.err, message);
    }
};

QTEST_MAIN(WindowTrafficLogTest)
#include "tst_window_traffic_log.moc"
