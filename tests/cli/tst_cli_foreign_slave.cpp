// t7k5-cli against a Modbus RTU slave this project did not write: libmodbus's server side on a
// pseudo-terminal, holding fixed registers (see ForeignSlave.cpp).
#include "CliProcess.h"
#include "SimProcess.h"

#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

// Runs whole commands against one slave, which initTestCase starts, the tests share and
// cleanupTestCase stops. The slave and run() get the same directory, which is how COM3 leads to
// the slave at address 9. The tests check exit codes, CSV fields and error texts.
class CliForeignSlaveTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the directory still exists.
    SimProcess slave;

    CliResult run(const QStringList& arguments) {
        return RunCli(arguments + QStringList{"--port", "COM3", "--format", "csv"}, dir.path(), 30000);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(slave.start(QStringLiteral(T7K5_FOREIGN_SLAVE_PATH),
                            {"--ports", dir.path(), "--com", "3", "--address", "9"}));
    }
    void cleanupTestCase() { slave.stop(); }

    // 2345 5678 1234 1850 65436: the values the window shows for them.
    void readAndPoll() {
        const CliResult read = run({"read", "--address", "9"});
        QCOMPARE(read.exitCode, 0);
        QVERIFY2(read.outLines().value(1).section(QLatin1Char(','), 1, 7) ==
                     QStringLiteral("9,ok,23.45,56.78,1234,18.50,-1.00"),
                 qPrintable(read.out));
        const CliResult poll = run({"poll", "--address", "9", "--interval", "50", "--count", "3"});
        QCOMPARE(poll.exitCode, 0);
        QCOMPARE(poll.outLines().size(), 4);
        QVERIFY2(poll.err.contains(QStringLiteral("polls 3, ok 3")), qPrintable(poll.err));
    }

    void parameters() {
        const CliResult params = run({"params", "--address", "9"});
        QCOMPARE(params.exitCode, 0);
        // The header and rows 0 to 24, so row n stands at index n + 1.
        QCOMPARE(params.outLines().size(), 26);
        QCOMPARE(params.outLines()[8], QStringLiteral("7,13,温湿度参数,温度偏移,air_temperature_offset,13"));
        QCOMPARE(params.outLines()[24],
                 QStringLiteral("23,29,土壤温度,量程下限,soil_temperature_range_low,-40"));
        QCOMPARE(run({"get", "24", "--address", "9"}).outLines().value(1),
                 QStringLiteral("24,30,土壤温度,量程上限,soil_temperature_range_high,30"));
    }

    // Its registers end at 30: the write register is refused with the standard exception.
    void writeIsRefused() {
        // Row 7 is read at register 13 but written at 0A0D (2573), well past 30.
        const CliResult set = run({"set", "7", "10", "--address", "9", "--retries", "0"});
        QCOMPARE(set.exitCode, 1);
        QVERIFY2(set.err.contains(QStringLiteral("exception 02 \"illegal data address\"")),
                 qPrintable(set.err));
    }

    // It does not know the address query, so the sweep finds it.
    void scanSweepFindsIt() {
        const CliResult scan = run({"scan", "--bauds", "19200", "--addresses", "5-12"});
        QCOMPARE(scan.exitCode, 0);
        // The header and one hit: the other seven addresses of 5-12 must not show up.
        QCOMPARE(scan.outLines().size(), 2);
        QCOMPARE(scan.outLines()[1], QStringLiteral("19200,9,sweep,ok,23.45,56.78,1234,18.50,-1.00"));
    }

    void otherAddressTimesOut() {
        // The slave listens at 9 only, so a query to 10 must end in silence.
        const CliResult read = run({"read", "--address", "10", "--timeout", "100", "--retries", "0"});
        QCOMPARE(read.exitCode, 1);
        QVERIFY2(read.err.contains(QStringLiteral("no reply from address 10")), qPrintable(read.err));
    }
};

QTEST_GUILESS_MAIN(CliForeignSlaveTest)
#include "tst_cli_foreign_slave.moc"
