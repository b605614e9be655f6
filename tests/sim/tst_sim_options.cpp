// The simulated sensor's command line, as the tests, the demo and the benchmarks start it.
#include "SimOptions.h"

#include <QTest>
#include <string>
#include <vector>

using namespace t7k5::sim;

namespace {

CommandLine parse(const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    return ParseCommandLine(args);
}

} // namespace

class TstSimOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults() {
        const CommandLine c = parse({});
        QCOMPARE(c.action, CommandLine::Action::Run);
        const SimOptions& o = c.options;
        QVERIFY(o.portsDir.empty());
        QCOMPARE(o.com, 4);
        QCOMPARE(o.addresses, std::vector<int>{100});
        QCOMPARE(o.baud, 9600);
        QVERIFY(o.pacing);
        QCOMPARE(o.seed, uint64_t{1});
        QCOMPARE(o.faults.corruptRate, 0.0);
        QCOMPARE(o.faults.dropRate, 0.0);
        QCOMPARE(o.faults.exceptionRate, 0.0);
        QCOMPARE(o.faults.foreignRate, 0.0);
        QCOMPARE(o.faults.lateMs, 0);
        QCOMPARE(o.faults.splitBursts, 1);
        QCOMPARE(o.faults.vanishAfter, 0);
    }

    void everyOptionIsRead() {
        const CommandLine c = parse({"--ports",
                                     "/tmp/p",
                                     "--com",
                                     "16",
                                     "--address=247",
                                     "--baud",
                                     "19200",
                                     "--no-pacing",
                                     "--seed",
                                     "18446744073709551615",
                                     "--corrupt-rate",
                                     "0.25",
                                     "--drop-rate=1",
                                     "--late-ms",
                                     "300",
                                     "--split",
                                     "3:20",
                                     "--exception-rate",
                                     "0",
                                     "--foreign-rate",
                                     ".5",
                                     "--vanish-after",
                                     "2:750"});
        QCOMPARE(c.action, CommandLine::Action::Run);
        QCOMPARE(QString::fromStdString(c.error), QString());
        const SimOptions& o = c.options;
        QCOMPARE(QString::fromStdString(o.portsDir), QString("/tmp/p"));
        QCOMPARE(o.com, 16);
        QCOMPARE(o.addresses, std::vector<int>{247});
        QCOMPARE(o.baud, 19200);
        QVERIFY(!o.pacing);
        QCOMPARE(o.seed, uint64_t{18446744073709551615ull});
        QCOMPARE(o.faults.corruptRate, 0.25);
        QCOMPARE(o.faults.dropRate, 1.0);
        QCOMPARE(o.faults.lateMs, 300);
        QCOMPARE(o.faults.splitBursts, 3);
        QCOMPARE(o.faults.splitGapMs, 20);
        QCOMPARE(o.faults.exceptionRate, 0.0);
        QCOMPARE(o.faults.foreignRate, 0.5);
        QCOMPARE(o.faults.vanishAfter, 2);
        QCOMPARE(o.faults.vanishPauseMs, 750);
    }

    // One sensor at each address of the list.
    void addressList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("addresses");
        QTest::newRow("one") << "7" << QList<int>{7};
        QTest::newRow("three") << "1,7,42" << QList<int>{1, 7, 42};
        QTest::newRow("kept in order") << "247,1" << QList<int>{247, 1};
    }
    void addressList() {
        QFETCH(QString, text);
        QFETCH(QList<int>, addresses);
        const CommandLine c = parse({"--address", text});
        QCOMPARE(c.action, CommandLine::Action::Run);
        QCOMPARE(c.options.addresses, std::vector<int>(addresses.begin(), addresses.end()));
    }

    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::Action::Help);
        QTest::newRow("--help after others")
            << QStringList{"--com", "3", "--help"} << int(CommandLine::Action::Help);
        QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Action::Version);
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QCOMPARE(int(parse(arguments).action), action);
    }

    void usageNamesEveryOption() {
        const QString usage = QString::fromStdString(UsageText());
        for (const char* option : {"--ports", "--com", "--address", "--baud", "--no-pacing", "--seed",
                                   "--help", "--version", "--corrupt-rate", "--drop-rate", "--late-ms",
                                   "--split", "--exception-rate", "--foreign-rate", "--vanish-after"})
            QVERIFY2(usage.contains(QLatin1String(option)), option);
        // What a line of several sensors does with the address query.
        QVERIFY(usage.contains(QLatin1String("--address 1,7,42")));
        QVERIFY(usage.contains(QLatin1String("collide")));
    }

    void invalid_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "--colour";
        QTest::newRow("a bare word") << QStringList{"com4"} << "com4";
        QTest::newRow("missing value") << QStringList{"--com"} << "--com";
        QTest::newRow("com 0") << QStringList{"--com", "0"} << "--com";
        QTest::newRow("com 17") << QStringList{"--com", "17"} << "--com";
        QTest::newRow("com not a number") << QStringList{"--com", "four"} << "four";
        QTest::newRow("com with a tail") << QStringList{"--com", "4x"} << "4x";
        QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
        QTest::newRow("address 248") << QStringList{"--address", "248"} << "--address";
        QTest::newRow("address negative") << QStringList{"--address", "-5"} << "--address";
        QTest::newRow("address twice in the list") << QStringList{"--address", "1,7,1"} << "--address";
        QTest::newRow("address list with a gap") << QStringList{"--address", "1,,7"} << "--address";
        QTest::newRow("address list ending in a comma") << QStringList{"--address", "1,7,"} << "--address";
        QTest::newRow("address 248 in a list") << QStringList{"--address", "1,248"} << "--address";
        QTest::newRow("address given twice")
            << QStringList{"--address", "1", "--address", "7"} << "--address";
        QTest::newRow("baud 0") << QStringList{"--baud", "0"} << "--baud";
        QTest::newRow("baud empty") << QStringList{"--baud="} << "--baud";
        QTest::newRow("seed negative") << QStringList{"--seed", "-1"} << "--seed";
        QTest::newRow("rate above 1") << QStringList{"--corrupt-rate", "1.5"} << "--corrupt-rate";
        QTest::newRow("rate negative") << QStringList{"--drop-rate", "-0.1"} << "--drop-rate";
        QTest::newRow("rate not a number") << QStringList{"--foreign-rate", "nan"} << "--foreign-rate";
        QTest::newRow("rate a percentage") << QStringList{"--exception-rate", "50%"} << "--exception-rate";
        QTest::newRow("late negative") << QStringList{"--late-ms", "-1"} << "--late-ms";
        QTest::newRow("split without gap") << QStringList{"--split", "3"} << "--split";
        QTest::newRow("split 0 bursts") << QStringList{"--split", "0:10"} << "--split";
        QTest::newRow("vanish without pause") << QStringList{"--vanish-after", "1"} << "--vanish-after";
        QTest::newRow("vanish after 0") << QStringList{"--vanish-after", "0:300"} << "--vanish-after";
        QTest::newRow("vanish pause negative") << QStringList{"--vanish-after", "1:-3"} << "--vanish-after";
        QTest::newRow("flag with a value") << QStringList{"--no-pacing=yes"} << "--no-pacing";
        QTest::newRow("ports empty") << QStringList{"--ports", ""} << "--ports";
    }
    void invalid() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mentions);
        const CommandLine c = parse(arguments);
        QCOMPARE(c.action, CommandLine::Action::Invalid);
        QVERIFY2(QString::fromStdString(c.error).contains(mentions), c.error.c_str());
    }
};

QTEST_APPLESS_MAIN(TstSimOptions)
#include "tst_sim_options.moc"
