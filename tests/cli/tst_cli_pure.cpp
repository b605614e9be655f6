// The parts of t7k5-cli that need no line: reading the command line, the rows in CSV and JSON, the CSV
// file's append rules and the poll summary.
#include "CommandLine.h"
#include "CsvLog.h"
#include "OptionChecks.h"
#include "PollSummary.h"
#include "RowWriter.h"
#include "Rows.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace t7k5;
using namespace t7k5::cli;

namespace {

// Splits at spaces only, without quoting, so no argument in these tables can contain a space. An
// empty line gives an empty list, which is how the "nothing" row reaches the parser.
QStringList Words(const QString& line) {
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A file that cannot be opened gives the same as an empty one, since QByteArray compares null and
// empty as equal. It can therefore not prove that a file exists unless the expected content is not
// empty.
QByteArray FileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Calls the parser, the row formatting, the log and the summary directly, with no process and no
// port. Most of the parser's rules are tables: a _data function fills the columns, and the test of
// the same name fetches them by name and runs once per row. A command line comes back as an
// invocation to run, a help or version text, or a usage error with its message. The later tests
// take register values to CSV and JSON lines, then check how such lines are added to a file and
// how polls are counted.
class CliPureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Command lines that run, and what they come to.
    void accepted_data() {
        // In the columns after the line, 0 for row, registerValue or baud also stands for "not
        // given", and 100 is the address used when none is named.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("registerValue");
        QTest::addColumn<int>("baud");
        QTest::newRow("read, defaults") << "read" << 100 << 0 << 0 << 0;
        QTest::newRow("read, options after =") << "read --address=7 --baud=19200" << 7 << 0 << 0 << 19200;
        QTest::newRow("options before the command") << "--address 5 read" << 5 << 0 << 0 << 0;
        QTest::newRow("get 7") << "get 7" << 100 << 7 << 0 << 0;
        // A number written with a fraction of zero counts as whole, for rows here and for values
        // further down.
        QTest::newRow("get 7.0 is 7") << "get 7.0" << 100 << 7 << 0 << 0;
        // Row 0 is also the value when no row is given, so this row shows that the line is
        // accepted, not that the 0 was read.
        QTest::newRow("get 0 with --all-rows") << "get 0 --all-rows" << 100 << 0 << 0 << 0;
        // An argument that starts with a minus must be taken as VALUE here, not as an unknown
        // option. 65536 - 10 = 65526 = FFF6.
        QTest::newRow("set 7 -10: negative value, no option") << "set 7 -10" << 100 << 7 << 0xFFF6 << 0;
        QTest::newRow("set 7 65535") << "set 7 65535" << 100 << 7 << 0xFFFF << 0;
        // An unsigned row takes -32768 to 65535, so the same register value can be asked for in
        // two ways: -32768 and 32768 both come to 8000.
        QTest::newRow("set 7 -32768: the lowest two's complement")
            << "set 7 -32768" << 100 << 7 << 0x8000 << 0;
        QTest::newRow("set 23 -32768") << "set 23 -32768" << 100 << 23 << 0x8000 << 0;
        QTest::newRow("set 23 32767") << "set 23 32767" << 100 << 23 << 0x7FFF << 0;
        // 65536 - 40 = 65496 = FFD8.
        QTest::newRow("set 23 -40") << "set 23 -40" << 100 << 23 << 0xFFD8 << 0;
        QTest::newRow("set 7 7.0 is whole") << "set 7 7.0" << 100 << 7 << 7 << 0;
        // A half goes to the even neighbour: 2.5 to 2, and 3.5 in the next row to 4. Rounding
        // halves up would give 3 here.
        QTest::newRow("set 7 2.5 --round: halves to even") << "set 7 2.5 --round" << 100 << 7 << 2 << 0;
        QTest::newRow("set 7 3.5 --round") << "set 7 3.5 --round" << 100 << 7 << 4 << 0;
        // The rounding is done on the signed number and the two's complement taken after it: -2.5
        // becomes -2, then FFFE.
        QTest::newRow("set 7 -2.5 --round") << "set 7 -2.5 --round" << 100 << 7 << 0xFFFE << 0;
        QTest::newRow("set 7 -0.6 --round") << "set 7 -0.6 --round" << 100 << 7 << 0xFFFF << 0;
        // Rounds to zero, and the minus sign must not leave a trace in the register.
        QTest::newRow("set 7 -0.3 --round goes out as 0") << "set 7 -0.3 --round" << 100 << 7 << 0 << 0;
        // Near 2.5 a float has steps of about 0.00000024, so the 0.00000001 is lost, the value is
        // exactly 2.5 and the half goes to 2. In double precision it would round to 3.
        QTest::newRow("set 7 2.50000001 --round: single precision")
            << "set 7 2.50000001 --round" << 100 << 7 << 2 << 0;
        // Rounds down to 65535 and just fits; 65535.5 is refused in the other table because it
        // rounds to 65536.
        QTest::newRow("set 7 65535.4 --round") << "set 7 65535.4 --round" << 100 << 7 << 0xFFFF << 0;
        QTest::newRow("short forms") << "read -a 7 -b 19200 -p COM4" << 7 << 0 << 0 << 19200;
        // The parser has to know that -a and -b take a value before it knows the command;
        // otherwise 9 would be taken as the command word.
        QTest::newRow("short forms before the command") << "-a 9 -b 4800 read" << 9 << 0 << 0 << 4800;
        QTest::newRow("a list before poll") << "--address 3 poll --interval 100" << 3 << 0 << 0 << 0;
        QTest::newRow("before and after the command") << "--baud 4800 get 8 -a 12" << 12 << 8 << 0 << 4800;
        // The rate is accepted, yet the expected 0 says that line.baud stays unset for a scan.
        QTest::newRow("scan takes one --baud") << "scan --baud 14400" << 100 << 0 << 0 << 0;
        // After -- the -1 is an operand whatever it looks like; 65536 - 1 = FFFF.
        QTest::newRow("set after --") << "set 24 --address 3 -- -1" << 3 << 24 << 0xFFFF << 0;
    }
    void accepted() {
        QFETCH(QString, line);
        QFETCH(int, address);
        QFETCH(int, row);
        QFETCH(int, registerValue);
        QFETCH(int, baud);
        const ParsedArguments parsed = ParseArguments(Words(line));
        // Shows the parser's own message when a line is refused against expectation.
        QVERIFY2(parsed.kind == ParsedArguments::Kind::Run, qPrintable(parsed.text));
        const Invocation& inv = parsed.invocation;
        // The whole list is compared, so a single address must give exactly one entry.
        QCOMPARE(inv.line.addresses, std::vector<int>{address});
        QCOMPARE(inv.row, row);
        QCOMPARE(int(inv.registerValue), registerValue);
        QCOMPARE(inv.line.baud.value_or(0), baud);
    }

    void pollAddressesAndScanRanges() {
        const ParsedArguments poll = ParseArguments(Words("poll --interval 50 --address 1,2,5-7 --count 3"));
        QVERIFY2(poll.kind == ParsedArguments::Kind::Run, qPrintable(poll.text));
        // Ranges include both ends and the order given is kept: 5-7 adds 5, 6 and 7 after 1 and 2.
        QCOMPARE(poll.invocation.line.addresses, (std::vector<int>{1, 2, 5, 6, 7}));
        QCOMPARE(poll.invocation.count.value_or(0), 3LL);
        const ParsedArguments scan = ParseArguments(Words("scan --bauds 19200,4800 --addresses 240-247"));
        QVERIFY2(scan.kind == ParsedArguments::Kind::Run, qPrintable(scan.text));
        // The rates stay in the order typed, not sorted, unlike the ascending default below.
        QCOMPARE(scan.invocation.bauds, (std::vector<int>{19200, 4800}));
        QCOMPARE(scan.invocation.scanAddresses, (std::vector<int>{240, 241, 242, 243, 244, 245, 246, 247}));
        // Without options the scan covers four rates and addresses 1 to 247, the full range an
        // --address may have.
        const ParsedArguments all = ParseArguments(Words("scan"));
        QCOMPARE(all.invocation.bauds, (std::vector<int>{4800, 9600, 14400, 19200}));
        QCOMPARE(all.invocation.scanAddresses.size(), std::size_t(247));
    }

    // Command lines that are refused, each with its own message.
    void refused_data() {
        // The message column is a part of the text, not all of it, so wording around it may change
        // without breaking the row.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << ""
                                 << "no command given";
        QTest::newRow("unknown command") << "reed"
                                         << "no command \"reed\"";
        QTest::newRow("unknown option") << "read --adress 5"
                                        << "unknown option --adress";
        QTest::newRow("short option") << "read -x"
                                      << "unknown option -x";
        QTest::newRow("short option without its value") << "read -a"
                                                        << "--address needs a value";
        QTest::newRow("value missing") << "read --address"
                                       << "--address needs a value";
        QTest::newRow("switch with a value") << "read --trace=yes"
                                             << "--trace takes no value";
        QTest::newRow("given twice") << "read --address 1 --address 2"
                                     << "--address is given twice";
        // Options on both sides of the command word are counted together, and the two spellings,
        // with a space and with =, are the same option.
        QTest::newRow("given before the command and after it") << "--address 1 read --address=2"
                                                               << "--address is given twice";
        // The word after --port is the command, and it must not be swallowed as the port's name.
        QTest::newRow("value missing before the command") << "--port read"
                                                          << "--port needs a value";
        QTest::newRow("refused before the command") << "--timeout 5 read"
                                                    << "--timeout takes 10 to 60000 ms";
        // A list is fine for poll but not for read, so an option placed before the command can
        // only be judged once the command is known.
        QTest::newRow("checked as the command checks it") << "--address 1,2 read"
                                                          << "--address takes one address";
        QTest::newRow("another command's option before the command") << "--interval 100 read"
                                                                     << "read does not take --interval";
        QTest::newRow("a second command word") << "read ports"
                                               << "read takes no arguments, not \"ports\"";
        QTest::newRow("option of another command") << "read --interval 100"
                                                   << "read does not take --interval";
        QTest::newRow("address for the query") << "address --address 5"
                                               << "address does not take --address";
        QTest::newRow("baud for the query") << "address --round"
                                            << "address does not take --round";
        QTest::newRow("scan at a rate the sensor lacks") << "scan --baud 1200"
                                                         << "--baud takes 4800, 9600, 14400 or 19200";
        QTest::newRow("scan with two rate options") << "scan --baud 9600 --bauds 4800"
                                                    << "not both";
        QTest::newRow("gap too long") << "read --gap 10001"
                                      << "--gap takes 0 to 10000 ms";
        // The -1 is taken as the value of --gap and then fails its range, so the message speaks of
        // the range and not of an unknown option.
        QTest::newRow("gap negative") << "read --gap -1"
                                      << "--gap takes 0 to 10000 ms";
        QTest::newRow("force for set") << "set 7 1 --force"
                                       << "set does not take --force";
        QTest::newRow("stray argument") << "read 5"
                                        << "read takes no arguments";
        QTest::newRow("get without a row") << "get"
                                           << "get needs ROW";
        QTest::newRow("set without a value") << "set 7"
                                             << "set needs ROW VALUE";
        QTest::newRow("address 0") << "read --address 0"
                                   << "--address takes one address from 1 to 247";
        QTest::newRow("address 248") << "read --address 248"
                                     << "--address takes one address from 1 to 247";
        // Refused rather than cut to 2, which would talk to another device than the one typed.
        QTest::newRow("address 2.9") << "read --address 2.9"
                                     << "--address takes one address";
        QTest::newRow("address list for read") << "read --address 1,2"
                                               << "--address takes one address";
        // A poll takes a list, but an address repeated in it is an error and not merged into one.
        QTest::newRow("address twice in a poll") << "poll --interval 100 --address 1,1"
                                                 << "each once";
        QTest::newRow("baud 1200") << "read --baud 1200"
                                   << "--baud takes 4800, 9600, 14400 or 19200";
        QTest::newRow("timeout 5") << "read --timeout 5"
                                   << "--timeout takes 10 to 60000 ms";
        QTest::newRow("retries 11") << "read --retries 11"
                                    << "--retries takes 0 to 10";
        QTest::newRow("retries -1") << "read --retries -1"
                                    << "--retries takes 0 to 10";
        QTest::newRow("format xml") << "read --format xml"
                                    << "--format takes table, csv or json";
        QTest::newRow("port COM17") << "read --port COM17"
                                    << "--port takes COM1 to COM16";
        QTest::newRow("port COM0") << "read --port COM0"
                                   << "--port takes COM1 to COM16";
        QTest::newRow("port relative") << "read --port ttyUSB0"
                                       << "--port takes COM1 to COM16";
        QTest::newRow("poll without interval") << "poll"
                                               << "poll needs --interval";
        // 49 and 60001 in the next row are one step outside each end of the range.
        QTest::newRow("interval 49") << "poll --interval 49"
                                     << "--interval takes 50 to 60000 ms";
        QTest::newRow("interval 60001") << "poll --interval 60001"
                                        << "--interval takes 50 to 60000 ms";
        QTest::newRow("count 0") << "poll --interval 100 --count 0"
                                 << "--count takes 1 to";
        QTest::newRow("row 6") << "get 6"
                               << "ROW takes 7 to 24 (0 to 6 with --all-rows)";
        // --all-rows opens rows 0 to 6 but leaves the upper end at 24.
        QTest::newRow("row 25") << "get 25 --all-rows"
                                << "ROW takes 0 to 24";
        QTest::newRow("row 7.5") << "get 7.5"
                                 << "ROW takes 7 to 24";
        // The whole-number check comes first. With --round, in the next row, the same value passes
        // it and fails the range as 65536.
        QTest::newRow("value 65535.5") << "set 7 65535.5"
                                       << "is not a whole number: give --round";
        QTest::newRow("value 65535.5 rounded") << "set 7 65535.5 --round"
                                               << "VALUE for row 7 takes 0 to 65535";
        // The message names what --round would send, here 2 because the half goes to the even
        // number.
        QTest::newRow("value 2.5") << "set 7 2.5"
                                   << "VALUE 2.5 is not a whole number: give --round to send it rounded (2)";
        QTest::newRow("value 65536") << "set 7 65536"
                                     << "VALUE for row 7 takes 0 to 65535";
        // The low 16 bits of -65536 are 0000, so it must be refused as a number and not after
        // conversion. The message also names the lower limit for negative values.
        QTest::newRow("value -65536") << "set 7 -65536"
                                      << "VALUE for row 7 takes 0 to 65535 (a negative one down to -32768";
        QTest::newRow("value -65535: no longer wraps") << "set 7 -65535"
                                                       << "VALUE for row 7 takes 0 to 65535";
        QTest::newRow("value -40000: no longer wraps") << "set 7 -40000"
                                                       << "VALUE for row 7 takes 0 to 65535";
        QTest::newRow("value -32769") << "set 7 -32769"
                                      << "VALUE for row 7 takes";
        QTest::newRow("signed row: 32768") << "set 23 32768"
                                           << "VALUE for row 23 (signed) takes -32768 to 32767";
        QTest::newRow("signed row: -32769") << "set 23 -32769"
                                            << "VALUE for row 23 (signed) takes -32768 to 32767";
        // 65535 fits the register, but on the signed row FFFF means -1; that has to be typed as
        // -1.
        QTest::newRow("signed row: 65535") << "set 23 65535"
                                           << "VALUE for row 23 (signed) takes";
        QTest::newRow("value -1.5") << "set 7 -1.5"
                                    << "is not a whole number";
        QTest::newRow("value not a number") << "set 7 ten"
                                            << "VALUE takes a number";
        // Only decimal numbers are read, so 0x10 is neither 16 nor 0.
        QTest::newRow("value hex") << "set 7 0x10"
                                   << "VALUE takes a number";
        QTest::newRow("new address 0") << "set-address 0"
                                       << "NEW takes an address from 1 to 247";
        // One bad rate refuses the list as a whole; 9600 is not scanned on its own.
        QTest::newRow("bauds 1200") << "scan --bauds 9600,1200"
                                    << "--bauds takes rates";
        // A range must go upwards; it is neither turned round nor taken as empty.
        QTest::newRow("addresses backwards") << "scan --addresses 20-10"
                                             << "--addresses takes addresses";
        QTest::newRow("link 17") << "link 17 /dev/ttyUSB0"
                                 << "N takes 1 to 16";
        QTest::newRow("unlink 0") << "unlink 0"
                                  << "N takes 1 to 16";
        QTest::newRow("version with a command") << "read --version"
                                                << "--version goes alone";
    }
    void refused() {
        QFETCH(QString, line);
        QFETCH(QString, message);
        const ParsedArguments parsed = ParseArguments(Words(line));
        // Compared as int so that a failure prints the two numbers.
        QCOMPARE(int(parsed.kind), int(ParsedArguments::Kind::UsageError));
        QVERIFY2(parsed.text.contains(message), qPrintable(parsed.text));
    }

    // --help wins over errors on the same line even when it comes last: row 99 is out of range and
    // --bogus is unknown, yet the answer is the help for set.
    void helpComesFirst() {
        const ParsedArguments help = ParseArguments(Words("set 99 --bogus --help"));
        QCOMPARE(int(help.kind), int(ParsedArguments::Kind::Help));
        QVERIFY(help.text.startsWith(QStringLiteral("Usage: t7k5-cli set ROW VALUE")));
        QCOMPARE(int(ParseArguments(Words("--version")).kind), int(ParsedArguments::Kind::Version));
        QCOMPARE(ParseArguments(Words("help poll")).text, CommandHelp(Command::Poll));
        QCOMPARE(ParseArguments(Words("help")).text, OverviewHelp());
    }

    // What the user is told about the number sent for a parameter row.
    void rowValueNotes_data() {
        // The notes are compared as a list, so their number and order count as well as their text.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("round");
        QTest::addColumn<int>("registerValue");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("a plain value") << 7 << "10" << false << 10 << QStringList{};
        // The register holds no sign: -2 is stored as FFFE, and an unsigned row reads that as
        // 65534. The user is told, since the value read later will not look like the one typed.
        QTest::newRow("negative on an unsigned row")
            << 7 << "-2" << false << 0xFFFE
            << QStringList{"-2 is written as FFFE; row 7 reads back as 65534"};
        // The signed row turns FFFE back into -2, so there is nothing to tell.
        QTest::newRow("negative on the signed row") << 23 << "-2" << false << 0xFFFE << QStringList{};
        QTest::newRow("rounded") << 9 << "2.5" << true << 2 << QStringList{"2.5 is rounded: 2 is sent"};
        // Both notes apply, rounding first: -7.6 becomes -8, then 65536 - 8 = 65528 = FFF8.
        QTest::newRow("rounded and negative")
            << 8 << "-7.6" << true << 0xFFF8
            << QStringList{"-7.6 is rounded: -8 is sent", "-8 is written as FFF8; row 8 reads back as 65528"};
        // The note depends on the number having changed, not on --round being given.
        QTest::newRow("--round on a whole number") << 7 << "5" << true << 5 << QStringList{};
        // The exception on the signed row: 8000 reads back as 32768, not as -32768, so this value
        // gets a note where -2 gets none.
        QTest::newRow("the signed row's lowest, shown as the window shows it")
            << 23 << "-32768" << false << 0x8000
            << QStringList{"-32768 is written as 8000; row 23 reads back as 32768"};
    }
    void rowValueNotes() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(bool, round);
        QFETCH(int, registerValue);
        QFETCH(QStringList, notes);
        const RowValue value = RowValueOf(row, text, round);
        // Has to come before the value is used, since reading an empty optional is undefined; on
        // failure it shows the refusal text.
        QVERIFY2(value.registerValue.has_value(), qPrintable(value.refusal));
        QCOMPARE(int(*value.registerValue), registerValue);
        QCOMPARE(value.notes, notes);
    }

    // The names scripts rely on.
    void columnNames() {
        // Order matters as much as the names: scripts may cut fields by position, as the test
        // against the foreign slave does with fields 1 to 7.
        QCOMPARE(CsvHeader(MeasurementColumns()),
                 QStringLiteral("time,address,status,air_temperature_c,air_humidity_rh,illuminance_x10lx,"
                                "soil_temperature_c,soil_moisture_pct,response_ms"));
        QCOMPARE(CsvHeader(ParameterColumns()), QStringLiteral("row,register,group,caption,key,value"));
        QVERIFY(CsvHeader(ScanColumns()).startsWith(QStringLiteral("baud,address,how,")));
    }

    // The values are the window's texts for the same reply, as numbers.
    void measurementRows() {
        // The last two registers show the difference in sign: FED4 is read unsigned, 65236 or
        // 652.36, while FF9C is read signed, 65436 - 65536 = -100 or -1.00.
        const uint16_t registers[] = {2345, 5678, 1234, 0xFED4, 0xFF9C};
        const auto values = DecodeMeasurement(registers);
        QVERIFY(values);
        const QDateTime time(QDate(2025, 6, 1), QTime(10, 0, 0, 123), QTimeZone(7200));
        const Row ok = MeasurementRow(time, 2, QStringLiteral("ok"), values, 16.94);
        // Everything after the time is compared exactly. Decimals are fixed per column, so -1.00
        // keeps its zeros, and the response time is cut to one place: 16.94 gives 16.9.
        QCOMPARE(CsvLine(ok).section(QLatin1Char(','), 1),
                 QStringLiteral("2,ok,23.45,56.78,1234,652.36,-1.00,16.9"));
        QVERIFY(CsvLine(ok).startsWith(QStringLiteral("2025-06-01T")));
        // The time field is checked for its form: milliseconds and a numeric offset from UTC must
        // be there, whatever the offset is.
        QVERIFY(CsvLine(ok)
                    .section(QLatin1Char(','), 0, 0)
                    .contains(QRegularExpression(QStringLiteral(
                        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))));
        // Numbers stand without quotes but with the same digits as in the CSV line. Cutting at the
        // first comma drops the opening brace and the time.
        QCOMPARE(JsonLine(MeasurementColumns(), ok).section(QLatin1Char(','), 1),
                 QStringLiteral(
                     "\"address\":2,\"status\":\"ok\",\"air_temperature_c\":23.45,\"air_humidity_rh\":56.78,"
                     "\"illuminance_x10lx\":1234,\"soil_temperature_c\":652.36,\"soil_moisture_pct\":-1.00,"
                     "\"response_ms\":16.9}"));
        // Without values the row keeps its nine fields: six empty ones follow the status in CSV,
        // and in JSON they are null. An empty field cannot be mistaken for a measured 0.
        const Row timeout = MeasurementRow(time, 2, QStringLiteral("timeout"), std::nullopt, std::nullopt);
        QCOMPARE(CsvLine(timeout).section(QLatin1Char(','), 1), QStringLiteral("2,timeout,,,,,,"));
        QVERIFY(JsonLine(MeasurementColumns(), timeout)
                    .endsWith(QStringLiteral("\"soil_moisture_pct\":null,\"response_ms\":null}")));
    }

    void textFieldsAreQuoted() {
        const Row row{Field::of(QStringLiteral("a,b")), Field::of(QStringLiteral("say \"hi\"")),
                      Field::number(3)};
        // A comma or a quote puts the field in quotes and inner quotes are doubled; the number
        // stays bare. The JSON line below escapes the same quotes with a backslash.
        QCOMPARE(CsvLine(row), QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",3"));
        const std::vector<Column> columns{{"a", {}}, {"b", {}}, {"c", {}}};
        QCOMPARE(JsonLine(columns, row), QStringLiteral("{\"a\":\"a,b\",\"b\":\"say \\\"hi\\\"\",\"c\":3}"));
        // Counts columns on the screen, not characters: six Chinese characters take two each, so
        // 12. The degree sign in the next line takes one.
        QCOMPARE(DisplayWidth(QStringLiteral("光照量程缩放")), 12);
        QCOMPARE(DisplayWidth(QStringLiteral("air °C")), 6);
    }

    // A new file gets the header, the same header is continued, another is refused and left as it was.
    void csvAppendRules_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("after");
        const QByteArray h = "time,address,status\n";
        // A null array means that no file is created, while the empty but not null one in the next
        // row means a file of length 0. Both must get the header.
        QTest::newRow("no file") << QByteArray() << true << h + "r1\n";
        QTest::newRow("empty file") << QByteArray("") << true << h + "r1\n";
        QTest::newRow("same header") << h + "r0\n" << true << h + "r0\nr1\n";
        // The CR at the end of the header does not count as a difference. Old lines keep their CR
        // LF and the new row ends in LF alone.
        QTest::newRow("same header, CR LF") << QByteArray("time,address,status\r\nr0\r\n") << true
                                            << QByteArray("time,address,status\r\nr0\r\nr1\n");
        // The last line has no line end, so one is added first; otherwise r1 would be joined to
        // r0-cu and both rows would be spoilt.
        QTest::newRow("last row cut") << h + "r0\nr0-cu" << true << h + "r0\nr0-cu\nr1\n";
        QTest::newRow("another header")
            << QByteArray("when,value\n1,2\n") << false << QByteArray("when,value\n1,2\n");
        // The header is compared to its end: sharing the first three columns is not enough, as the
        // rows would come out one field short.
        QTest::newRow("a header more") << QByteArray("time,address,status,extra\n") << false
                                       << QByteArray("time,address,status,extra\n");
    }
    void csvAppendRules() {
        QFETCH(QByteArray, before);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        // isNull and not isEmpty, because the two rows without content differ in just this.
        if (!before.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QString error;
        std::unique_ptr<CsvLog> log = CsvLog::open(path, QStringLiteral("time,address,status"), error);
        // A refused file gives no log object, and the reason is in error.
        QCOMPARE(log != nullptr, accepted);
        if (log)
            QVERIFY(log->append(QStringLiteral("r1")));
        else
            QVERIFY2(error.contains(QStringLiteral("another header")), qPrintable(error));
        // Closes the log before the file is read back, so that nothing is still held in a buffer.
        // The comparison also runs for refused files, which must be unchanged byte for byte.
        log.reset();
        QCOMPARE(FileContent(path), after);
    }

    void csvRefusesWhatIsNoFile() {
        QTemporaryDir dir;
        QString error;
        // The path is an existing directory, so opening has to fail with its own message and not
        // as a file with another header.
        QVERIFY(!CsvLog::open(dir.path(), QStringLiteral("a"), error));
        QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    }

    void summary() {
        PollSummary s;
        // Response times 1 to 100 ms, so the value at each rank equals the rank and the
        // percentiles can be read off directly.
        for (int i = 1; i <= 100; ++i)
            s.add(ExchangeStatus::Ok, QStringLiteral("ok"), double(i), 0);
        s.add(ExchangeStatus::Timeout, QStringLiteral("timeout"), std::nullopt, 2);
        // The two replies that came but were no good count as refused. Their 12.0 ms stay out of
        // the response figures: with them the median would be the 51st of 102 values, 49.0 instead
        // of 50.0.
        s.add(ExchangeStatus::Crc, QStringLiteral("crc"), 12.0, 2);
        s.add(ExchangeStatus::Exception, QStringLiteral("exception-2"), 12.0, 0);
        s.add(ExchangeStatus::Port, QStringLiteral("port"), std::nullopt, 0);
        // 100 + 1 + 2 + 1 = 104 polls and 2 + 2 = 4 retries. The median is a measured value, the
        // 50th of 100, and not the mean 50.5 of the two middle ones.
        QCOMPARE(s.text(),
                 QStringLiteral("polls 104, ok 100, timeout 1, refused 2 (crc 1, exception-2 1), port 1, "
                                "retries 4; response min 1.0 / median 50.0 / p99 99.0 ms"));
        QCOMPARE(s.good(), 100L);
        QCOMPARE(Percentile({5.0}, 0.99), 5.0);
        // The input is not in order, so Percentile has to sort: the second of 1, 2, 3 is the
        // median.
        QCOMPARE(Percentile({3.0, 1.0, 2.0}, 0.5), 2.0);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CliPureTest)
#include "tst_cli_pure.moc"
