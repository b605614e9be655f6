// t7k5-cli over the network: --port tcp:// to the gateway (forward_any and writes on, so that a
// technician finds and sets up a sensor through it) and --port rtu+tcp:// through an RTU-over-TCP relay
// to the simulated sensor; the names it refuses and a host that is not there.
#include "CliProcess.h"
#include "GatewayParts.h"
#include "RtuRelay.h"
#include "SimProcess.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

namespace {

constexpr int SensorAddress = 7;

QString ConfigText(const QString& device, quint16 port) {
    return QStringLiteral("[line]\nport = \"%1\"\nbaud = 19200\ntimeout_ms = 300\nretries = 1\n\n"
                          "[[sensor]]\nname = \"bed-7\"\naddress = %2\ninterval_ms = 2000\n\n"
                          "[modbus_tcp]\nlisten = \"127.0.0.1:%3\"\nwrites = true\nforward_any = true\n")
        .arg(device)
        .arg(SensorAddress)
        .arg(port);
}

// The value column of a get/set table's one row.
QString RowValue(const CliResult& r) {
    const QStringList lines = r.outLines();
    return lines.size() == 2 ? lines[1].split(QLatin1Char(' '), Qt::SkipEmptyParts).last() : QString();
}

} // namespace

class CliOverNetworkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commandsOver_data();
    void commandsOver();
    void setAndGetOver_data();
    void setAndGetOver();
    void comNamingTheLine_data();
    void comNamingTheLine();
    void technicianThroughTheGateway();
    void unitWithNothingAtIt();
    void badNames_data();
    void badNames();
    void hostNotThere();

private:
    QString tcpPort() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    QString rtuPort() const { return QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(relay_.port()); }
    CliResult run(const QStringList& arguments) { return RunCli(arguments, ports_.path(), 60000); }

    QTemporaryDir ports_;
    // The gateway's line: one sensor alone, so that the address query has one answer.
    SimProcess gatewaySim_;
    GatewayProcess gateway_;
    quint16 port_ = 0;
    // The relay's line: a sensor of its own.
    SimProcess relaySim_;
    RtuRelay relay_;
};

void CliOverNetworkTest::initTestCase() {
    QVERIFY(ports_.isValid());
    QVERIFY2(gatewaySim_.start({"--ports", ports_.path(), "--com", "4", "--baud", "19200", "--address", "7"}),
             qPrintable(gatewaySim_.errorText()));
    QVERIFY2(relaySim_.start({"--ports", ports_.path(), "--com", "5", "--baud", "19200", "--address", "7"}),
             qPrintable(relaySim_.errorText()));
    QVERIFY2(relay_.start(relaySim_.device), qPrintable(relay_.errorText()));
    port_ = FreePort();
    QVERIFY(gateway_.start(ConfigText(gatewaySim_.device, port_), ports_.path()));
    QVERIFY2(gateway_.waitForLog(QStringLiteral("modbus-tcp: listening"), 15000), qPrintable(gateway_.log()));
}

void CliOverNetworkTest::cleanupTestCase() {
    QVERIFY(gateway_.stop());
}

// Every reading command over both ways: the values, the parameter table, the address query.
void CliOverNetworkTest::commandsOver_data() {
    QTest::addColumn<bool>("modbusTcp");
    QTest::newRow("tcp:// to the gateway") << true;
    QTest::newRow("rtu+tcp:// through the relay") << false;
}

void CliOverNetworkTest::commandsOver() {
    QFETCH(bool, modbusTcp);
    const QStringList port{"--port", modbusTcp ? tcpPort() : rtuPort(), "--baud", "19200"};
    const CliResult read = run(QStringList{"read", "--address", "7", "--format", "csv"} + port);
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QCOMPARE(read.outLines().size(), 2);
    QCOMPARE(read.outLines()[1].section(QLatin1Char(','), 1, 2), QStringLiteral("7,ok"));

    const CliResult params = run(QStringList{"params", "--address", "7", "--format", "csv"} + port);
    QVERIFY2(params.exitCode == 0, qPrintable(params.err));
    QCOMPARE(params.outLines().size(), 26);                         // the header and rows 0 .. 24
    QVERIFY(params.outLines()[24].endsWith(QLatin1String(",-40"))); // row 23, the signed one

    const CliResult address = run(QStringList{"address"} + port);
    QVERIFY2(address.exitCode == 0, qPrintable(address.err));
    QCOMPARE(address.outLines().last().trimmed(), QStringLiteral("7"));

    const CliResult poll = run(
        QStringList{"poll", "--address", "7", "--interval", "100", "--count", "5", "--format", "csv"} + port);
    QVERIFY2(poll.exitCode == 0, qPrintable(poll.err));
    QCOMPARE(poll.outLines().size(), 6);
    for (const QString& row : poll.outLines().mid(1))
        QCOMPARE(row.section(QLatin1Char(','), 2, 2), QStringLiteral("ok"));
}

void CliOverNetworkTest::setAndGetOver_data() {
    commandsOver_data();
}

// A parameter written, read back, and written back as it was.
void CliOverNetworkTest::setAndGetOver() {
    QFETCH(bool, modbusTcp);
    const QStringList port{"--port", modbusTcp ? tcpPort() : rtuPort(), "--baud", "19200", "--address", "7"};
    const CliResult set = run(QStringList{"set", "7", "12"} + port);
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    QCOMPARE(RowValue(set), QStringLiteral("12"));
    const CliResult get = run(QStringList{"get", "7"} + port);
    QVERIFY2(get.exitCode == 0, qPrintable(get.err));
    QCOMPARE(RowValue(get), QStringLiteral("12"));
    QCOMPARE(run(QStringList{"set", "7", "0"} + port).exitCode, 0);
}

void CliOverNetworkTest::comNamingTheLine_data() {
    commandsOver_data();
}

// A COM number whose port map entry names the line (t7k5-cli link 9 tcp://...) reaches it as --port with
// the name itself does; the entry stays in the port map for the window.
void CliOverNetworkTest::comNamingTheLine() {
    QFETCH(bool, modbusTcp);
    QTemporaryDir map;
    const CliResult link = RunCli({"link", "9", modbusTcp ? tcpPort() : rtuPort()}, map.path());
    QVERIFY2(link.exitCode == 0, qPrintable(link.err));
    const CliResult read =
        RunCli({"read", "--port", "COM9", "--baud", "19200", "--address", "7", "--format", "csv"}, map.path(),
               60000);
    QVERIFY2(read.exitCode == 0, qPrintable(read.err));
    QCOMPARE(read.outLines().value(1).section(QLatin1Char(','), 1, 2), QStringLiteral("7,ok"));
}

// forward_any: a sensor the configuration does not have is found and given an address through the
// gateway. The gateway's 0x0B for the addresses with nothing at them is no sensor found.
void CliOverNetworkTest::technicianThroughTheGateway() {
    const QStringList port{"--port", tcpPort(), "--timeout", "2000"};
    const CliResult scan =
        run(QStringList{"scan", "--bauds", "19200", "--addresses", "5-9", "--format", "csv"} + port);
    QVERIFY2(scan.exitCode == 0, qPrintable(scan.err));
    const QStringList rows = scan.outLines().mid(1);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].section(QLatin1Char(','), 0, 1), QStringLiteral("19200,7"));

    const CliResult moved = run(QStringList{"set-address", "44", "--address", "7", "--format", "csv"} + port);
    QVERIFY2(moved.exitCode == 0, qPrintable(moved.err));
    QCOMPARE(moved.outLines()[1].section(QLatin1Char(','), 1, 2), QStringLiteral("44,ok"));
    QCOMPARE(run(QStringList{"address"} + port).outLines().last().trimmed(), QStringLiteral("44"));
    const CliResult back = run(QStringList{"set-address", "7", "--address", "44"} + port);
    QVERIFY2(back.exitCode == 0, qPrintable(back.err));
    QCOMPARE(run(QStringList{"read", "--address", "7"} + port).exitCode, 0);
}

// A unit with nothing at it: the gateway answers 0x0B, and the tool says the sensor did not answer.
void CliOverNetworkTest::unitWithNothingAtIt() {
    const CliResult r =
        run({"read", "--port", tcpPort(), "--address", "9", "--timeout", "2000", "--retries", "0"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("the gateway says no device answered at address 9 (exception 0B")),
             qPrintable(r.err));
}

void CliOverNetworkTest::badNames_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("rtu+tcp without its port") << "rtu+tcp://127.0.0.1";
    QTest::newRow("port 0") << "tcp://127.0.0.1:0";
    QTest::newRow("a path after the host") << "tcp://127.0.0.1:502/dev/ttyUSB0";
    QTest::newRow("no host") << "tcp://:1502";
}

// Refused as usage errors: nothing is sent, exit status 2.
void CliOverNetworkTest::badNames() {
    QFETCH(QString, port);
    const CliResult r = run({"read", "--port", port});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QLatin1String("--port")));
}

// Nothing listening: the port cannot be opened, exit status 3.
void CliOverNetworkTest::hostNotThere() {
    quint16 closed = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    for (const QString& scheme : {QStringLiteral("tcp"), QStringLiteral("rtu+tcp")}) {
        const CliResult r =
            run({"read", "--port", QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(closed)});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QLatin1String("cannot connect")), qPrintable(r.err));
    }
}

QTEST_GUILESS_MAIN(CliOverNetworkTest)
#include "tst_cli_over_network.moc"
