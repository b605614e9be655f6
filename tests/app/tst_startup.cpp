// Start-up of the window over real pseudo-terminals: comm.set is read, the device address box filled,
// the serial component configured, and the stored rate and port selected in their lists, which opens
// the port at once.
#include "Controls.h"
#include "DropDownList.h"
#include "IdleTimer.h"
#include "MainWindow.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "StatusIndicator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;

namespace {

const QString PortClosedMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");

// One start-up: a settings folder and a port map of its own, recorded message boxes.
struct StartUp {
    QTemporaryDir settingsDir;
    test::PortMap portMap;
    test::RecordingMessageBoxes boxes;
    std::unique_ptr<MainWindow> window;

    QString settingsPath() const { return settingsDir.filePath(QStringLiteral("comm.set")); }
    bool writeSettings(const QByteArray& content) const {
        QFile file(settingsPath());
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }
    QByteArray settingsContent() const {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    MainWindow& load() {
        window = std::make_unique<MainWindow>(WindowConfig{settingsPath(), portMap.path()}, &boxes);
        window->load();
        return *window;
    }
};

} // namespace

class StartUpTest : public QObject {
    Q_OBJECT

    // What every start-up leaves, whatever the settings.
    static void checkCommonOutcome(MainWindow& w, const test::RecordingMessageBoxes& boxes) {
        Controls& c = w.controls();
        QCOMPARE(c.txtStationID->text(), QStringLiteral("100"));
        QCOMPARE(c.status->front(), StatusImage::NotConnected);
        QVERIFY(boxes.shown.empty());
        QVERIFY(!c.Timer1->isTicking());
        QVERIFY(!c.Timer2->isTicking());
        for (QLineEdit* value : c.txtValue)
            QCOMPARE(value->text(), QStringLiteral("0"));
        QVERIFY(c.txtCommand->text().isEmpty());
        QVERIFY(c.txtState->toPlainText().isEmpty());
        QCOMPARE(w.state().ReplyKind, int16_t{ReplyNone});
        QCOMPARE(w.serialPort().RThreshold(), int16_t{1});
        QCOMPARE(w.serialPort().InputMode(), 1);
    }

private Q_SLOTS:
    // The stored port has an entry in the list and a device behind it: it opens at the stored rate.
    void storedPortOpens_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("rateIndex");
        QTest::addColumn<QString>("rateText");

        QTest::newRow("4,19200") << QByteArray("4,19200\r\n") << 4 << 19200 << 3 << "19200";
        QTest::newRow("3,0: rate 9600") << QByteArray("3,0\r\n") << 3 << 9600 << 1 << "9600";
        QTest::newRow("5,0: rate 9600") << QByteArray("5,0\r\n") << 5 << 9600 << 1 << "9600";
        // no rate entry equals 2400: the list keeps its design text, the port runs at 2400 all the same
        QTest::newRow("1,2400: no rate entry") << QByteArray("1,2400\r\n") << 1 << 2400 << -1 << "19200";
        QTest::newRow("16,4800") << QByteArray("16,4800\r\n") << 16 << 4800 << 0 << "4800";
        QTest::newRow("2,14400 without line end") << QByteArray("2,14400") << 2 << 14400 << 2 << "14400";
    }
    void storedPortOpens() {
        QFETCH(QByteArray, settings);
        QFETCH(int, port);
        QFETCH(int, rate);
        QFETCH(int, rateIndex);
        QFETCH(QString, rateText);

        test::PtyPeer peer;
        QVERIFY(peer.isValid());
        StartUp s;
        QVERIFY(s.portMap.link(port, peer.slavePath()));
        QVERIFY(s.writeSettings(settings));

        MainWindow& w = s.load();
        // selecting the port's entry opened it before load() returned
        SerialPort& serial = w.serialPort();
        QVERIFY2(serial.PortOpen(), qPrintable(serial.lastError()));
        QCOMPARE(serial.CommPort(), int16_t(port));
        QCOMPARE(serial.Settings(), QStringLiteral("%1,N,8,1").arg(rate));
        QCOMPARE(serial.lineBaudRate(), rate);
        QCOMPARE(w.state().CommNum, int16_t(port));
        QCOMPARE(w.state().CommRate, int16_t(rate));
        QVERIFY(w.state().CommOpened);

        Controls& c = w.controls();
        QCOMPARE(c.Combo1->ListIndex(), port - 1);
        QCOMPARE(c.Combo1->currentText(), QStringLiteral("COM%1").arg(port));
        QCOMPARE(c.Combo2->ListIndex(), rateIndex);
        QCOMPARE(c.Combo2->currentText(), rateText);
        checkCommonOutcome(w, s.boxes);

        // start-up sends nothing and leaves the settings file as it was
        QTest::qWait(200);
        QVERIFY(peer.received().isEmpty());
        QCOMPARE(s.settingsContent(), settings);
    }

    // The opened port is the one the sensor is on: a query goes out on it.
    void theOpenedPortCarriesTheFirstQuery() {
        test::PtyPeer peer;
        StartUp s;
        QVERIFY(s.portMap.link(4, peer.slavePath()));
        QVERIFY(s.writeSettings("4,19200\r\n"));
        MainWindow& w = s.load();
        w.controls().comDoOnce->click();
        QVERIFY(peer.waitForBytes(8));
        QCOMPARE(peer.takeReceived(), QByteArray::fromHex("640300000005"
                                                          "8C3C"));
        QVERIFY(s.boxes.shown.empty());
    }

    // Another program holds the stored port: start-up says nothing; the first "单次" reports it.
    void storedPortHeldByAnotherProgram() {
        test::PtyPeer peer;
        StartUp s;
        QVERIFY(s.portMap.link(4, peer.slavePath()));
        QVERIFY(s.writeSettings("4,9600\r\n"));
        QSerialPort holder(peer.slavePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

        MainWindow& w = s.load();
        QVERIFY(!w.serialPort().PortOpen());
        QVERIFY(w.state().CommOpened); // the port selection ran to its end
        QCOMPARE(w.controls().Combo1->ListIndex(), 3);
        QCOMPARE(w.controls().Combo2->ListIndex(), 1);
        checkCommonOutcome(w, s.boxes);

        w.controls().comDoOnce->click();
        QCOMPARE(s.boxes.texts(), QStringList{PortClosedMessage});
        QCOMPARE(w.controls().status->front(), StatusImage::NotConnected);
    }

    // The stored port is in the list but has no device: nothing is said at start-up either.
    void storedPortWithoutDevice() {
        StartUp s;
        QVERIFY(s.portMap.link(6, s.settingsDir.filePath(QStringLiteral("no-such-device"))));
        QVERIFY(s.writeSettings("6,9600\r\n"));
        MainWindow& w = s.load();
        QVERIFY(!w.serialPort().PortOpen());
        QVERIFY(w.state().CommOpened);
        QCOMPARE(w.controls().Combo1->ListIndex(), 5);
        checkCommonOutcome(w, s.boxes);
    }

    // A stored port number that the list has no entry for: nothing selected, "COM4" shown, port closed.
    void storedPortWithoutEntry_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("rate");
        QTest::newRow("17,9600") << QByteArray("17,9600\r\n") << 17 << 9600;
        QTest::newRow("0,19200") << QByteArray("0,19200\r\n") << 0 << 19200;
        QTest::newRow("-4,4800") << QByteArray("-4,4800\r\n") << -4 << 4800;
        QTest::newRow("255,0") << QByteArray("255,0\r\n") << 255 << 9600;
    }
    void storedPortWithoutEntry() {
        QFETCH(QByteArray, settings);
        QFETCH(int, port);
        QFETCH(int, rate);
        test::PtyPeer peer;
        StartUp s;
        // COM4 is linked to a device: showing "COM4" must not open it
        QVERIFY(s.portMap.link(4, peer.slavePath()));
        QVERIFY(s.writeSettings(settings));

        MainWindow& w = s.load();
        QCOMPARE(w.state().CommNum, int16_t(port));
        QCOMPARE(w.state().CommRate, int16_t(rate));
        QVERIFY(!w.state().CommOpened);
        QVERIFY(!w.serialPort().PortOpen());
        QCOMPARE(w.controls().Combo1->ListIndex(), -1);
        QCOMPARE(w.controls().Combo1->currentText(), QStringLiteral("COM4"));
        checkCommonOutcome(w, s.boxes);

        // the next query reports the closed port
        w.controls().comDoOnce->click();
        QCOMPARE(s.boxes.texts(), QStringList{PortClosedMessage});
    }

    // A settings file that is missing, unreadable or not two 16-bit numbers starts as 0,0: rate 9600,
    // no port selected, port closed, no message.
    void unusableSettingsStartAsZero_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "missing" << QByteArray();
        QTest::newRow("empty") << "file" << QByteArray();
        QTest::newRow("garbage") << "file" << QByteArray("\x01\xfe garbage \xff", 13);
        QTest::newRow("words") << "file" << QByteArray("COM4,19200\r\n");
        QTest::newRow("port beyond 16 bits") << "file" << QByteArray("70000,9600\r\n");
        QTest::newRow("rate beyond 16 bits") << "file" << QByteArray("4,115200\r\n");
        QTest::newRow("one number") << "file" << QByteArray("4\r\n");
        QTest::newRow("a folder") << "folder" << QByteArray();
    }
    void unusableSettingsStartAsZero() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        test::PtyPeer peer;
        StartUp s;
        QVERIFY(s.portMap.link(4, peer.slavePath()));
        if (kind == QLatin1String("file"))
            QVERIFY(s.writeSettings(content));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(s.settingsDir.path()).mkdir(QStringLiteral("comm.set")));

        MainWindow& w = s.load();
        QCOMPARE(w.state().CommNum, int16_t{0});
        QCOMPARE(w.state().CommRate, int16_t{9600});
        QVERIFY(!w.state().CommOpened);
        QVERIFY(!w.serialPort().PortOpen());
        QCOMPARE(w.serialPort().Settings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(w.controls().Combo1->ListIndex(), -1);
        QCOMPARE(w.controls().Combo1->currentText(), QStringLiteral("COM4"));
        QCOMPARE(w.controls().Combo2->ListIndex(), 1);
        QCOMPARE(w.controls().Combo2->currentText(), QStringLiteral("9600"));
        checkCommonOutcome(w, s.boxes);
        // start-up never writes the file
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFile::exists(s.settingsPath()));
        if (kind == QLatin1String("file"))
            QCOMPARE(s.settingsContent(), content);
    }
};

QTEST_MAIN(StartUpTest)
#include "tst_startup.moc"
