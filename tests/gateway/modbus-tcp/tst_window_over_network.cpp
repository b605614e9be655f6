// The real window with its COM9 linked to a line over the network (t7k5-cli link 9 tcp://...): Modbus
// TCP to the real gateway, which polls its simulated sensor all the while, and RTU over TCP through a
// relay to a simulated sensor of its own. Every window function works as on a serial port, and a line
// that cannot be reached, or goes, is a port found closed.
#include "CliProcess.h"
#include "Controls.h"
#include "Form.h"
#include "GatewayParts.h"
#include "MainWindow.h"
#include "RawHttpClient.h"
#include "RecordingMessageBoxes.h"
#include "RtuRelay.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "StatusIndicator.h"
#include "TrafficLog.h"
#include "WindowState.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;
using namespace t7k5::test;

namespace {

// The window's factory address: the address both sensors answer at.
constexpr int SensorAddress = 100;
const QString PortClosed = QStringLiteral("打开串口出错，请确定串口是否已被占用");

QString ConfigText(const QString& device, quint16 modbusPort, quint16 httpPort) {
    return QStringLiteral("[line]\nport = \"%1\"\nbaud = 19200\ntimeout_ms = 300\nretries = 1\n\n"
                          "[[sensor]]\nname = \"bed\"\naddress = %2\ninterval_ms = 300\n\n"
                          "[modbus_tcp]\nlisten = \"127.0.0.1:%3\"\nwrites = true\nforward_any = true\n\n"
                          "[http]\nlisten = \"127.0.0.1:%4\"\n")
        .arg(device)
        .arg(SensorAddress)
        .arg(modbusPort)
        .arg(httpPort);
}

// The registers of a function 3 reply, read from the dump text the window shows.
QList<int> RegistersInDump(const QString& dump) {
    const QByteArray bytes = QByteArray::fromHex(dump.toLatin1());
    QList<int> registers;
    if (bytes.size() < 5)
        return registers;
    const int count = static_cast<uint8_t>(bytes[2]) / 2;
    for (int k = 0; k < count && 4 + 2 * k < bytes.size(); ++k)
        registers << (static_cast<uint8_t>(bytes[3 + 2 * k]) * 256 + static_cast<uint8_t>(bytes[4 + 2 * k]));
    return registers;
}

QString Hundredths(int v) {
    const int a = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3").arg(v < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// The polls of the gateway's sensor that came back ok, from its metrics.
double OkPolls(quint16 httpPort) {
    const web::test::RawResponse response = web::test::Fetch(httpPort, "GET", "/metrics");
    double sum = 0;
    for (const QByteArray& line : response.body.split('\n'))
        if (line.startsWith("t7k5_polls_total{") && line.contains("sensor=\"bed\"") &&
            line.contains("status=\"ok\""))
            sum += line.mid(line.lastIndexOf(' ') + 1).toDouble();
    return response.status == 200 ? sum : -1;
}

} // namespace

class WindowOverNetworkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void singleQueryShowsTheFiveValues_data();
    void singleQueryShowsTheFiveValues();
    void batchReadFillsTheRows_data();
    void batchReadFillsTheRows();
    void rowWriteReachesTheSensor_data();
    void rowWriteReachesTheSensor();
    void addressQueryFindsTheSensor_data();
    void addressQueryFindsTheSensor();
    void changedAddressIsWhereTheWindowTalksNext_data();
    void changedAddressIsWhereTheWindowTalksNext();
    void trafficLogOverTheNetwork();
    void gatewayGoesOnPolling();
    void lineThatCannotBeReached_data();
    void lineThatCannotBeReached();
    void converterGoneIsALostPort();

private:
    QString tcpName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(modbusPort_); }
    QString rtuName() const { return QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(relay_.port()); }
    void addLineRows();
    // Links the window's COM9 to name with t7k5-cli, as a user does, and starts the window with
    // comm.set "9,19200", which opens COM9 at start-up.
    void startWindow(const QString& name);
    Controls& c() { return window_->controls(); }
    WindowState& state() { return window_->state(); }

    QTemporaryDir lineMap_; // the sensors' own links
    SimProcess gatewaySim_;
    GatewayProcess gateway_;
    quint16 modbusPort_ = 0;
    quint16 httpPort_ = 0;
    SimProcess relaySim_;
    RtuRelay relay_;

    std::unique_ptr<QTemporaryDir> windowDir_; // comm.set and the window's port map
    RecordingMessageBoxes boxes_;
    std::unique_ptr<MainWindow> window_;
};

void WindowOverNetworkTest::initTestCase() {
    QVERIFY(lineMap_.isValid());
    QVERIFY2(gatewaySim_.start({"--ports", lineMap_.path(), "--com", "4", "--baud", "19200"}),
             qPrintable(gatewaySim_.errorText()));
    QVERIFY2(relaySim_.start({"--ports", lineMap_.path(), "--com", "5", "--baud", "19200"}),
             qPrintable(relaySim_.errorText()));
    QVERIFY2(relay_.start(relaySim_.device), qPrintable(relay_.errorText()));
    modbusPort_ = FreePort();
    httpPort_ = FreePort();
    QVERIFY(gateway_.start(ConfigText(gatewaySim_.device, modbusPort_, httpPort_), lineMap_.path()));
    QVERIFY2(gateway_.waitForLog(QStringLiteral("modbus-tcp: listening"), 15000), qPrintable(gateway_.log()));
    QVERIFY2(WaitUntil([&] { return OkPolls(httpPort_) >= 1; }, 15000), qPrintable(gateway_.log()));
}

void WindowOverNetworkTest::cleanup() {
    window_.reset();
    windowDir_.reset();
    boxes_.clear();
}

void WindowOverNetworkTest::addLineRows() {
    QTest::addColumn<bool>("modbusTcp");
    QTest::newRow("Modbus TCP to the gateway") << true;
    QTest::newRow("RTU over TCP to a converter") << false;
}

void WindowOverNetworkTest::startWindow(const QString& name) {
    windowDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(windowDir_->isValid());
    const QString map = windowDir_->filePath(QStringLiteral("ports"));
    const CliResult link = RunCli({"link", "9", name}, map);
    QVERIFY2(link.exitCode == 0, qPrintable(link.err));
    QFile settings(windowDir_->filePath(QStringLiteral("comm.set")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("9,19200\r\n");
    settings.close();
    window_ = std::make_unique<MainWindow>(WindowConfig{settings.fileName(), map}, &boxes_);
    window_->load();
    window_->show();
}

void WindowOverNetworkTest::singleQueryShowsTheFiveValues_data() {
    addLineRows();
}

// 单次 right after start-up: the query goes out once the connection is made, and the reply lands in the
// five boxes as a serial reply does.
void WindowOverNetworkTest::singleQueryShowsTheFiveValues() {
    QFETCH(bool, modbusTcp);
    startWindow(modbusTcp ? tcpName() : rtuName());
    QVERIFY(window_->serialPort().PortOpen());
    QVERIFY(state().CommOpened);
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QCOMPARE(c().txtCommand->text(), QStringLiteral("64 03 00 00 00 05 8C 3C "));
    QTRY_COMPARE_WITH_TIMEOUT(state().CommEventCount, 1, 5000);
    const QList<int> regs = RegistersInDump(c().txtState->toPlainText());
    QCOMPARE(regs.size(), 5);
    // The reply as the window shows it: RTU-shaped, CRC and all.
    QCOMPARE(c().txtState->toPlainText().simplified().split(QLatin1Char(' ')).size(), 15);
    QCOMPARE(c().txtValue[0]->text(), Hundredths(regs[0]));
    QCOMPARE(c().txtValue[1]->text(), Hundredths(regs[1]));
    QCOMPARE(c().txtValue[2]->text(), QString::number(regs[2]));
    QCOMPARE(c().txtValue[3]->text(), Hundredths(regs[3]));
    QCOMPARE(c().txtValue[4]->text(), Hundredths(regs[4] > 32768 ? regs[4] - 65536 : regs[4]));
    QVERIFY(regs[0] > 0 && regs[0] < 6000);
    QVERIFY(regs[1] > 0 && regs[1] <= 10000);
    QCOMPARE(c().status->front(), StatusImage::Connected);
    QVERIFY(boxes_.shown.empty());
}

void WindowOverNetworkTest::batchReadFillsTheRows_data() {
    addLineRows();
}

// 批量读参数: the 25 registers in one reply, rows 1 .. 24 the same values t7k5-cli params reads over the
// same line afterwards (the relay, as many converters, serves one client at a time: the tool's connection
// ends the window's).
void WindowOverNetworkTest::batchReadFillsTheRows() {
    QFETCH(bool, modbusTcp);
    const QString name = modbusTcp ? tcpName() : rtuName();
    startWindow(name);
    for (QLineEdit* box : c().txtsetValue)
        box->setText(QString());
    c().cmdReadRef->click();
    QTRY_VERIFY_WITH_TIMEOUT(!c().txtsetValue[24]->text().isEmpty(), 5000);
    QVERIFY(boxes_.shown.empty());

    const CliResult params = RunCli({"params", "--port", name, "--baud", "19200", "--address",
                                     QString::number(SensorAddress), "--format", "csv"},
                                    windowDir_->path(), 60000);
    QVERIFY2(params.exitCode == 0, qPrintable(params.err));
    const QStringList rows = params.outLines().mid(1);
    QCOMPARE(rows.size(), ParameterRowCount);
    // Row 0 has no box that a batch reply fills, on any line.
    QVERIFY(c().txtsetValue[0]->text().isEmpty());
    for (int row = 1; row < ParameterRowCount; ++row)
        QCOMPARE(c().txtsetValue[row]->text(), rows[row].section(QLatin1Char(','), -1));
}

void WindowOverNetworkTest::rowWriteReachesTheSensor_data() {
    QTest::addColumn<bool>("modbusTcp");
    QTest::addColumn<int>("value");
    QTest::newRow("Modbus TCP to the gateway") << true << 12;
    QTest::newRow("RTU over TCP to a converter") << false << 13;
}

// 设置 on row 7: the echo comes back as on a serial line, 读出 shows the value in the row, and the sensor
// holds it, as t7k5-cli reads it over the same line afterwards.
void WindowOverNetworkTest::rowWriteReachesTheSensor() {
    QFETCH(bool, modbusTcp);
    QFETCH(int, value);
    const QString name = modbusTcp ? tcpName() : rtuName();
    startWindow(name);
    c().txtsetValue[7]->setText(QString::number(value));
    QTest::mouseClick(c().cmdSet[7], Qt::LeftButton);
    const QString echo = QStringLiteral(" 64 06 0A 0D 00 %1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    QTRY_VERIFY_WITH_TIMEOUT(c().txtState->toPlainText().startsWith(echo), 5000);
    QTest::qWait(100); // the rest of the echo, before the next request drops what has come

    c().txtsetValue[7]->setText(QString());
    QTest::mouseClick(c().cmdREADS[7], Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c().txtsetValue[7]->text(), QString::number(value), 5000);
    QVERIFY(boxes_.shown.empty());

    const CliResult get = RunCli({"get", "7", "--port", name, "--baud", "19200", "--address",
                                  QString::number(SensorAddress), "--format", "csv"},
                                 windowDir_->path(), 60000);
    QVERIFY2(get.exitCode == 0, qPrintable(get.err));
    QCOMPARE(get.outLines().value(1).section(QLatin1Char(','), -1), QString::number(value));
}

void WindowOverNetworkTest::addressQueryFindsTheSensor_data() {
    addLineRows();
}

// 读地址: the fixed query to 250 (through the gateway with forward_any) finds the one sensor on the line.
void WindowOverNetworkTest::addressQueryFindsTheSensor() {
    QFETCH(bool, modbusTcp);
    startWindow(modbusTcp ? tcpName() : rtuName());
    QTest::mouseClick(c().cmdReadAdd, Qt::LeftButton);
    QCOMPARE(c().txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QTRY_COMPARE_WITH_TIMEOUT(c().txtSetID[0]->text(), QString::number(SensorAddress), 5000);
    QVERIFY(boxes_.shown.empty());
}

void WindowOverNetworkTest::changedAddressIsWhereTheWindowTalksNext_data() {
    addLineRows();
}

// 执行: the sensor takes the new address (through the gateway with forward_any, which carries any unit),
// the window talks to it there, and it is moved back.
void WindowOverNetworkTest::changedAddressIsWhereTheWindowTalksNext() {
    QFETCH(bool, modbusTcp);
    startWindow(modbusTcp ? tcpName() : rtuName());
    const auto moveTo = [this](int address, const QString& frame) {
        c().txtSetID[1]->setText(QString::number(address));
        QTest::mouseClick(c().cmdChangeID, Qt::LeftButton);
        QCOMPARE(c().txtCommand->text(), frame);
        QTRY_COMPARE_WITH_TIMEOUT(c().txtStationID->text(), QString::number(address), 5000);
        QCOMPARE(c().txtSetID[0]->text(), QString::number(address));
        QTest::qWait(100); // the rest of the echo
    };
    // The address to change is the one 读地址 found.
    QTest::mouseClick(c().cmdReadAdd, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(c().txtSetID[0]->text(), QString::number(SensorAddress), 5000);
    QTest::qWait(100);
    moveTo(5, QStringLiteral("64 06 0B 00 00 05 42 18 "));
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QCOMPARE(c().txtCommand->text().left(3), QStringLiteral("05 "));
    QTRY_COMPARE_WITH_TIMEOUT(RegistersInDump(c().txtState->toPlainText()).size(), 5, 5000);
    moveTo(SensorAddress, QStringLiteral("05 06 0B 00 00 64 8B 81 "));
    QVERIFY(boxes_.shown.empty());
}

// The window's traffic log (t7k5 --log) over a network line: the RTU frames the window sent and got,
// with the verdict, as over a serial line.
void WindowOverNetworkTest::trafficLogOverTheNetwork() {
    startWindow(tcpName());
    QBuffer log;
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
    TrafficLog traffic(window_->serialPort().line(), log);
    connect(window_.get(), &MainWindow::requestSent, &traffic, &TrafficLog::requestSent);
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(log.data().contains(" : ok "), 5000);
    const QStringList lines = QString::fromUtf8(log.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(QStringLiteral("tx 64 03 00 00 00 05 8C 3C")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral(" rx 64 03 0A ")), qPrintable(lines[1]));
    QCOMPARE(lines[1].section(QStringLiteral(" rx"), 1).section(QStringLiteral(" : "), 0, 0),
             c().txtState->toPlainText());
}

// The window polling through the gateway takes the line's queue in turns with the gateway's own polls:
// both go on.
void WindowOverNetworkTest::gatewayGoesOnPolling() {
    startWindow(tcpName());
    const double before = OkPolls(httpPort_);
    QVERIFY(before >= 1);
    c().txtTimerSet->setText(QStringLiteral("100"));
    QTest::mouseClick(c().cmdOneM, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(c().lblCounter->text().toInt() >= 10, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(OkPolls(httpPort_) >= before + 3, 10000);
    QTest::mouseClick(c().cmdStopOnce, Qt::LeftButton);
    QVERIFY(state().CommEventCount >= 9);
    QVERIFY(boxes_.shown.empty());
    QVERIFY(gateway_.running());
}

void WindowOverNetworkTest::lineThatCannotBeReached_data() {
    QTest::addColumn<QString>("name");
    const quint16 closed = FreePort();
    QTest::newRow("Modbus TCP, nothing listening") << QStringLiteral("tcp://127.0.0.1:%1").arg(closed);
    QTest::newRow("RTU over TCP, nothing listening") << QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(closed);
}

// A connection that cannot be made: the port is found closed by the next request, with the window's
// own message, as a serial port that cannot be opened.
void WindowOverNetworkTest::lineThatCannotBeReached() {
    QFETCH(QString, name);
    startWindow(name);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->serialPort().PortOpen(), 6000);
    QVERIFY(boxes_.shown.empty());
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QCOMPARE(boxes_.texts(), QStringList{PortClosed});
    QCOMPARE(c().status->front(), StatusImage::NotConnected);
    QVERIFY(!state().CommOpened);
}

// The converter going away while the window is connected: the next request finds the port closed.
void WindowOverNetworkTest::converterGoneIsALostPort() {
    startWindow(rtuName());
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(state().CommEventCount, 1, 5000);
    relay_.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->serialPort().PortOpen(), 5000);
    QVERIFY(boxes_.shown.empty());
    QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
    QCOMPARE(boxes_.texts(), QStringList{PortClosed});
    QCOMPARE(c().status->front(), StatusImage::NotConnected);
}

QTEST_MAIN(WindowOverNetworkTest)
#include "tst_window_over_network.moc"
