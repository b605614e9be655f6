// t7k5-cli.exe from the zip under Wine, against the simulated sensor on COM4 (a pseudo-terminal behind
// Wine's port map): what it prints, how it exits and what it puts on the line. Skipped while the zip
// has no command-line tool.
#include "WineFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace t7k5::test;

namespace {

const QByteArray MeasurementQuery = QByteArray::fromHex("6403000000058C3C");

int Register(const QByteArray& reply, int k) {
    return static_cast<uint8_t>(reply[3 + 2 * k]) * 256 + static_cast<uint8_t>(reply[4 + 2 * k]);
}

// Whether a CSV row (time, address, status, the five values, ...) shows the five values of the reply.
bool RowShows(const QStringList& row, const QByteArray& reply) {
    return row.size() >= 8 && qRound(row[3].toDouble() * 100) == Register(reply, 0) &&
           qRound(row[4].toDouble() * 100) == Register(reply, 1) && row[5].toInt() == Register(reply, 2) &&
           qRound(row[6].toDouble() * 100) == Register(reply, 3) &&
           qRound(row[7].toDouble() * 100) == static_cast<int>(static_cast<int16_t>(Register(reply, 4)));
}

// The lines a program printed, without the carriage returns Windows puts before each line feed.
QStringList LinesOf(const QByteArray& out) {
    return QString::fromLocal8Bit(out).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TstCliUnderWine : public WineTests {
    Q_OBJECT

    const QStringList sensorAt9600{QStringLiteral("--baud"), QStringLiteral("9600")};

    // A copy of the program folder holding t7k5-cli.exe, with settings as its comm.set (none when
    // empty); empty when the zip has no t7k5-cli.exe.
    QString cliIn(const QString& name, const QByteArray& settings) {
        const QString folder = fx.desktop.programFolder(name);
        if (folder.isEmpty() || !QFile::exists(QDir(folder).filePath("t7k5-cli.exe")))
            return {};
        if (!settings.isEmpty()) {
            QFile file(QDir(folder).filePath("comm.set"));
            if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
                return {};
        }
        return QDir(folder).filePath("t7k5-cli.exe");
    }

    ToolResult runCli(const QString& cli, const QStringList& arguments) {
        return fx.desktop.run(fx.desktop.wine(), QStringList{cli} + arguments, 60000);
    }

private Q_SLOTS:
    void answersItsVersion() {
        const QString cli = cliIn("version", {});
        if (cli.isEmpty())
            QSKIP("the zip has no t7k5-cli.exe");
        const ToolResult result = runCli(cli, {"--version"});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromLocal8Bit(result.out).remove(QLatin1Char('\r')),
                 QStringLiteral("t7k5-cli " T7K5_VERSION "\n"));
    }

    void readsTheSensor_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("port and rate from comm.set beside it")
            << QByteArray("4,9600\r\n") << QStringList{"read", "--format", "csv"};
        QTest::newRow("port and rate named")
            << QByteArray() << QStringList{"read", "--port", "COM4", "--baud", "9600", "--format", "csv"};
    }
    void readsTheSensor() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, arguments);
        QVERIFY2(fx.startLine(&sensorAt9600), qPrintable(fx.why));
        const QString cli = cliIn("read", settings);
        if (cli.isEmpty())
            QSKIP("the zip has no t7k5-cli.exe");
        const ToolResult result = runCli(cli, arguments);
        QVERIFY(result.finished);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        // The query on the line, and the sensor's reply in the row it printed.
        QVERIFY(fx.tap->fromProgram().startsWith(MeasurementQuery));
        QVERIFY(fx.tap->waitFromSensor(15));
        const QByteArray reply = fx.tap->fromSensor().left(15);
        const QStringList lines = LinesOf(result.out);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("time,address,status,"), qPrintable(lines[0]));
        const QStringList row = lines[1].split(QLatin1Char(','));
        QVERIFY2(row.size() >= 8, qPrintable(lines[1]));
        QCOMPARE(row[1], QStringLiteral("100"));
        QCOMPARE(row[2], QStringLiteral("ok"));
        QCOMPARE(qRound(row[3].toDouble() * 100), Register(reply, 0));
        QCOMPARE(qRound(row[4].toDouble() * 100), Register(reply, 1));
        QCOMPARE(row[5].toInt(), Register(reply, 2));
        QCOMPARE(qRound(row[6].toDouble() * 100), Register(reply, 3));
        QCOMPARE(qRound(row[7].toDouble() * 100), static_cast<int>(static_cast<int16_t>(Register(reply, 4))));
    }

    // Every round's reply is taken, not only the first: the line keeps reading after each reply, with
    // one try a round so that a reply left unread shows as a time-out.
    void pollsTheSensorRoundAfterRound() {
        QVERIFY2(fx.startLine(&sensorAt9600), qPrintable(fx.why));
        const QString cli = cliIn("poll", {});
        if (cli.isEmpty())
            QSKIP("the zip has no t7k5-cli.exe");
        constexpr int Rounds = 3;
        const ToolResult result =
            runCli(cli, {"poll", "--port", "COM4", "--baud", "9600", "--count", QString::number(Rounds),
                         "--interval", "200", "--timeout", "3000", "--retries", "0", "--format", "csv"});
        QVERIFY(result.finished);
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QCOMPARE(fx.tap->fromProgram(), MeasurementQuery.repeated(Rounds));
        QVERIFY(fx.tap->waitFromSensor(15 * Rounds));
        const QStringList lines = LinesOf(result.out);
        QCOMPARE(lines.size(), 1 + Rounds);
        QVERIFY2(lines[0].startsWith("time,address,status,"), qPrintable(lines[0]));
        for (int round = 0; round < Rounds; ++round) {
            const QStringList row = lines[1 + round].split(QLatin1Char(','));
            QVERIFY2(row.size() >= 8, qPrintable(lines[1 + round]));
            QCOMPARE(row[1], QStringLiteral("100"));
            QCOMPARE(row[2], QStringLiteral("ok"));
            QVERIFY2(RowShows(row, fx.tap->fromSensor().mid(15 * round, 15)), qPrintable(lines[1 + round]));
        }
    }

    void missingPortIsSaidWithItsExitStatus() {
        QVERIFY2(fx.startLine(&sensorAt9600), qPrintable(fx.why));
        const QString cli = cliIn("missing", {});
        if (cli.isEmpty())
            QSKIP("the zip has no t7k5-cli.exe");
        const ToolResult result = runCli(cli, {"read", "--port", "COM9", "--baud", "9600"});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 3);
        QVERIFY2(!result.err.isEmpty(), "nothing said on standard error");
        QCOMPARE(fx.tap->fromProgram(), QByteArray());
    }
};

QTEST_MAIN(TstCliUnderWine)
#include "tst_cli_under_wine.moc"
