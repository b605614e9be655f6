// Every command of t7k5-cli as a process, with no display, against the simulated sensor over a
// pseudo-terminal; its help and version; the port map commands.
#include "CliProcess.h"
#include "CliSim.h"
#include "SimProcess.h"
#include "UnwritableFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <signal.h>

using namespace t7k5;
using namespace t7k5::test;

// A slot named with _data fills the table for the slot of the same name, which then runs once for
// each row. Sensors, port maps and files are local to the test that needs them, so no test relies
// on what another left behind.
class CliCommandsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every command's help names its options, and the overview every command.
    void helpForEveryCommand_data() {
        // The options column has two uses: for one command it holds the options its help must
        // name, and for the overview, marked by an empty command, the names of the commands.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        // The comma in "-p," ties the match to the way the help lists a short option before its
        // long form; a bare "-p" could turn up inside other words.
        const QStringList line{"-p,",       "--port", "-b,",     "--baud",  "--timeout",
                               "--retries", "--gap",  "--trace", "--format"};
        const QStringList sensor = line + QStringList{"-a,", "--address"};
        const QList<std::pair<QString, QStringList>> commands{
            {"read", sensor},
            {"poll", sensor + QStringList{"--interval", "--count", "--csv"}},
            {"params", sensor},
            {"get", sensor + QStringList{"--all-rows"}},
            {"set", sensor + QStringList{"--all-rows", "--round"}},
            {"address", line},
            {"set-address", sensor + QStringList{"--force"}},
            {"scan", QStringList{"--port", "--timeout", "--retries", "--gap", "--trace", "--format",
                                 "--bauds", "--baud", "--addresses", "--stop-at-first"}},
            {"ports", QStringList{"--format"}},
            {"link", QStringList{}},
            {"unlink", QStringList{}},
        };
        // The overview is checked against names gathered from the same table, so a command added
        // above is covered three ways: NAME --help, help NAME and the overview. Eleven commands
        // give 22 rows, and the two overview rows make 24.
        QStringList names;
        for (const auto& [name, options] : commands) {
            QTest::newRow(qPrintable(name + " --help")) << QStringList{name, "--help"} << name << options;
            QTest::newRow(qPrintable("help " + name)) << QStringList{"help", name} << name << options;
            names << name;
        }
        QTest::newRow("--help") << QStringList{"--help"} << QString() << names;
        QTest::newRow("help") << QStringList{"help"} << QString() << names;
    }
    void helpForEveryCommand() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        // No port map is given and no sensor runs: help has to work without either.
        const CliResult r = RunCli(arguments, {});
        QCOMPARE(r.exitCode, 0);
        // Help that was asked for is a result, so it belongs on standard output with nothing on
        // standard error.
        QVERIFY(r.err.isEmpty());
        if (command.isEmpty()) {
            QVERIFY(r.out.startsWith(QStringLiteral("Usage: t7k5-cli COMMAND")));
            // The two spaces before and the one after keep a name from being found inside another:
            // "  address " does not match in "  set-address ", so each command needs an entry of
            // its own.
            for (const QString& name : options)
                QVERIFY2(r.out.contains(QStringLiteral("  %1 ").arg(name)), qPrintable(name));
            QVERIFY(r.out.contains(QStringLiteral("comm.set")));
            QVERIFY(r.out.contains(QStringLiteral("4 the output could not")));
            return;
        }
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: t7k5-cli %1").arg(command)), qPrintable(r.out));
        for (const QString& option : options)
            QVERIFY2(r.out.contains(option), qPrintable(option + QLatin1Char('\n') + r.out));
    }

    // The help texts print the limits the checks use.
    void helpPrintsTheLimits_data() {
        // The limits stand here as literal text, not taken from the tool's constants, so a limit
        // changed in the tool has to be changed here on purpose.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("limits");
        QTest::newRow("read") << "read"
                              << QStringList{"COM1 .. COM16", "1 .. 247",      "10 .. 60000 ms",
                                             "0 .. 10 times", "0 .. 10000 ms", "4800, 9600, 14400 or 19200"};
        QTest::newRow("poll") << "poll" << QStringList{"50 .. 60000 ms"};
        // Without --all-rows only rows 7 to 24 can be asked for; rows 0 to 6 form the group the
        // help has to name beside the wider range.
        QTest::newRow("get") << "get" << QStringList{"7 .. 24",
                                                     "0 .. 24 with --all-rows",
                                                     "0 .. 6 (二氧化碳参数)",
                                                     "温湿度参数",
                                                     "光照度参数",
                                                     "土壤水分参数",
                                                     "土壤温度"};
        // Row 23 is the signed one, hence its own range; the same 16 bits in other rows count from
        // 0 to 65535.
        QTest::newRow("set") << "set" << QStringList{"-32768 .. 32767 on row 23", "0 .. 65535"};
        QTest::newRow("link") << "link" << QStringList{"N 1 .. 16"};
    }
    void helpPrintsTheLimits() {
        QFETCH(QString, command);
        QFETCH(QStringList, limits);
        const CliResult r = RunCli({command, "--help"}, {});
        for (const QString& limit : limits)
            QVERIFY2(r.out.contains(limit), qPrintable(limit + QLatin1Char('\n') + r.out));
    }

    void version() {
        const CliResult r = RunCli({"--version"}, {});
        QCOMPARE(r.exitCode, 0);
        // T7K5_VERSION comes in as a string literal at build time and joins the text around it.
        // The comparison covers the whole output, so any extra line fails.
        QCOMPARE(r.out, QStringLiteral("t7k5-cli " T7K5_VERSION "\n"));
    }

    void readInEachFormat() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult csv = sim.run({"read", "--format", "csv"});
        QCOMPARE(csv.exitCode, 0);
        // outLines drops empty pieces, so the newline at the end does not count: one header and
        // one row make 2.
        QCOMPARE(csv.outLines().size(), 2);
        QCOMPARE(csv.outLines()[0], MeasurementHeader);
        const QRegularExpressionMatch row = OkRow.match(csv.outLines()[1]);
        QVERIFY2(row.hasMatch(), qPrintable(csv.out));
        // Neither the sensor nor the tool was told an address here, so this also checks that both
        // start from the same default, 100.
        QCOMPARE(row.captured(1), QStringLiteral("100"));

        const CliResult json = sim.run({"read", "--format", "json"});
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(json.outLines().size(), 1);
        // The keys are taken from the CSV header, which holds the two formats to the same field
        // names.
        for (const QString& key : MeasurementHeader.split(QLatin1Char(',')))
            QVERIFY2(json.out.contains(QStringLiteral("\"%1\":").arg(key)), qPrintable(json.out));
        // The value has to be a bare number with two decimals, followed by another field: quotes
        // around it would break the match.
        QVERIFY2(
            json.out.contains(QRegularExpression(QStringLiteral("\"air_temperature_c\":\\d+\\.\\d\\d,"))),
            qPrintable(json.out));

        const CliResult table = sim.run({"read"});
        QCOMPARE(table.exitCode, 0);
        QCOMPARE(table.outLines().size(), 2);
        QVERIFY(table.outLines()[0].startsWith(QStringLiteral("time ")));
        QVERIFY(table.outLines()[1].contains(QStringLiteral(" ok ")));
    }

    // Each fault of the sensor: the row's status, the exit status and the reason on standard error.
    void faults_data() {
        // simOptions go to the simulated sensor, options to the tool; status is the third column
        // of the CSV row.
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // A rate of 1 spoils every reply, so the retries fail as well and the outcome does not
        // hang on chance.
        QTest::newRow("corrupt") << QStringList{"--corrupt-rate", "1"} << QStringList{} << "crc" << 1
                                 << "CRC error";
        // No --retries is given, so "tried 3 times" also pins the default: the first request and
        // two retries.
        QTest::newRow("drop") << QStringList{"--drop-rate", "1"} << QStringList{"--timeout", "100"}
                              << "timeout" << 1
                              << "time-out: no reply from address 100 within 100 ms (tried 3 times)";
        QTest::newRow("exception") << QStringList{"--exception-rate", "1"} << QStringList{} << "exception-4"
                                   << 1 << "exception 04 \"server device failure\"";
        QTest::newRow("foreign") << QStringList{"--foreign-rate", "1"} << QStringList{} << "address" << 1
                                 << "other address";
        QTest::newRow("late, within the time-out")
            << QStringList{"--late-ms", "100"} << QStringList{"--timeout", "1000"} << "ok" << 0 << "";
        // The reply comes 300 ms after the request and the wait ends at 100 ms. With no retries
        // there is no later try into which the late reply could fall.
        QTest::newRow("late, past it")
            << QStringList{"--late-ms", "300"} << QStringList{"--timeout", "100", "--retries", "0"}
            << "timeout" << 1 << "within 100 ms";
        QTest::newRow("split") << QStringList{"--split", "5:10"} << QStringList{} << "ok" << 0 << "";
    }
    void faults() {
        QFETCH(QStringList, simOptions);
        QFETCH(QStringList, options);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        Sim sim;
        QVERIFY(sim.start(simOptions));
        const CliResult r = sim.run(QStringList{"read", "--format", "csv"} + options);
        QCOMPARE(r.exitCode, exitCode);
        // A failed read still prints its row, so the list has exactly one status in every case,
        // good or bad.
        QCOMPARE(Statuses(r), QStringList{status});
        // An empty reason is contained in any text, so the "ok" rows check nothing here.
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    }

    // Retries after a time-out or a refused reply, and only as many as asked for; the trace shows each,
    // every reply on one rx line (the simulated sensor sends it at the line's pace, in several reads).
    void retriesAndTrace_data() {
        // requests is retries + 1 where every try fails, and 1 where the first reply is good.
        // replies counts the rx lines expected: none for a silent sensor, one for each request
        // when a damaged reply comes back.
        QTest::addColumn<QStringList>("simOptions");
        QTest::addColumn<QString>("retries");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("replies");
        QTest::newRow("time-outs, 2 retries")
            << QStringList{"--drop-rate", "1"} << "2" << 3 << " -- : timeout" << 0;
        QTest::newRow("time-outs, no retry")
            << QStringList{"--drop-rate", "1"} << "0" << 1 << " -- : timeout" << 0;
        QTest::newRow("CRC errors, 1 retry")
            << QStringList{"--corrupt-rate", "1"} << "1" << 2 << " : crc (CRC error)" << 2;
        // Five retries are allowed and none is used: a good reply has to end the exchange.
        QTest::newRow("right at once") << QStringList{} << "5" << 1 << " : ok " << 1;
        QTest::newRow("right, in three bursts")
            << QStringList{"--split", "3:40"} << "0" << 1 << " : ok " << 1;
    }
    void retriesAndTrace() {
        QFETCH(QStringList, simOptions);
        QFETCH(QString, retries);
        QFETCH(int, requests);
        QFETCH(QString, verdict);
        QFETCH(int, replies);
        Sim sim;
        QVERIFY(sim.start(simOptions));
        const CliResult r = sim.run({"read", "--trace", "--timeout", "400", "--retries", retries});
        // The request is address 100 (64 hex), function 03, first register 0, count 5, then the
        // CRC. The twelve characters after the T are a time with milliseconds, such as
        // 10:15:30.250. With MultilineOption ^ and $ hold for each line, so count gives the number
        // of such lines.
        const QRegularExpression tx(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]{12}[+-]\\d\\d:\\d\\d tx 64 03 00 00 00 05 8C 3C$"),
            QRegularExpression::MultilineOption);
        QCOMPARE(int(r.err.count(tx)), requests);
        // Each request has to get exactly one verdict, whether a reply came or not.
        QCOMPARE(int(r.err.count(verdict)), requests);
        // A whole reply is 15 bytes: address, function, byte count, five registers of two bytes
        // and a CRC of two. The pattern asks for one byte and 14 more, then the verdict.
        const QRegularExpression reply(QStringLiteral("^\\S+ rx [0-9A-F]{2}( [0-9A-F]{2}){14} : \\S"),
                                       QRegularExpression::MultilineOption);
        // This counts rx lines of any length, the next line only whole ones. Both must agree, so a
        // reply traced in pieces, one line for each read, would fail.
        QCOMPARE(int(r.err.count(QStringLiteral(" rx "))), replies);
        QCOMPARE(int(r.err.count(reply)), replies);
    }

    // One sensor serves the whole test and keeps what is written to it, so each set changes what
    // the later steps read; their order matters.
    void parametersSetThenGet() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult params = sim.run({"params", "--format", "csv"});
        QCOMPARE(params.exitCode, 0);
        const QStringList rows = params.outLines();
        // A header and 25 parameter rows, 0 to 24. Row n therefore stands at index n + 1, and its
        // register is n + 6: rows[8] is row 7 at register 13.
        QCOMPARE(rows.size(), 26);
        QCOMPARE(rows[0], QStringLiteral("row,register,group,caption,key,value"));
        QCOMPARE(rows[1], QStringLiteral("0,6,二氧化碳参数,电压值,co2_voltage,0"));
        QCOMPARE(rows[8], QStringLiteral("7,13,温湿度参数,温度偏移,air_temperature_offset,0"));
        QCOMPARE(rows[10], QStringLiteral("9,15,光照度参数,光照量程缩放,illuminance_range_scaling,10"));
        QCOMPARE(rows[12], QStringLiteral("11,17,土壤水分参数,电压值,soil_moisture_voltage,2500"));
        QCOMPARE(rows[24], QStringLiteral("23,29,土壤温度,量程下限,soil_temperature_range_low,-40"));

        // Row 7 is read back as an unsigned number: -10 is sent as 65536 - 10 = 65526, which is
        // FFF6. The tool has to mention the difference and still count the write as done.
        const CliResult set = sim.run({"set", "7", "-10", "--format", "csv"});
        QCOMPARE(set.exitCode, 0);
        QCOMPARE(set.outLines().value(1),
                 QStringLiteral("7,13,温湿度参数,温度偏移,air_temperature_offset,65526"));
        QVERIFY2(set.err.contains(QStringLiteral("-10 is written as FFF6; row 7 reads back as 65526")),
                 qPrintable(set.err));
        const CliResult get = sim.run({"get", "7", "--format", "json"});
        QCOMPARE(get.exitCode, 0);
        // The comparison takes in the whole output, so the order of the keys, the missing spaces
        // and the final newline are fixed too.
        QCOMPARE(get.out, QStringLiteral(
                              "{\"row\":7,\"register\":13,\"group\":\"温湿度参数\",\"caption\":\"温度偏移\","
                              "\"key\":\"air_temperature_offset\",\"value\":65526}\n"));

        // The signed row reads back what was written, compared as the register's 16 bits.
        const CliResult signedRow = sim.run({"set", "23", "-39.5", "--round", "--format", "csv"});
        QCOMPARE(signedRow.exitCode, 0);
        QCOMPARE(signedRow.outLines().value(1),
                 QStringLiteral("23,29,土壤温度,量程下限,soil_temperature_range_low,-40"));
        QVERIFY2(signedRow.err.contains(QStringLiteral("-39.5 is rounded: -40 is sent")),
                 qPrintable(signedRow.err));
        const CliResult lowest = sim.run({"set", "23", "-32768", "--format", "csv"});
        QCOMPARE(lowest.exitCode, 0);
        // As the window decodes the row, its 8000 shows as 32768: said before it is sent, and no failure.
        QCOMPARE(lowest.outLines().value(1).section(QLatin1Char(','), -1), QStringLiteral("32768"));
        QVERIFY2(lowest.err.contains(QStringLiteral("-32768 is written as 8000; row 23 reads back as 32768")),
                 qPrintable(lowest.err));
        // -1 on the signed row comes back as -1, so there is no difference to mention and the
        // notice must stay away.
        const CliResult minus = sim.run({"set", "23", "-1", "--format", "csv"});
        QCOMPARE(minus.exitCode, 0);
        QCOMPARE(minus.outLines().value(1).section(QLatin1Char(','), -1), QStringLiteral("-1"));
        QVERIFY(!minus.err.contains(QStringLiteral("reads back as")));
        // 2.5 becomes 2 here and -39.5 became -40 above: a half goes to the even neighbour, not
        // always up or away from zero.
        QCOMPARE(sim.run({"set", "8", "2.5", "--round", "--format", "csv"}).outLines().value(1),
                 QStringLiteral("8,14,温湿度参数,湿度偏移,air_humidity_offset,2"));
        // Row 0 lies below the usual range 7 to 24 and can be read only with --all-rows.
        QCOMPARE(sim.run({"get", "0", "--all-rows", "--format", "csv"}).outLines().value(1),
                 QStringLiteral("0,6,二氧化碳参数,电压值,co2_voltage,0"));
    }

    void writeRefused() {
        Sim sim;
        // Every reply is an exception, so the sensor refuses the write itself; with --retries 0
        // one refusal settles it.
        QVERIFY(sim.start({"--exception-rate", "1"}));
        const CliResult r = sim.run({"set", "7", "1", "--retries", "0"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("row 7 not written")), qPrintable(r.err));
        // A failed write leaves standard output empty, so a script reading it cannot take an old
        // value for the new one.
        QVERIFY(r.out.isEmpty());
    }

    // Each step rests on the one before: the address is found, then changed from 37 to 5, and the
    // reads after that show where the sensor now answers.
    void addressThenSetAddressThenRead() {
        Sim sim;
        QVERIFY(sim.start({"--address", "37"}));
        const CliResult address = sim.run({"address", "--format", "csv"});
        QCOMPARE(address.exitCode, 0);
        QCOMPARE(address.out, QStringLiteral("address\n37\n"));

        // The argument after the command is the new address, --address the present one. The row
        // printed afterwards has to be a good measurement that carries 5, which shows the sensor
        // was read again at its new address.
        const CliResult changed = sim.run({"set-address", "5", "--address", "37", "--format", "csv"});
        QCOMPARE(changed.exitCode, 0);
        QVERIFY2(OkRow.match(changed.outLines().value(1)).captured(1) == QStringLiteral("5"),
                 qPrintable(changed.out));

        const CliResult atNew = sim.run({"read", "--address", "5", "--format", "csv"});
        QCOMPARE(atNew.exitCode, 0);
        // Silence is the expected answer at the old address, so a short time-out and no retries
        // keep the wait brief.
        const CliResult atOld = sim.run({"read", "--address", "37", "--timeout", "100", "--retries", "0"});
        QCOMPARE(atOld.exitCode, 1);
        QCOMPARE(sim.run({"address", "--format", "csv"}).out, QStringLiteral("address\n5\n"));
    }

    void setAddressToAnAddressNobodyAnswers() {
        Sim sim;
        QVERIFY(sim.start());
        // The sensor listens at its default address, so neither 99 nor 5 answers. The failure has
        // to be reported for the new address, where the tool looks for the sensor after the
        // change.
        const CliResult r =
            sim.run({"set-address", "5", "--address", "99", "--timeout", "100", "--retries", "0"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("does not answer at 5")), qPrintable(r.err));
    }

    // The sensor at a rate and an address nobody told the scan.
    void scanFindsTheSensor_data() {
        QTest::addColumn<QString>("bauds");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("found");
        // The sensor's address 42 lies outside the swept range 1-6, so the row cannot come from
        // the sweep; "query" in its third field records that.
        QTest::newRow("every rate") << QString() << 0 << "14400,42,query,ok,";
        QTest::newRow("not at its rate") << "4800,9600,19200" << 1 << "";
    }
    void scanFindsTheSensor() {
        QFETCH(QString, bauds);
        QFETCH(int, exitCode);
        QFETCH(QString, found);
        QTemporaryDir dir;
        // SimProcess is used directly, because Sim fixes both the sensor and the tool at 19200
        // baud, and here the rate is what has to be found.
        SimProcess sim;
        QVERIFY(sim.start(
            {"--ports", dir.path(), "--com", "4", "--baud", "14400", "--address", "42", "--strict-baud"}));
        QStringList arguments{"scan", "--port", "COM4", "--addresses", "1-6", "--format", "csv"};
        // With no list the option is left out altogether, so the tool falls back on its own set of
        // rates.
        if (!bauds.isEmpty())
            arguments << "--bauds" << bauds;
        // Silent addresses each cost a time-out at every rate, hence a limit of 60 s in place of
        // the usual 20.
        const CliResult r = RunCli(arguments, dir.path(), 60000);
        QCOMPARE(r.exitCode, exitCode);
        // Nothing found means no output at all, not even the CSV header; the message lists the
        // rates that were tried.
        if (found.isEmpty()) {
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.contains(QStringLiteral("no sensor answered at 4800, 9600, 19200 baud")),
                     qPrintable(r.err));
            return;
        }
        // A header and one row: the sensor must be reported once only. The count expected below
        // comes from six addresses at four rates, 6 * 4 = 24.
        QCOMPARE(r.outLines().size(), 2);
        QVERIFY2(r.outLines()[1].startsWith(found), qPrintable(r.out));
        // Not on a terminal: no progress line, but the count at the end.
        QCOMPARE(r.err,
                 QStringLiteral(
                     "t7k5-cli: scan done: 1 found, 24 addresses swept at 4800, 9600, 14400, 19200 baud\n"));
    }

    void pollCountAndSeveralAddresses() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = sim.run({"poll", "--interval", "100", "--count", "3", "--address", "100,101",
                                     "--timeout", "100", "--retries", "0", "--format", "csv"});
        // Time-outs are part of a poll's data, so they do not turn its exit status into a failure.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.outLines().value(0), MeasurementHeader);
        // Three rounds over two addresses give six rows, in the order the addresses were listed:
        // only 100 answers, so the statuses alternate.
        QCOMPARE(Statuses(r), (QStringList{"ok", "timeout", "ok", "timeout", "ok", "timeout"}));
        const QStringList lines = r.outLines();
        QCOMPARE(lines[2].section(QLatin1Char(','), 1, 1), QStringLiteral("101"));
        // Six commas follow the status: the five measurements and the response time are left
        // empty, so the row keeps its nine columns.
        QVERIFY2(lines[2].endsWith(QStringLiteral(",timeout,,,,,,")), qPrintable(lines[2]));
        QVERIFY2(r.err.contains(
                     QStringLiteral("polls 6, ok 3, timeout 3, refused 0, port 0, retries 0; response min ")),
                 qPrintable(r.err));
    }

    void pollCsvContinuesTheSameHeader() {
        Sim sim;
        QVERIFY(sim.start());
        const QString csv = sim.dir.filePath("day.csv");
        QCOMPARE(sim.run({"poll", "--interval", "50", "--count", "2", "--csv", csv}).exitCode, 0);
        // The second run finds the file with its header already there and has to add its rows
        // below without writing another.
        QCOMPARE(sim.run({"poll", "--interval", "50", "--count", "3", "--csv", csv}).exitCode, 0);
        // Lines keeps empty pieces, unlike outLines, so the final newline adds one: 1 header, 2 +
        // 3 rows and an empty end make 7.
        const QStringList lines = Lines(csv);
        QCOMPARE(lines.size(), 7); // header, five rows, and the end of the last line
        QCOMPARE(lines[0], MeasurementHeader);
        for (int i = 1; i <= 5; ++i)
            QVERIFY2(OkRow.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        QCOMPARE(lines[6], QString());
    }

    void pollRefusesAnotherHeader() {
        Sim sim;
        QVERIFY(sim.start());
        const QString csv = sim.dir.filePath("other.csv");
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("when,value\n1,2\n");
        // Closed before the run so that the tool finds the two lines on disk.
        f.close();
        // --trace is on so that the missing " tx " below shows the file was refused before
        // anything was sent to the sensor.
        const CliResult r = sim.run({"poll", "--interval", "50", "--count", "2", "--csv", csv, "--trace"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("has another header")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral(" tx ")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // The foreign file has to come through unchanged, with no row added and no header
        // replaced.
        QCOMPARE(Lines(csv), (QStringList{"when,value", "1,2", ""}));
    }

    // A row's time is when the reply's last byte came, its response time from the request handed to the
    // line to that byte: a sensor that answers 300 ms late shows both, and the trace's lines agree.
    void rowTimeIsTheReplysEnd() {
        Sim sim;
        QVERIFY(sim.start({"--late-ms", "300"}));
        const CliResult r = sim.run({"read", "--trace", "--format", "csv", "--timeout", "2000"});
        QCOMPARE(r.exitCode, 0);
        QDateTime sent, received;
        // A trace line starts with its time and then tx or rx, parted by spaces; other lines on
        // standard error fall through. If there were several, the last of each kind would be kept.
        for (const QString& line : r.err.split(QLatin1Char('\n'))) {
            const QDateTime at =
                QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
            if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String("tx"))
                sent = at;
            else if (line.section(QLatin1Char(' '), 1, 1) == QLatin1String("rx"))
                received = at;
        }
        QVERIFY2(sent.isValid() && received.isValid(), qPrintable(r.err));
        QCOMPARE(r.outLines().size(), 2);
        const QStringList row = r.outLines()[1].split(QLatin1Char(','));
        const QDateTime rowTime = QDateTime::fromString(row.first(), Qt::ISODateWithMs);
        QVERIFY2(rowTime.isValid(), qPrintable(row.first()));
        // msecsTo is negative when its argument is earlier, so the row may stand from 0 to 49 ms
        // after the rx line: rx at .320 and the row at .325 give -5, which passes.
        QVERIFY2(rowTime >= received && rowTime.msecsTo(received) > -50, qPrintable(r.outLines()[1] + r.err));
        // Checks the row's time against the request, and the next line the response time column on
        // its own: a row stamped when the request was sent would fail here.
        QVERIFY2(sent.msecsTo(rowTime) >= 300, qPrintable(r.outLines()[1] + r.err));
        QVERIFY2(row.last().toDouble() >= 300.0, qPrintable(r.outLines()[1]));
    }

    // A reply that has not come whole by the end of the time-out gives no response time, however many of
    // its bytes came; the row's time is the time-out's end.
    void noResponseTimeWithoutAWholeReply() {
        Sim sim;
        // The pause of 600 ms outlasts the time-out of 200 ms, so part of the reply is there when
        // the wait ends and the rest is not.
        QVERIFY(sim.start({"--split", "2:600"}));
        const CliResult r =
            sim.run({"read", "--trace", "--format", "csv", "--timeout", "200", "--retries", "0"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral(" rx ")), qPrintable(r.err)); // the first burst came
        QCOMPARE(r.outLines().size(), 2);
        const QStringList row = r.outLines()[1].split(QLatin1Char(','));
        QCOMPARE(row[2], QStringLiteral("timeout"));
        // The last column is response_ms. Empty is the required answer: a figure here would pass
        // the arrival of a fragment off as a response.
        QCOMPARE(row.last(), QString());
    }

    // SIGINT, SIGTERM and SIGHUP (the terminal closed) end a poll cleanly with its summary; SIGKILL leaves
    // whole rows only.
    void pollEnds_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        // SIGKILL cannot be caught, so no code of the tool runs at the end; the file is whole only
        // if each row was already written out complete.
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void pollEnds() {
        QFETCH(int, signalNumber);
        Sim sim;
        QVERIFY(sim.start());
        const QString csv = sim.dir.filePath("log.csv");
        QProcess cli;
        // Without --count the poll would run on for ever, and the test needs the running process
        // to signal it, so RunCli does not fit. The port and rate that Sim::run would add are
        // given by hand.
        StartCli(cli, {"poll", "--interval", "50", "--csv", csv, "--port", "COM4", "--baud", "19200"},
                 sim.dir.path());
        QVERIFY(cli.waitForStarted());
        // Six pieces mean the header, at least four whole rows and whatever follows the last
        // newline. Until the file exists Lines returns an empty list, so the loop just tries
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(Lines(csv).size() >= 6, 10000);
        ::kill(static_cast<pid_t>(cli.processId()), signalNumber);
        // The wait handles events, which is how QProcess learns that the child has ended.
        QTRY_VERIFY_WITH_TIMEOUT(cli.state() == QProcess::NotRunning, 5000);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        if (signalNumber == SIGKILL) {
            QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
        } else {
            // The tool has to catch the signal and leave by itself with 0; a death by the signal's
            // default action would show as CrashExit.
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            QCOMPARE(cli.exitCode(), 0);
            QVERIFY2(err.contains(QRegularExpression(QStringLiteral("polls \\d+, ok \\d+, timeout 0"))),
                     qPrintable(err));
        }
        const QStringList lines = Lines(csv);
        QCOMPARE(lines.last(), QString()); // the file ends with a whole line
        QCOMPARE(lines[0], MeasurementHeader);
        // mid leaves out the header at the front and the empty piece at the end: of 6 entries it
        // takes 4, indexes 1 to 4.
        for (const QString& line : lines.mid(1, lines.size() - 2))
            QVERIFY2(OkRow.match(line).hasMatch(), qPrintable(line));
    }

    // The device goes away and comes back under another terminal: the poll goes on and reopens it.
    void pollAcrossAVanishingPort() {
        Sim sim;
        QVERIFY(sim.start({"--vanish-after", "3:800"}));
        // At 100 ms apart the 25 rounds stretch over some 2.4 s, so that polls fall before, during
        // and after the gap.
        const CliResult r = sim.run({"poll", "--interval", "100", "--count", "25", "--timeout", "200",
                                     "--retries", "0", "--format", "csv"},
                                    60000);
        QCOMPARE(r.exitCode, 0);
        const QStringList statuses = Statuses(r);
        // Every round still gives a row, also while the device is away; none may be skipped.
        QCOMPARE(statuses.size(), 25);
        // indexOf gives -1 when no poll met the missing port, and the check for at least 3 then
        // fails too, so the test cannot pass without the device having gone.
        const qsizetype firstPort = statuses.indexOf(QStringLiteral("port"));
        QVERIFY2(firstPort >= 3, qPrintable(statuses.join(' ')));
        // The search starts at the first "port" row, so an "ok" from before the gap does not count
        // as recovery.
        QVERIFY2(statuses.indexOf(QStringLiteral("ok"), firstPort) > firstPort,
                 qPrintable(statuses.join(' ')));
        QVERIFY2(r.err.contains(QStringLiteral("COM4 is gone")) &&
                     r.err.contains(QStringLiteral("COM4 is back")),
                 qPrintable(r.err));
    }

    void portHeldByAnotherProgram() {
        Sim sim;
        QVERIFY(sim.start());
        // QSerialPort opens a port for exclusive use. It is opened under the device's own name
        // while the tool comes through the COM4 link, so the two have to be recognised as the same
        // port.
        QSerialPort holder;
        holder.setPortName(sim.process.device);
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const CliResult r = sim.run({"read"});
        // A port in use gives 3, the same status as a device that is absent, and no row is printed
        // because no request was made.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(QStringLiteral("another program holds the port")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    void portsThatCannotBeOpened_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The two statuses differ: 3 stands for a device that is not there, 2 for a path that is
        // there but is no serial device.
        QTest::newRow("no such device")
            << QStringList{"--port", "/dev/t7k5-no-such-tty"} << 3 << "no such device";
        QTest::newRow("COM9 linked to nothing") << QStringList{"--port", "COM9"} << 3 << "no such device";
        // PLAINFILE stands for a path in the temporary folder, which does not exist yet when this
        // table is filled; the test puts the real path into both the arguments and the message.
        QTest::newRow("a plain file") << QStringList{"--port", "PLAINFILE"} << 2 << "is not a serial device";
        QTest::newRow("COM8 linked to a plain file")
            << QStringList{"--port", "COM8"} << 2 << "COM8 leads to PLAINFILE, which is not a serial device";
    }
    void portsThatCannotBeOpened() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString plain = dir.filePath("plain");
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("untouched");
        f.close();
        // Nothing is ever created under "missing", so com9 is a link that leads nowhere, while
        // com8 leads to a file that exists.
        QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("com9")));
        QVERIFY(QFile::link(plain, dir.filePath("com8")));
        arguments.replaceInStrings(QStringLiteral("PLAINFILE"), plain);
        const CliResult r = RunCli(QStringList{"read"} + arguments, dir.path());
        QCOMPARE(r.exitCode, exitCode);
        // replace changes the string it is called on, so it works on a copy of message.
        QVERIFY2(r.err.contains(QString(message).replace(QStringLiteral("PLAINFILE"), plain)),
                 qPrintable(r.err));
        // Opening the file as if it were a port must not have written to it or cut it short.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("untouched"));
    }

    // Without --port and --baud: comm.set beside the program, as the window reads it.
    void portAndRateFromTheSettingsFile_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("4,19200") << QByteArray("4,19200\r\n") << 0;
        QTest::newRow("4,0: 9600") << QByteArray("4,0\r\n") << 0;
        QTest::newRow("no port") << QByteArray("0,9600\r\n") << 2;
        // A null QByteArray stands for no file at all, which the test tells from an empty one with
        // isNull.
        QTest::newRow("no file") << QByteArray() << 2;
    }
    void portAndRateFromTheSettingsFile() {
        QFETCH(QByteArray, settings);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        // The tool looks for comm.set and ports beside its own file, so it runs from a copy in the
        // temporary folder. Running the built program in place would read whatever lies in the
        // build folder.
        const QString program = dir.filePath("t7k5-cli");
        QVERIFY(QFile::copy(T7K5_CLI_PATH, program));
        if (!settings.isNull()) {
            // The block ends the life of f here, which closes and flushes the file before the tool
            // reads it.
            QFile f(dir.filePath("comm.set"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        const QString ports = dir.filePath("ports");
        QVERIFY(QDir().mkpath(ports));
        SimProcess sim;
        QVERIFY(sim.start({"--ports", ports, "--com", "4", "--baud", "19200", "--strict-baud"}));
        // --strict-baud answers 19200 only: a read at 9600 times out.
        const CliResult r =
            RunCli({"read", "--format", "csv", "--timeout", "200", "--retries", "0"}, {}, 20000, program);
        // Port 0 and a missing file come to the same: no port is known, which is a usage error,
        // and no row can be expected.
        if (exitCode == 2) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(QStringLiteral("no port given")), qPrintable(r.err));
            return;
        }
        // A rate of 0 has to fall back to 9600, which the sensor set to 19200 does not answer. The
        // time-out is thus the sign that the rate came from the file.
        const bool at19200 = settings.startsWith("4,19200");
        QCOMPARE(r.exitCode, at19200 ? 0 : 1);
        QCOMPARE(Statuses(r), QStringList{at19200 ? "ok" : "timeout"});
    }

    // Where comm.set and the port map are: beside a program whose folder can be written, else in the
    // user's folder; "ports" names the folder, and "read" takes its port and rate from there.
    void settingsFolderInUse_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable") << false;
        QTest::newRow("installed") << true;
    }
    void settingsFolderInUse() {
        QFETCH(bool, installed);
        QTemporaryDir dir;
        const QString bin = dir.filePath("bin");
        const QString configHome = dir.filePath("config");
        // This is the folder the tool is expected to choose, and the only one given a comm.set and
        // a ports folder. A wrong choice therefore finds no port and cannot pass by luck.
        const QString folder = installed ? configHome + "/t7k5" : bin;
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(folder + "/ports"));
        const QString program = bin + "/t7k5-cli";
        QVERIFY(QFile::copy(T7K5_CLI_PATH, program));
        QFile settings(folder + "/comm.set");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("4,19200\r\n");
        settings.close();
        SimProcess sim;
        QVERIFY(sim.start({"--ports", folder + "/ports", "--com", "4", "--baud", "19200", "--strict-baud"}));
        const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        // The child's environment is built from this process's own, so the tool sees the test's
        // folder as the user's configuration folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        // The lock comes after the program was copied into bin, which needs a writable folder. The
        // portable row releases it again, so the two rows differ in that one condition.
        UnwritableFolder locked(bin);
        if (!installed)
            locked.release();
        else if (!locked.ok())
            QSKIP("this machine cannot make a folder that this user cannot write in");
        // The ports command has to name both folders in its first two lines; the read then shows
        // that they are really used, since neither port nor rate is on its command line.
        const CliResult ports = RunCli({"ports"}, {}, 20000, program);
        const CliResult read =
            RunCli({"read", "--format", "csv", "--timeout", "500", "--retries", "1"}, {}, 20000, program);
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
        QCOMPARE(ports.exitCode, 0);
        QCOMPARE(ports.outLines().value(0), "settings folder: " + folder);
        QCOMPARE(ports.outLines().value(1), "port map: " + folder + "/ports");
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(Statuses(read), QStringList{"ok"});
    }

    void linkPortsUnlink() {
        QTemporaryDir dir;
        // The folder is not made here: the first link has to create it.
        const QString map = dir.filePath("ports");
        SimProcess sim;
        // The sensor's own link goes into another folder, so the map under test starts without any
        // entry.
        QVERIFY(sim.start({"--ports", dir.filePath("elsewhere"), "--com", "1"}));
        const CliResult link = RunCli({"link", "6", sim.device}, map);
        QCOMPARE(link.exitCode, 0);
        QCOMPARE(QFileInfo(map + "/com6").symLinkTarget(), sim.device);

        const CliResult ports = RunCli({"ports", "--format", "csv"}, map);
        QCOMPARE(ports.exitCode, 0);
        QCOMPARE(ports.outLines().value(0),
                 QStringLiteral("port,device,linked,present,description,maker,serial_number,usb_id"));
        // The device is linked and present; the four empty fields at the end are the description,
        // maker, serial number and USB id, which a pseudo-terminal does not have.
        QVERIFY2(ports.outLines().contains(QStringLiteral("COM6,%1,true,true,,,,").arg(sim.device)),
                 qPrintable(ports.out));
        // COM1 has no link in this map, so it is shown with its usual device and linked false. The
        // sensor's com1 in the other folder must not leak in.
        QVERIFY2(ports.outLines().value(1).startsWith(QStringLiteral("COM1,/dev/ttyS0,false,")),
                 qPrintable(ports.out));
        // All 16 names are listed, linked or not. The filter passes over lines that do not begin
        // with a COM name.
        QCOMPARE(ports.outLines().filter(QRegularExpression(QStringLiteral("^COM\\d+,"))).size(), 16);
        QCOMPARE(RunCli({"read", "--port", "COM6", "--format", "csv"}, map).exitCode, 0);

        // Linking again replaces the link; unlinking removes it.
        QCOMPARE(RunCli({"link", "6", "/dev/null"}, map).exitCode, 0);
        QCOMPARE(QFileInfo(map + "/com6").symLinkTarget(), QStringLiteral("/dev/null"));
        const CliResult unlink = RunCli({"unlink", "6"}, map);
        QCOMPARE(unlink.exitCode, 0);
        // isSymLink looks at the entry itself; a check by exists would follow the link and miss
        // one left behind that leads nowhere.
        QVERIFY(!QFileInfo(map + "/com6").isSymLink());
        QCOMPARE(RunCli({"unlink", "6"}, map).out, QStringLiteral("COM6 has no link\n"));
    }

    // A port map entry that names a network line: the link holds the name as its target text, ports
    // lists it with its kind, a device link beside it stays as it is, and unlink says where it led.
    void linkANetworkLine_data() {
        // given is what the user types, kept the form that is stored: the scheme in small letters
        // and the port always written out, with 502, the standard Modbus TCP port, filled in where
        // it was left out.
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("kind");
        QTest::newRow("Modbus TCP") << "tcp://127.0.0.1:1502"
                                    << "tcp://127.0.0.1:1502"
                                    << "Modbus TCP";
        QTest::newRow("Modbus TCP, its port left out") << "tcp://192.0.2.7"
                                                       << "tcp://192.0.2.7:502"
                                                       << "Modbus TCP";
        // The brackets part the colons of an IPv6 address from the one before the port, so they
        // have to survive in the stored name.
        QTest::newRow("RTU over TCP, IPv6") << "rtu+tcp://[::1]:4001"
                                            << "rtu+tcp://[::1]:4001"
                                            << "RTU over TCP";
        QTest::newRow("a host name, the scheme in capitals") << "TCP://gateway.example:1502"
                                                             << "tcp://gateway.example:1502"
                                                             << "Modbus TCP";
    }
    void linkANetworkLine() {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString map = dir.filePath("ports");
        const CliResult link = RunCli({"link", "9", given}, map);
        QVERIFY2(link.exitCode == 0, qPrintable(link.err));
        QCOMPARE(link.out, QStringLiteral("COM9 -> %1 (%2/com9)\n").arg(kept, map));
        QVERIFY(QFileInfo(map + "/com9").isSymLink());
        // read_symlink returns the target text exactly as stored. QFileInfo::symLinkTarget would
        // treat the name as a relative path and make an absolute one of it.
        QCOMPARE(
            QString::fromStdString(std::filesystem::read_symlink((map + "/com9").toStdString()).string()),
            kept);
        QCOMPARE(RunCli({"link", "6", "/dev/null"}, map).exitCode, 0);

        const CliResult csv = RunCli({"ports", "--format", "csv"}, map);
        QCOMPARE(csv.exitCode, 0);
        // The field for present stays empty, neither true nor false, and the kind of line takes
        // the place of the description.
        QVERIFY2(csv.outLines().contains(QStringLiteral("COM9,%1,true,,%2,,,").arg(kept, kind)),
                 qPrintable(csv.out));
        QVERIFY2(csv.outLines().contains(QStringLiteral("COM6,/dev/null,true,true,,,,")),
                 qPrintable(csv.out));
        QCOMPARE(csv.outLines().filter(QRegularExpression(QStringLiteral("^COM\\d+,"))).size(), 16);
        const CliResult table = RunCli({"ports"}, map);
        QVERIFY2(table.outLines()
                         .filter(QRegularExpression(
                             QStringLiteral("^COM9 +%1 +yes ").arg(QRegularExpression::escape(kept))))
                         .size() == 1,
                 qPrintable(table.out));

        const CliResult unlink = RunCli({"unlink", "9"}, map);
        QCOMPARE(unlink.exitCode, 0);
        QCOMPARE(unlink.out, QStringLiteral("COM9 unlinked (it led to %1)\n").arg(kept));
        // A network line's target is no file, so only a look at the link itself can tell that it
        // is gone.
        QVERIFY(!QFileInfo(map + "/com9").isSymLink());
    }

    // What link and unlink refuse, leaving everything as it was.
    void linkRefuses_data() {
        // Status 1 is for an entry in the way that the tool will not touch, 2 for an argument it
        // cannot accept.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file under the name")
            << QStringList{"link", "5", "/dev/null"} << 1 << "is not a link: left alone";
        QTest::newRow("unlink a file") << QStringList{"unlink", "5"} << 1 << "is not a link: left alone";
        QTest::newRow("no such device")
            << QStringList{"link", "3", "/dev/t7k5-none"} << 2 << "no such device";
        QTest::newRow("not a device")
            << QStringList{"link", "3", "PLAINFILE"} << 2 << "is not a serial device";
        QTest::newRow("N out of range") << QStringList{"link", "17", "/dev/null"} << 2 << "N takes 1 to 16";
        // N becomes part of a file name in the port map, so anything but a number from 1 to 16 has
        // to be turned down before a path such as "../x" could lead out of the folder.
        QTest::newRow("a path for N") << QStringList{"link", "../x", "/dev/null"} << 2 << "N takes 1 to 16";
        QTest::newRow("RTU over TCP without a port")
            << QStringList{"link", "3", "rtu+tcp://127.0.0.1"} << 2 << "names no port";
        QTest::newRow("a network line without a host")
            << QStringList{"link", "3", "tcp://"} << 2 << "names no host";
        QTest::newRow("a network line with a path")
            << QStringList{"link", "3", "tcp://127.0.0.1:1502/x"} << 2 << "only a host and a port";
        QTest::newRow("a network line over a file")
            << QStringList{"link", "5", "tcp://127.0.0.1:1502"} << 1 << "is not a link: left alone";
    }
    void linkRefuses() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // This one file plays both parts: under the name com5 it blocks the entry for COM5, and
        // its path stands in for PLAINFILE as a target that is no device.
        QFile plain(dir.filePath("com5"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("keep");
        plain.close();
        arguments.replaceInStrings(QStringLiteral("PLAINFILE"), plain.fileName());
        const CliResult r = RunCli(arguments, dir.path());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QCOMPARE(plain.readAll(), QByteArray("keep"));
        // QDir::System also lists links that lead nowhere, which a stray com3 naming a network
        // line would be. The folder must hold com5 and nothing else.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"com5"});
    }
};

// Makes a QCoreApplication and no graphical one: QProcess and the waits get their event loop, and
// the test itself needs no display either.
QTEST_GUILESS_MAIN(CliCommandsTest)
#include "tst_cli_commands.moc"
