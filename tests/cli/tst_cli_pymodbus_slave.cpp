// t7k5-cli against pymodbus's RTU server, a slave this project did not write, on a socat pair of
// pseudo-terminals (a virtual null modem: no line time, the server answers at once), side by side with
// mbpoll, another master, on the same pair reading the same registers (see pymodbus_rtu_server.py); one of
// its rows echoes a write and keeps its value.
#include "CliProcess.h"
#include "PymodbusSlave.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

namespace {

constexpr int Address = 9;
constexpr int HeldRow = 12; // echoes a write and keeps its value

} // namespace

class CliPymodbusSlaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    PymodbusSlave slave;
    QString mbpoll;

    QString master() const { return slave.master(); }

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
        mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            QSKIP("mbpoll is not installed");
        if (const auto missing = PymodbusSlave::Missing())
            QSKIP(qPrintable(*missing));
        QVERIFY(dir.isValid());
        QVERIFY2(slave.start(dir.path(), 5, Address, 9600, HeldRow), qPrintable(slave.errorText()));
    }

    void cleanupTestCase() { slave.stop(); }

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
        QCOMPARE(MbpollRegisters(other.out), expected);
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
        const std::map<int, int> registers = MbpollRegisters(poll(6, 25).out);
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
        const std::map<int, int> back = MbpollRegisters(poll(row + 6, 1).out);
        QCOMPARE(back, (std::map<int, int>{{row + 6, raw}}));

        const int other = (raw + 1) % 65536;
        QCOMPARE(poll(0x0A00 + row + 6, 1, 9600, other).exitCode, 0);
        const CliResult get = cli({"get", QString::number(row)});
        QVERIFY2(get.exitCode == 0, qPrintable(get.err));
        QCOMPARE(get.outLines().value(1).section(QLatin1Char(','), -1),
                 QString::number(row == 23 && other > 32767 ? other - 65536 : other));
    }

    // The signed row's lowest is taken and holds 8000, which t7k5-cli shows as the window decodes it; one
    // past its highest is refused before anything is sent.
    void signedRowAtItsEnds() {
        const CliResult lowest = cli({"set", "23", "-32768"});
        QVERIFY2(lowest.exitCode == 0, qPrintable(lowest.err));
        QCOMPARE(lowest.outLines().value(1).section(QLatin1Char(','), -1), QStringLiteral("32768"));
        QVERIFY2(lowest.err.contains(QStringLiteral("-32768 is written as 8000; row 23 reads back as 32768")),
                 qPrintable(lowest.err));
        QCOMPARE(MbpollRegisters(poll(29, 1).out), (std::map<int, int>{{29, 0x8000}}));

        const CliResult over = cli({"set", "23", "32768"});
        QCOMPARE(over.exitCode, 2);
        QVERIFY2(over.err.contains(QStringLiteral("32767")), qPrintable(over.err));
        QCOMPARE(MbpollRegisters(poll(29, 1).out), (std::map<int, int>{{29, 0x8000}}));
    }

    // A row that echoes the write and keeps another value: set fails, naming the value written and the one
    // read, and the row holds what it held.
    void heldRowFailsTheSet() {
        const int held = MbpollRegisters(poll(HeldRow + 6, 1).out).at(HeldRow + 6);
        const int written = held + 7;
        const CliResult set = cli({"set", QString::number(HeldRow), QString::number(written)});
        QCOMPARE(set.exitCode, 1);
        const QString expected = QStringLiteral("row %1 reads back %2 (%3), not the %4 written for %5")
                                     .arg(HeldRow)
                                     .arg(held)
                                     .arg(held, 4, 16, QLatin1Char('0'))
                                     .arg(written, 4, 16, QLatin1Char('0'))
                                     .arg(written);
        QVERIFY2(set.err.contains(expected, Qt::CaseInsensitive), qPrintable(set.err));
        QCOMPARE(MbpollRegisters(poll(HeldRow + 6, 1).out), (std::map<int, int>{{HeldRow + 6, held}}));
    }
};

QTEST_GUILESS_MAIN(CliPymodbusSlaveTest)
#include "tst_cli_pymodbus_slave.moc"
