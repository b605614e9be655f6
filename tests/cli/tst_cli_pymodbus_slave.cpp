// t7k5-cli against pymodbus's RTU server, a slave this project did not write, on a socat pair of
// pseudo-terminals (a virtual null modem: no line time, the server answers at once), side by side with
// mbpoll, another master, on the same pair reading the same registers (see pymodbus_rtu_server.py).
#include "CliProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace t7k5::test;

namespace {

constexpr int Address = 9;
const QString Python = QStringLiteral("/usr/bin/python3"); // Debian's, where Debian's pymodbus is

// The registers mbpoll printed, "[n]: value" a line.
std::map<int, int> RegistersOf(const QString& out) {
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    std::map<int, int> registers;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        registers[m.captured(1).toInt()] = m.captured(2).toInt();
    }
    return registers;
}

} // namespace

class CliPymodbusSlaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess socat;
    QProcess server;
    QString mbpoll;

    QString master() const { return dir.filePath(QStringLiteral("com5")); }

    CliResult cli(const QStringList& arguments, int baud = 9600) {
        // No retries: every reply is heard on its first try, or the command fails.
        return RunCli(arguments + QStringList{"--port", "COM5", "--baud", QString::number(baud), "--address",
                                              QString::number(Address), "--retries", "0", "--format", "csv"},
                      dir.path(), 30000);
    }
    // mbpoll on the same end of the pair: holding registers from first (PDU addressing), once; or a
    // write of value when one is given.
    CliResult poll(int first, int count, int baud = 9600, std::optional<int> value = std::nullopt) {
        QStringList arguments{
            "-m", "rtu", "-a", QString::number(Address), "-b", QString::number(baud), "-P", "none", "-t", "4",
            "-0", "-1",  "-r", QString::number(first)};
        if (value)
            arguments << master() << QString::number(*value);
        else
            arguments << "-c" << QString::number(count) << master();
        return RunCli(arguments, {}, 20000, mbpoll);
    }

private Q_SLOTS:
    void initTestCase() {
        const QString socatPath = QStandardPaths::findExecutable(QStringLiteral("socat"));
        mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (socatPath.isEmpty() || mbpoll.isEmpty() || !QFileInfo::exists(Python))
            QSKIP("socat, mbpoll or Debian's python3 is not installed");
        if (QProcess::execute(Python, {"-c", "import pymodbus.server"}) != 0)
            QSKIP("Debian's python3-pymodbus is not installed");
        QVERIFY(dir.isValid());
        const QString peer = dir.filePath(QStringLiteral("peer"));
        socat.start(socatPath, {"pty,raw,echo=0,link=" + master(), "pty,raw,echo=0,link=" + peer});
        QVERIFY(socat.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(master()) && QFileInfo::exists(peer), 5000);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(Python,
                     {QStringLiteral(T7K5_PYMODBUS_RTU_SERVER), peer, QString::number(Address), "9600"});
        QVERIFY(server.waitForStarted(5000));
        QByteArray out;
        while (!out.contains("ready") && server.waitForReadyRead(20000))
            out += server.readAllStandardOutput();
        QVERIFY2(out.contains("ready"), "pymodbus's server did not start");
    }

    void cleanupTestCase() {
        for (QProcess* p : {&server, &socat}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // The five measurements, at either rate: what mbpoll reads, t7k5-cli reads as the values they stand
    // for (2345 5678 1234 1850 65436).
    void readAsMbpollDoes_data() {
        QTest::addColumn<int>("baud");
        QTest::newRow("9600") << 9600;
        QTest::newRow("19200") << 19200;
    }
    void readAsMbpollDoes() {
        QFETCH(int, baud);
        const CliResult other = poll(0, 5, baud);
        QCOMPARE(other.exitCode, 0);
        const std::map<int, int> expected{{0, 2345}, {1, 5678}, {2, 1234}, {3, 1850}, {4, 65436}};
        QCOMPARE(RegistersOf(other.out), expected);
        const CliResult read = cli({"read"}, baud);
        QVERIFY2(read.exitCode == 0, qPrintable(read.err));
        QCOMPARE(read.outLines().value(1).section(QLatin1Char(','), 1, 7),
                 QStringLiteral("9,ok,23.45,56.78,1234,18.50,-1.00"));
    }

    // Every round of a poll is answered.
    void pollIsAnswered() {
        const CliResult poll = cli({"poll", "--interval", "50", "--count", "5"});
        QVERIFY2(poll.exitCode == 0, qPrintable(poll.err));
        QCOMPARE(poll.outLines().size(), 6);
        QVERIFY2(poll.err.contains(QStringLiteral("polls 5, ok 5, timeout 0")), qPrintable(poll.err));
    }

    // The batch of parameter rows holds what mbpoll reads of registers 6 .. 30 (row 23 signed).
    void parametersAsMbpollReadsThem() {
        const std::map<int, int> registers = RegistersOf(poll(6, 25).out);
        QCOMPARE(int(registers.size()), 25);
        const CliResult params = cli({"params"});
        QVERIFY2(params.exitCode == 0, qPrintable(params.err));
        const QStringList lines = params.outLines();
        QCOMPARE(lines.size(), 26);
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(QLatin1Char(','));
            const int row = cells.first().toInt();
            const int raw = registers.at(cells.at(1).toInt());
            QCOMPARE(cells.at(1).toInt(), row + 6);
            QCOMPARE(cells.last().toInt(), row == 23 && raw > 32767 ? raw - 65536 : raw);
        }
    }

    // A row set with t7k5-cli is what mbpoll reads back, and a row written with mbpoll is what t7k5-cli
    // gets.
    void setAndGetAsMbpollSeesThem_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("raw");
        QTest::newRow("row 7") << 7 << 55 << 55;
        QTest::newRow("row 23, negative") << 23 << -32767 << 32769;
        QTest::newRow("row 24, its highest") << 24 << 65535 << 65535;
    }
    void setAndGetAsMbpollSeesThem() {
        QFETCH(int, row);
        QFETCH(int, value);
        QFETCH(int, raw);
        const CliResult set = cli({"set", QString::number(row), QString::number(value)});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        QCOMPARE(set.outLines().value(1).section(QLatin1Char(','), -1), QString::number(value));
        const std::map<int, int> back = RegistersOf(poll(row + 6, 1).out);
        QCOMPARE(back, (std::map<int, int>{{row + 6, raw}}));

        const int other = (raw + 1) % 65536;
        QCOMPARE(poll(0x0A00 + row + 6, 1, 9600, other).exitCode, 0);
        const CliResult get = cli({"get", QString::number(row)});
        QVERIFY2(get.exitCode == 0, qPrintable(get.err));
        QCOMPARE(get.outLines().value(1).section(QLatin1Char(','), -1),
                 QString::number(row == 23 && other > 32767 ? other - 65536 : other));
    }
};

QTEST_GUILESS_MAIN(CliPymodbusSlaveTest)
#include "tst_cli_pymodbus_slave.moc"
