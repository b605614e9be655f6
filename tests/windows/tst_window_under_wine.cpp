// The Windows program, unpacked from the zip a user gets, under Wine on a virtual display, against the
// simulated sensor (or a scripted line) on a pseudo-terminal that Wine gives it as COM4. Everything is
// checked from outside, as a user or the sensor would see it: the bytes on the line, the line settings
// the program asked for, comm.set's bytes, and the texts of the boxes and message boxes as the clipboard
// gives them.
//
// Windows as Wine shows it: COMn is the system's port (here: Wine's registry), comm.set beside t7k5.exe
// whatever folder it was started from, the message boxes as separate windows with their titles, a port
// that will not open or does not exist, a GUI program whose command line still answers. What only a
// real Windows shows: a port kept to the program that holds it (Wine lets two programs open one), real
// COM drivers (USB adapters, line errors, 14400 baud), the SimSun font for "宋体", the system's message
// box look and high-dpi scaling; see README.md.
#include "LineSettings.h"
#include "WineFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace t7k5::test;

namespace {

const QByteArray MeasurementQuery = QByteArray::fromHex("6403000000058C3C");
const QString PortClosed = QStringLiteral("打开串口出错，请确定串口是否已被占用");

// The registers of a function 3 reply.
QList<int> RegistersOf(const QByteArray& reply) {
    QList<int> registers;
    if (reply.size() < 5)
        return registers;
    const int count = static_cast<uint8_t>(reply[2]) / 2;
    for (int k = 0; k < count && 4 + 2 * k < reply.size(); ++k)
        registers << (static_cast<uint8_t>(reply[3 + 2 * k]) * 256 + static_cast<uint8_t>(reply[4 + 2 * k]));
    return registers;
}

QString Hundredths(int v) {
    const int a = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3").arg(v < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the program has set the line up at rate; gives the settings last read.
LineSettings WaitForRate(const QString& device, int rate, int timeoutMs = 20000) {
    LineSettings settings;
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        settings = LineSettingsOf(device);
        if (settings.baudRate == rate)
            break;
        QTest::qWait(100);
    }
    return settings;
}

// Wine 8 (Debian 12's) has no speed code for 14400 baud: it sets the terminal to 38400 and asks the
// driver for a custom divisor, which a real UART's driver takes and a pseudo-terminal ignores. What the
// line runs at then shows only on real hardware.
constexpr int RateWineCannotSet = 14400;
constexpr int RateWineSetsInstead = 38400;
const char* const WineRateNote =
    "Wine 8 sets 14400 baud as 38400 with a custom divisor, which a pseudo-terminal ignores";

} // namespace

class TstWindowUnderWine : public WineTests {
    Q_OBJECT
    const QStringList sensorAt9600{QStringLiteral("--baud"), QStringLiteral("9600")};

private Q_SLOTS:

    void commandLineAnswersFromTheGuiProgram_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("version") << "--version" << 0 << QStringLiteral("t7k5 " T7K5_VERSION "\n") << "";
        QTest::newRow("help") << "--help" << 0 << "Usage: "
                              << "";
        QTest::newRow("refused") << "--no-such-option" << 2 << ""
                                 << "t7k5: Unknown option 'no-such-option'.";
        QTest::newRow("unexpected") << "COM4" << 2 << ""
                                    << "t7k5: unexpected argument COM4";
        QTest::newRow("log without a file") << "--log=" << 2 << ""
                                            << "t7k5: --log needs a file name";
    }
    void commandLineAnswersFromTheGuiProgram() {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString folder = fx.desktop.programFolder(QStringLiteral("cli"));
        QVERIFY(!folder.isEmpty());
        const ToolResult result =
            fx.desktop.run(fx.desktop.wine(), {QDir(folder).filePath("t7k5.exe"), argument}, 60000);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, exitCode);
        const QString printed = QString::fromLocal8Bit(result.out).remove(QLatin1Char('\r'));
        if (argument == "--help")
            QVERIFY2(printed.startsWith(out), qPrintable(printed));
        else
            QCOMPARE(printed, out);
        QVERIFY2(QString::fromLocal8Bit(result.err).contains(err), result.err.constData());
    }

    void windowHasItsLayoutsSize() {
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        const QByteArray settings = "4,9600\r\n";
        ProgramWindow* program = fx.startProgram("layout", &settings);
        QVERIFY2(program, qPrintable(fx.why));
        const QSize size = fx.places->windowSize();
        QCOMPARE(program->windowSize(), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        QVERIFY(!program->boxOpen());
    }

    void portOpensAtTheStoredRate_data() {
        QTest::addColumn<int>("rate");
        for (const int rate : {4800, 9600, 14400, 19200})
            QTest::newRow(qPrintable(QString::number(rate))) << rate;
    }
    void portOpensAtTheStoredRate() {
        QFETCH(int, rate);
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        const QByteArray settings = QByteArray("4,") + QByteArray::number(rate) + "\r\n";
        ProgramWindow* program = fx.startProgram("rate", &settings);
        QVERIFY2(program, qPrintable(fx.why));
        const LineSettings line =
            WaitForRate(fx.tap->devicePath(), rate == RateWineCannotSet ? RateWineSetsInstead : rate);
        QVERIFY(line.read);
        QVERIFY2(line.baudRate != LineTap::NotSetUp, "the program did not set the line up");
        if (rate == RateWineCannotSet)
            QEXPECT_FAIL("", WineRateNote, Continue);
        QCOMPARE(line.baudRate, rate);
        QCOMPARE(line.dataBits, 8);
        QCOMPARE(line.parity, false);
        QCOMPARE(line.stopBits, 1);
        QCOMPARE(line.hardwareFlowControl, false);
        // Opening the port sends nothing.
        QTest::qWait(300);
        QCOMPARE(fx.tap->fromProgram(), QByteArray());
    }

    void twoDigitComPortOpens() {
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        QVERIFY(fx.desktop.pointCom(TwoDigitCom, fx.tap->devicePath()));
        const QByteArray settings = "12,19200\r\n";
        ProgramWindow* program = fx.startProgram("com12", &settings);
        QVERIFY2(program, qPrintable(fx.why));
        QCOMPARE(program->textOf("Combo1"), QStringLiteral("COM12"));
        QCOMPARE(WaitForRate(fx.tap->devicePath(), 19200).baudRate, 19200);
        program->click("comDoOnce");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), MeasurementQuery.toHex(' '));
    }

    void singleQueryGoesOutAndTheValuesAppear() {
        ProgramWindow* program = fx.openAt9600("query", &sensorAt9600);
        QVERIFY2(program, qPrintable(fx.why));
        program->click("comDoOnce");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), MeasurementQuery.toHex(' '));
        QVERIFY(fx.tap->waitFromSensor(15));
        const QByteArray reply = fx.tap->fromSensor();
        QCOMPARE(reply.size(), 15);
        QCOMPARE(program->textOf("txtCommand"), CommandText(MeasurementQuery));
        QCOMPARE(program->waitForText("txtState", DumpText(reply)), DumpText(reply));
        const QList<int> regs = RegistersOf(reply);
        QCOMPARE(regs.size(), 5);
        QCOMPARE(program->textOf("txtValue0"), Hundredths(regs[0]));
        QCOMPARE(program->textOf("txtValue1"), Hundredths(regs[1]));
        QCOMPARE(program->textOf("txtValue2"), QString::number(regs[2]));
        QCOMPARE(program->textOf("txtValue3"), Hundredths(regs[3]));
        QCOMPARE(program->textOf("txtValue4"), Hundredths(regs[4] > 32767 ? regs[4] - 65536 : regs[4]));
        QVERIFY(!program->boxOpen());
    }

    void saveWritesCommSetWithCrLf_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("stored"); // empty: no comm.set
        QTest::addColumn<int>("portEntry");     // -1: none picked
        QTest::addColumn<int>("rateEntry");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<int>("rate");
        const QString folder = QStringLiteral("save");
        QTest::newRow("19200 picked")
            << folder << QByteArray("4,9600\r\n") << -1 << 3 << QByteArray("4,19200\r\n") << 19200;
        QTest::newRow("4800 picked") << folder << QByteArray("4,19200\r\n") << -1 << 0
                                     << QByteArray("4,4800\r\n") << 4800;
        QTest::newRow("14400 picked, LF only before")
            << folder << QByteArray("4,9600\n") << -1 << 2 << QByteArray("4,14400\r\n") << 14400;
        QTest::newRow("no comm.set, COM4 picked")
            << folder << QByteArray() << 3 << -1 << QByteArray("4,9600\r\n") << 9600;
        // A Windows user's folders have Chinese names and blanks.
        QTest::newRow("folder 传感器 工具") << QStringLiteral("传感器 工具") << QByteArray("4,9600\r\n") << -1
                                            << 3 << QByteArray("4,19200\r\n") << 19200;
    }
    void saveWritesCommSetWithCrLf() {
        QFETCH(QString, folder);
        QFETCH(QByteArray, stored);
        QFETCH(int, portEntry);
        QFETCH(int, rateEntry);
        QFETCH(QByteArray, saved);
        QFETCH(int, rate);
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        ProgramWindow* program = fx.startProgram(folder, stored.isEmpty() ? nullptr : &stored);
        QVERIFY2(program, qPrintable(fx.why));
        if (portEntry >= 0)
            program->pick("Combo1", portEntry);
        if (rateEntry >= 0)
            program->pick("Combo2", rateEntry);
        program->click("cmdCom");
        QCOMPARE(program->answerBox(),
                 BoxSaying(QStringLiteral("系统提示"), QStringLiteral("串口设置保存成功")));
        QCOMPARE(FileBytes(WineFixture::settingsPath(*program)), saved);
        const int lineRate =
            WaitForRate(fx.tap->devicePath(), rate == RateWineCannotSet ? RateWineSetsInstead : rate)
                .baudRate;
        if (rate == RateWineCannotSet)
            QEXPECT_FAIL("", WineRateNote, Continue);
        QCOMPARE(lineRate, rate);
        // Written beside t7k5.exe, not in the folder the program was started from.
        QVERIFY(!QFile::exists(QDir(fx.desktop.elsewhere()).filePath("comm.set")));
    }

    // With no comm.set no port is selected at start-up, and the save asks for one and writes nothing,
    // as it does on Linux: under Wine, too, that is why no file appeared.
    void saveWithNoPortSelectedAsksForOne() {
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        ProgramWindow* program = fx.startProgram("no-port", nullptr);
        QVERIFY2(program, qPrintable(fx.why));
        program->click("cmdCom");
        QCOMPARE(program->answerBox(), BoxSaying(QStringLiteral("T7K5"), QStringLiteral("请选择端口")));
        QVERIFY(!QFile::exists(WineFixture::settingsPath(*program)));
    }

    // On Windows a COM port that another program holds does not open. Wine does not keep a COM port to
    // one program (two t7k5.exe both open COM4 under it), so a device that refuses to be opened stands
    // in: the program sees the same failed open.
    void portThatWillNotOpenSaysSo() {
        QVERIFY2(fx.startLine(nullptr, LineTap::Opens::Never), qPrintable(fx.why));
        const QByteArray settings = "4,9600\r\n";
        ProgramWindow* program = fx.startProgram("held", &settings);
        QVERIFY2(program, qPrintable(fx.why));
        // Opening fails without a word; the first request says so.
        QVERIFY(!program->boxOpen());
        program->click("comDoOnce");
        QCOMPARE(program->answerBox(), BoxSaying(QStringLiteral("T7K5"), PortClosed));
        // Saving while it will not open still writes comm.set, and says so, as the window always did.
        program->click("cmdCom");
        QCOMPARE(program->answerBox(),
                 BoxSaying(QStringLiteral("系统提示"), QStringLiteral("串口设置保存成功")));
        QCOMPARE(FileBytes(WineFixture::settingsPath(*program)), QByteArray("4,9600\r\n"));
    }

    void missingPortSaysSo() {
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        const QByteArray settings = "9,9600\r\n"; // Wine has no COM9 here
        ProgramWindow* program = fx.startProgram("missing", &settings);
        QVERIFY2(program, qPrintable(fx.why));
        QCOMPARE(program->textOf("Combo1"), QStringLiteral("COM9"));
        program->click("comDoOnce");
        QCOMPARE(program->answerBox(), BoxSaying(QStringLiteral("T7K5"), PortClosed));
        QCOMPARE(fx.tap->fromProgram(), QByteArray());
    }

    void parameterWriteReachesTheSensor() {
        ProgramWindow* program = fx.openAt9600("write", &sensorAt9600);
        QVERIFY2(program, qPrintable(fx.why));
        program->typeInto("txtsetValue7", "-25");
        program->click("cmdSet7");
        const QByteArray write = WithCrc(QByteArray::fromHex("64060A0DFFE7"));
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), write.toHex(' '));
        // The sensor echoes the write.
        QVERIFY(fx.tap->waitFromSensor(8));
        QCOMPARE(fx.tap->fromSensor().toHex(' '), write.toHex(' '));
        // And holds the value: row 7 reads back unsigned.
        program->typeInto("txtsetValue7", "");
        fx.tap->forget();
        program->click("cmdREADS7");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), WithCrc(QByteArray::fromHex("6403000D0001")).toHex(' '));
        QCOMPARE(program->waitForText("txtsetValue7", "65511"), QStringLiteral("65511"));
    }

    void addressChangeReachesTheSensor() {
        ProgramWindow* program = fx.openAt9600("address", &sensorAt9600);
        QVERIFY2(program, qPrintable(fx.why));
        program->typeInto("txtSetID0", "100");
        program->typeInto("txtSetID1", "5");
        program->click("cmdChangeID");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), QByteArray::fromHex("64060B0000054218").toHex(' '));
        QVERIFY(fx.tap->waitFromSensor(8));
        QCOMPARE(program->waitForText("txtStationID", "5"), QStringLiteral("5"));
        // The next query goes to the new address, and the sensor answers there.
        fx.tap->forget();
        program->click("comDoOnce");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), WithCrc(QByteArray::fromHex("050300000005")).toHex(' '));
        QVERIFY(fx.tap->waitFromSensor(15));
        QCOMPARE(static_cast<uint8_t>(fx.tap->fromSensor().at(0)), uint8_t{5});
        const QList<int> regs = RegistersOf(fx.tap->fromSensor());
        QCOMPARE(regs.size(), 5);
        QCOMPARE(program->waitForText("txtValue0", Hundredths(regs[0])), Hundredths(regs[0]));
    }
};

QTEST_MAIN(TstWindowUnderWine)
#include "tst_window_under_wine.moc"
