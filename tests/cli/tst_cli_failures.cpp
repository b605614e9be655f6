// t7k5-cli never reports a failure as success: the exit status of a poll with no ok, output that cannot
// be written (a full device, a file size limit), a read-back that differs, an address change onto a
// taken address on a line of two sensors, a scan cut off by a signal; and the rows reach a consumer as
// they are written.
#include "CliSim.h"
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"

#include <QDateTime>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <signal.h>

using namespace t7k5;
using namespace t7k5::test;

namespace {

// Runs t7k5-cli against the simulated sensor with its standard output going to a file (a device).
CliResult RunWithOutputTo(const Sim& sim, const QStringList& arguments, const QString& outputFile) {
    QProcess cli;
    cli.setStandardOutputFile(outputFile);
    StartCli(cli, arguments + QStringList{"--port", "COM4", "--baud", "19200"}, sim.dir.path());
    CliResult r;
    if (!cli.waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 30000)) {
        cli.kill();
        cli.waitForFinished(3000);
        return r;
    }
    if (cli.exitStatus() == QProcess::NormalExit)
        r.exitCode = cli.exitCode();
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// When a trace line was written.
QDateTime TraceTime(const QString& line) {
    return QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
}

} // namespace

class CliFailuresTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pollWithNoOkFails() {
        Sim sim;
        QVERIFY(sim.start({"--drop-rate", "1"}));
        const CliResult r = sim.run({"poll", "--interval", "50", "--count", "2", "--timeout", "50",
                                     "--retries", "0", "--format", "csv"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Statuses(r), (QStringList{"timeout", "timeout"}));
        QVERIFY2(r.err.contains(QStringLiteral("polls 2, ok 0, timeout 2")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("no poll got an ok")), qPrintable(r.err));
    }

    // Output that cannot be written ends with the reason and exit status 4, whatever the command.
    void fullOutputDevice_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("read as JSON") << QStringList{"read", "--format", "json"};
        QTest::newRow("params") << QStringList{"params"};
        QTest::newRow("get") << QStringList{"get", "7", "--format", "csv"};
        QTest::newRow("address") << QStringList{"address"};
        QTest::newRow("poll") << QStringList{"poll", "--interval", "50", "--count", "3"};
        QTest::newRow("poll, CSV to standard output")
            << QStringList{"poll", "--interval", "50", "--count", "3", "--csv", "-"};
        QTest::newRow("scan") << QStringList{"scan", "--addresses", "99-100"};
    }
    void fullOutputDevice() {
        QFETCH(QStringList, arguments);
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = RunWithOutputTo(sim, arguments, QStringLiteral("/dev/full"));
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("cannot write to standard output: No space left on device")),
                 qPrintable(r.err));
    }

    // A reader that goes away ends the tool as a closed pipe always has: SIGPIPE, silently (141 in a shell).
    void brokenPipeStaysSilent() {
        Sim sim;
        QVERIFY(sim.start());
        const QString script = QStringLiteral("\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}");
        const CliResult r = RunCli({"-c", script, QStringLiteral(T7K5_CLI_PATH), "poll", "--interval", "50",
                                    "--count", "50", "--format", "csv", "--port", "COM4", "--baud", "19200"},
                                   sim.dir.path(), 60000, QStringLiteral("bash"));
        QCOMPARE(r.exitCode, 128 + SIGPIPE);
        QCOMPARE(r.err, QString());
    }

    // A file size limit (SIGXFSZ ignored, as a full disk fails a write): the poll ends with the reason and
    // exit status 4, and the file holds whole rows only.
    void csvOnAFullFileSystem() {
        Sim sim;
        QVERIFY(sim.start());
        const QString csv = sim.dir.filePath("limited.csv");
        const QString script = QStringLiteral("ulimit -f 1 && trap '' XFSZ && exec \"$0\" \"$@\"");
        const CliResult r =
            RunCli({"-c", script, QStringLiteral(T7K5_CLI_PATH), "poll", "--interval", "50", "--count", "60",
                    "--csv", csv, "--format", "csv", "--port", "COM4", "--baud", "19200"},
                   sim.dir.path(), 60000, QStringLiteral("bash"));
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("cannot write %1: File too large").arg(csv)),
                 qPrintable(r.err));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.size() <= 1024);
        QVERIFY(content.endsWith('\n'));
        const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines[0], MeasurementHeader);
        for (const QString& line : lines.mid(1))
            QVERIFY2(OkRow.match(line).hasMatch(), qPrintable(line));
        // Standard output had every row the file took, and the one it refused.
        QCOMPARE(r.outLines().size(), lines.size() + 1);
    }

    // Each row reaches a reader on a pipe as soon as it is written, long before the poll ends.
    void rowsAreFlushedAsWritten() {
        Sim sim;
        QVERIFY(sim.start());
        QProcess cli;
        StartCli(cli,
                 {"poll", "--interval", "500", "--count", "100", "--format", "csv", "--port", "COM4",
                  "--baud", "19200"},
                 sim.dir.path());
        QVERIFY(cli.waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += cli.readAllStandardOutput();
                return out.count('\n') >= 2;
            },
            10000));
        QCOMPARE(cli.state(), QProcess::Running);
        QVERIFY2(OkRow.match(QString::fromUtf8(out).split(QLatin1Char('\n'))[1]).hasMatch(), out.constData());
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitCode(), 0);
    }

    void csvToStandardOutput() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = sim.run({"poll", "--interval", "50", "--count", "2", "--csv", "-"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.outLines().size(), 3);
        QCOMPARE(r.outLines()[0], MeasurementHeader);
        QVERIFY2(OkRow.match(r.outLines()[2]).hasMatch(), qPrintable(r.out));
    }

    void aRoundLongerThanTheIntervalIsSaid() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = sim.run({"poll", "--interval", "50", "--count", "3", "--address", "100,101",
                                     "--timeout", "100", "--retries", "0", "--format", "csv"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QStringLiteral("longer than --interval 50: the polls are stretched")),
                 qPrintable(r.err));
        QCOMPARE(int(r.err.count(QStringLiteral("stretched"))), 1);
    }

    // The trace starts with what it is a trace of.
    void traceHeader() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = sim.run({"read", "--trace", "--address", "100", "--timeout", "700"});
        QCOMPARE(r.exitCode, 0);
        const QString first = r.err.section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.contains(QStringLiteral(" -- : t7k5-cli " T7K5_VERSION ", port COM4, device /dev/")),
                 qPrintable(first));
        QVERIFY2(first.endsWith(QStringLiteral(", 19200 baud, address 100, time-out 700 ms")),
                 qPrintable(first));
    }

    // --gap puts its silence before every frame, on top of the bus's own.
    void gapBeforeEveryFrame() {
        Sim sim;
        QVERIFY(sim.start({"--address", "1,7"}));
        const CliResult r = sim.run({"poll", "--interval", "1000", "--count", "1", "--address", "1,7",
                                     "--gap", "400", "--trace", "--format", "csv"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Statuses(r), (QStringList{"ok", "ok"}));
        QDateTime firstReply;
        QDateTime secondRequest;
        for (const QString& line : r.err.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral(" : ok ")) && !firstReply.isValid())
                firstReply = TraceTime(line);
            if (line.contains(QStringLiteral(" tx 07 03 ")))
                secondRequest = TraceTime(line);
        }
        QVERIFY2(firstReply.isValid() && secondRequest.isValid(), qPrintable(r.err));
        QVERIFY2(firstReply.msecsTo(secondRequest) >= 399, qPrintable(r.err));
    }

    // Two sensors on one line: an address change onto the other's address is refused unless forced.
    void setAddressOntoATakenAddress() {
        Sim sim;
        QVERIFY(sim.start({"--address", "1,7"}));
        const QStringList quick{"--timeout", "200", "--retries", "0"};
        const CliResult refused = sim.run(QStringList{"set-address", "7", "--address", "1"} + quick);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(
                     QStringLiteral("address not changed: a device already answers at 7 (ok); give "
                                    "--force")),
                 qPrintable(refused.err));
        QVERIFY(refused.out.isEmpty());
        QCOMPARE(sim.run(QStringList{"read", "--address", "1"} + quick).exitCode, 0); // still at 1

        // Forced, the change goes out: the two now answer at once at 7 and are heard no more.
        const CliResult forced =
            sim.run(QStringList{"set-address", "7", "--address", "1", "--force"} + quick);
        QCOMPARE(forced.exitCode, 1);
        QVERIFY2(forced.err.contains(QStringLiteral("does not answer at 7")), qPrintable(forced.err));
        QCOMPARE(sim.run(QStringList{"read", "--address", "1"} + quick).exitCode, 1);

        // Onto a free address the change is made.
        Sim two;
        QVERIFY(two.start({"--address", "1,7"}));
        QCOMPARE(two.run(QStringList{"set-address", "9", "--address", "1"} + quick).exitCode, 0);
        QCOMPARE(two.run(QStringList{"read", "--address", "9"} + quick).exitCode, 0);
    }

    // A sensor that refuses the read has answered: scan lists it; the one found by the query is
    // listed once.
    void scanCountsWhatAnswered_data() {
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("an exception is an answer") << QStringList{"--address", "3", "--exception-rate", "1"}
                                                   << QStringList{"19200,3,sweep,exception-4"};
        QTest::newRow("found by the query, not again by the sweep")
            << QStringList{"--address", "3"} << QStringList{"19200,3,query,ok"};
        QTest::newRow("two on one line: the sweep finds both")
            << QStringList{"--address", "2,4"} << QStringList{"19200,2,sweep,ok", "19200,4,sweep,ok"};
    }
    void scanCountsWhatAnswered() {
        QFETCH(QStringList, simOptions);
        QFETCH(QStringList, rows);
        Sim sim;
        QVERIFY(sim.start(simOptions));
        const CliResult r = sim.run({"scan", "--addresses", "1-5", "--format", "csv"}); // at --baud 19200
        QCOMPARE(r.exitCode, 0);
        QStringList found;
        for (const QString& line : r.outLines().mid(1))
            found << line.section(QLatin1Char(','), 0, 3);
        QCOMPARE(found, rows);
    }

    void scanStopsAtTheFirst() {
        Sim sim;
        QVERIFY(sim.start({"--address", "2,4"}));
        const CliResult r =
            sim.run({"scan", "--addresses", "1-5", "--stop-at-first", "--format", "csv"}); // at --baud 19200
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.outLines().size(), 2);
        QVERIFY(r.outLines()[1].startsWith(QStringLiteral("19200,2,sweep,ok,")));
    }

    // Ctrl-C or SIGTERM cut a scan short: it says so and where, and exits 130.
    void scanCutOffBySignal_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void scanCutOffBySignal() {
        QFETCH(int, signalNumber);
        Sim sim;
        QVERIFY(sim.start());
        QProcess cli;
        StartCli(cli, {"scan", "--bauds", "19200", "--timeout", "300", "--format", "csv", "--port", "COM4"},
                 sim.dir.path());
        QVERIFY(cli.waitForStarted());
        QByteArray out;
        // The query finds the sensor at 100; then the sweep is under way.
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += cli.readAllStandardOutput();
                return out.count('\n') >= 2;
            },
            10000));
        QTest::qWait(700);
        QCOMPARE(cli.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(cli.processId()), signalNumber);
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 130);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(err.contains(QRegularExpression(
                     QStringLiteral("scan interrupted at 19200 baud, address \\d+: 1 found"))),
                 qPrintable(err));
        QVERIFY(QString::fromUtf8(out).contains(QStringLiteral("19200,100,query,ok")));
    }

    // The row read back after a write is compared as the register's 16 bits: a scripted sensor that
    // echoes the write and then reads back another value.
    void readBackAfterSet_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("write");
        QTest::addColumn<QByteArray>("readBack"); // the reply's head, CRC added
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("as written") << QStringList{"set", "7", "10"} << QByteArray("64060A0D000A")
                                    << QByteArray("640302000A") << 0 << QString();
        QTest::newRow("another value")
            << QStringList{"set", "7", "10"} << QByteArray("64060A0D000A") << QByteArray("640302000B") << 1
            << "row 7 reads back 11 (000B), not the 000A written for 10";
        QTest::newRow("signed row, negative, as written")
            << QStringList{"set", "23", "-5"} << QByteArray("64060A1DFFFB") << QByteArray("640302FFFB") << 0
            << QString();
        QTest::newRow("signed row, the positive value back")
            << QStringList{"set", "23", "-5"} << QByteArray("64060A1DFFFB") << QByteArray("6403020005") << 1
            << "row 23 reads back 5 (0005), not the FFFB written for -5";
        QTest::newRow("unsigned row, two's complement back")
            << QStringList{"set", "8", "-2"} << QByteArray("64060A0EFFFE") << QByteArray("640302FFFE") << 0
            << "-2 is written as FFFE; row 8 reads back as 65534";
    }
    void readBackAfterSet() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, write);
        QFETCH(QByteArray, readBack);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        PtyPeer peer;
        PortMap map;
        QVERIFY(peer.isValid());
        QVERIFY(map.link(4, peer.slavePath()));
        QProcess cli;
        StartCli(cli,
                 arguments +
                     QStringList{"--port", "COM4", "--retries", "0", "--timeout", "2000", "--format", "csv"},
                 map.path());
        QVERIFY(cli.waitForStarted());
        QVERIFY(peer.waitForBytes(8, 5000));
        QCOMPARE(peer.takeReceived(), RawWithCrc(write));
        // A reply that begins before the request can have reached the sensor is no reply: answer as a
        // sensor on a line does, after the request's line time.
        QTest::qWait(50);
        peer.write(RawWithCrc(write)); // the echo
        QVERIFY(peer.waitForBytes(8, 5000));
        QCOMPARE(peer.takeReceived(),
                 RawWithCrc(QByteArray("640300").append(write.mid(6, 2)).append("0001")));
        QTest::qWait(50);
        peer.write(RawWithCrc(readBack));
        QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(cli.exitCode(), exitCode);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (!message.isEmpty())
            QVERIFY2(err.contains(message), qPrintable(err));
        if (exitCode == 0)
            QVERIFY2(!err.contains(QStringLiteral(", not the ")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(CliFailuresTest)
#include "tst_cli_failures.moc"
