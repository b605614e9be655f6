// comm.set broken in every way a technician's machine can break it, and saves interrupted by the
// program being killed mid-write: the window always starts, and the saved settings are never lost.
#include "DropDownList.h"
#include "MainWindow.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RecordingMessageBoxes.h"
#include "SaveKills.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "StatusIndicator.h"
#include "UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using namespace t7k5;

namespace {

const QByteArray OldContent = "1,4800\r\n";
const QByteArray NewContent = "16,14400\r\n";

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Sets an environment variable for as long as it lives.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const QString& value)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentVariable() {
        if (wasSet_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool wasSet_;
    QByteArray old_;
};

} // namespace

class SettingsFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whatever stands at comm.set's place, the window starts as a file of 0,0 would: rate 9600, no port
    // selected, the port closed, no message; and it leaves whatever is there as it was. COM1, COM4 and
    // COM16 all lead to a live terminal, so that a port opened by mistake would show.
    void brokenSettingsStartAsZero_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "missing" << QByteArray();
        QTest::newRow("empty") << "file" << QByteArray();
        QTest::newRow("garbage") << "file" << QByteArray("\x7f\x45\x4c\x46\x02\x01\x00\xff garbage", 16);
        QTest::newRow("a folder") << "folder" << QByteArray();
        QTest::newRow("port beyond 16 bits") << "file" << QByteArray("70000,9600\r\n");
        QTest::newRow("one number") << "file" << QByteArray("4\r\n");
        QTest::newRow("three numbers") << "file" << QByteArray("4,9600,1\r\n");
        QTest::newRow("junk after the line") << "file" << QByteArray("4,9600 x\r\n");
        QTest::newRow("a NUL inside") << "file"
                                      << QByteArray("4,96\0"
                                                    "00\r\n",
                                                    9);
        QTest::newRow("hex numbers") << "file" << QByteArray("0x4,0x2580\r\n");
        QTest::newRow("a megabyte of digits") << "file" << QByteArray(1 << 20, '7');
        QTest::newRow("UTF-16") << "file"
                                << QByteArray("\xff\xfe"
                                              "4\0,\0"
                                              "9\0"
                                              "6\0"
                                              "0\0"
                                              "0\0",
                                              14);
        QTest::newRow("a dangling link") << "dangling" << QByteArray();
        QTest::newRow("a link to a folder") << "folderlink" << QByteArray();
        QTest::newRow("a pipe") << "fifo" << QByteArray();
    }
    void brokenSettingsStartAsZero() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("comm.set");
        test::PtyPeer peer;
        test::PortMap portMap;
        for (int port : {1, 4, 16})
            QVERIFY(portMap.link(port, peer.slavePath()));
        if (kind == QLatin1String("file"))
            QVERIFY(WriteFile(path, content));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir("comm.set"));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        else if (kind == QLatin1String("folderlink"))
            QVERIFY(QDir(dir.path()).mkdir("elsewhere") && QFile::link(dir.filePath("elsewhere"), path));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        test::RecordingMessageBoxes boxes;
        MainWindow window(WindowConfig{path, portMap.path()}, &boxes);
        window.load();
        const Controls& c = window.controls();
        QCOMPARE(window.state().CommNum, int16_t{0});
        QCOMPARE(window.state().CommRate, int16_t{9600});
        QVERIFY(!window.state().CommOpened);
        QVERIFY(!window.serialPort().PortOpen());
        QCOMPARE(window.serialPort().Settings(), QString("9600,N,8,1"));
        QCOMPARE(c.Combo1->ListIndex(), -1);
        QCOMPARE(c.Combo1->currentText(), QString("COM4"));
        QCOMPARE(c.Combo2->ListIndex(), 1);
        QCOMPARE(c.Combo2->currentText(), QString("9600"));
        QCOMPARE(c.txtStationID->text(), QString("100"));
        QCOMPARE(c.status->front(), StatusImage::NotConnected);
        QVERIFY(boxes.shown.empty());
        QTest::qWait(50);
        QCOMPARE(peer.received(), QByteArray());

        // Start-up reads; it never writes, creates or removes anything there.
        const QFileInfo after(path);
        if (kind == QLatin1String("missing"))
            QVERIFY(!after.exists() && !after.isSymLink());
        else if (kind == QLatin1String("file"))
            QCOMPARE(ContentOf(path), content);
        else if (kind == QLatin1String("folder"))
            QVERIFY(after.isDir() && !after.isSymLink());
        else
            QVERIFY(after.isSymLink() || kind == QLatin1String("fifo"));
    }

    // A save killed at random moments, 50 times: comm.set is always exactly the old line or the new one,
    // never cut short; a temporary file left behind is never read as the settings, and the window starts
    // from what comm.set says.
    void installedProgramSavesInTheUserFolder_data();
    void installedProgramSavesInTheUserFolder();
    void interruptedWindowSavesLeaveTheOldOrTheNewLine_data();
    void interruptedWindowSavesLeaveTheOldOrTheNewLine();

    void interruptedSavesLeaveTheOldOrTheNewLine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("comm.set");
        QVERIFY(WriteFile(path, OldContent));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u", seed);
        QRandomGenerator random(seed);

        int changed = 0;
        QByteArray before = ContentOf(path);
        for (int round = 0; round < 50; ++round) {
            QProcess writer;
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QStringLiteral(T7K5_SETTINGS_WRITER_PATH), {path});
            QVERIFY(writer.waitForStarted(5000));
            // Every fifth round is killed at once, before it may have saved anything; the others once
            // they have saved at least once, somewhere in the middle of their next saves.
            if (round % 5 != 0) {
                QVERIFY(QTest::qWaitFor([&] { return writer.canReadLine(); }, 5000));
                QCOMPARE(writer.readLine(), QByteArray("saved\n"));
                QTest::qWait(static_cast<int>(random.bounded(20)));
            }
            QCOMPARE(::kill(static_cast<pid_t>(writer.processId()), SIGKILL), 0);
            QVERIFY(writer.waitForFinished(5000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            const QByteArray now = ContentOf(path);
            QVERIFY2(now == OldContent || now == NewContent,
                     qPrintable(QString("round %1: %2").arg(round).arg(QString(now.toHex(' ')))));
            const StoredSettings read = ReadSettingsFile(path);
            QCOMPARE(read.CommNum, int16_t(now == OldContent ? 1 : 16));
            QCOMPARE(read.CommRate, int16_t(now == OldContent ? 4800 : 14400));
            if (now != before)
                ++changed;
            before = now;
        }
        // The saves were really under way when they were killed.
        QVERIFY2(changed > 0, "comm.set never changed");

        // What else the killed saves left in the folder: none of it is comm.set.
        const QStringList others =
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        qInfo("comm.set changed in %d of 50 rounds; left beside it: %s", changed,
              qPrintable(others.filter(QRegularExpression("^(?!comm\\.set$)")).join(", ")));
        QVERIFY(others.contains("comm.set"));

        // The window starts from comm.set alone.
        test::PtyPeer peer;
        test::PortMap portMap;
        const int port = before == OldContent ? 1 : 16;
        QVERIFY(portMap.link(port, peer.slavePath()));
        test::RecordingMessageBoxes boxes;
        MainWindow window(WindowConfig{path, portMap.path()}, &boxes);
        window.load();
        QCOMPARE(window.state().CommNum, int16_t(port));
        QCOMPARE(window.state().CommRate, int16_t(port == 1 ? 4800 : 14400));
        QVERIFY(window.serialPort().PortOpen());
        QVERIFY(boxes.shown.empty());
    }
};

// An installed program: its folder cannot be written. The window reads the comm.set left beside it,
// "保存设置" writes the user's configuration folder (made by that first save), the next start reads
// the user's; when that folder cannot be made either, the save says why, as any failed save does.
void SettingsFaultsTest::installedProgramSavesInTheUserFolder_data() {
    QTest::addColumn<bool>("userFolderBlocked"); // a plain file stands where the folder must go
    QTest::newRow("user folder made by the save") << false;
    QTest::newRow("unwritable user folder") << true;
}

void SettingsFaultsTest::installedProgramSavesInTheUserFolder() {
    QFETCH(bool, userFolderBlocked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("bin");
    QVERIFY(QDir().mkpath(program));
    QVERIFY(WriteFile(program + "/comm.set", OldContent));
    const QString configHome = dir.filePath("config");
    if (userFolderBlocked)
        QVERIFY(WriteFile(configHome, "not a folder"));
    const QString saved = configHome + "/t7k5/comm.set";
    EnvironmentVariable xdg("XDG_CONFIG_HOME", configHome);
    test::UnwritableFolder installed(program);
    if (!installed.ok())
        QSKIP("this machine cannot make a folder that this user cannot write in");

    test::PtyPeer peer;
    test::PortMap portMap;
    for (int port : {1, 16})
        QVERIFY(portMap.link(port, peer.slavePath()));
    const auto configFor = [&] {
        WindowConfig config = WindowConfigFor(FindSettingsPlace(program));
        config.portMapDir = portMap.path();
        return config;
    };
    {
        test::RecordingMessageBoxes boxes;
        MainWindow window(configFor(), &boxes);
        window.load();
        QCOMPARE(window.state().CommNum, int16_t{1});
        QCOMPARE(window.state().CommRate, int16_t{4800});
        QVERIFY(window.serialPort().PortOpen());

        window.controls().Combo1->setCurrentIndex(15);
        window.controls().Combo2->setCurrentIndex(2);
        QCOMPARE(window.controls().Combo2->currentText(), QString("14400"));
        window.controls().cmdCom->click();
        QCOMPARE(boxes.shown.size(), size_t(1));
        if (userFolderBlocked) {
            const QString prefix =
                QStringLiteral("串口设置保存失败：") + QDir::toNativeSeparators(saved) + ": ";
            QVERIFY2(boxes.shown[0].text.startsWith(prefix), qPrintable(boxes.shown[0].text));
            QVERIFY2(boxes.shown[0].text.size() > prefix.size(), "the reason follows the path");
            QCOMPARE(ContentOf(configHome), QByteArray("not a folder"));
        } else {
            QCOMPARE(boxes.shown[0].text, QStringLiteral("串口设置保存成功"));
            QCOMPARE(ContentOf(saved), NewContent);
        }
    }
    // The program's folder is as it was installed.
    installed.release();
    QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"comm.set"});
    QCOMPARE(ContentOf(program + "/comm.set"), OldContent);

    // The next start reads the user's own save, not the one beside the program.
    test::UnwritableFolder again(program);
    QVERIFY(again.ok());
    test::RecordingMessageBoxes boxes;
    MainWindow window(configFor(), &boxes);
    window.load();
    QCOMPARE(window.state().CommNum, int16_t(userFolderBlocked ? 1 : 16));
    QCOMPARE(window.state().CommRate, int16_t(userFolderBlocked ? 4800 : 14400));
    QVERIFY(boxes.shown.empty());
}

// "保存设置" itself killed at random moments, 50 times: the window saver presses it over and over
// through the window's own handler, with comm.set where the window keeps it (beside a portable program,
// or in the user's folder for an installed one), and is killed with SIGKILL. comm.set is always the old
// line or the new one, whole, and the window starts from it.
void SettingsFaultsTest::interruptedWindowSavesLeaveTheOldOrTheNewLine_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("beside the program") << false;
    QTest::newRow("in the user's folder") << true;
}

void SettingsFaultsTest::interruptedWindowSavesLeaveTheOldOrTheNewLine() {
    QFETCH(bool, installed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("bin");
    const QString configHome = dir.filePath("config");
    QVERIFY(QDir().mkpath(program));
    test::PtyPeer peer;
    test::PortMap portMap;
    for (int port : {1, 16})
        QVERIFY(portMap.link(port, peer.slavePath()));

    faults::SaveKillsSetup setup;
    setup.saver = QStringLiteral(T7K5_WINDOW_SAVER_PATH);
    setup.programDir = program;
    setup.environment = QProcessEnvironment::systemEnvironment();
    setup.environment.insert("T7K5_PORTS_DIR", portMap.path());
    setup.environment.insert("XDG_CONFIG_HOME", configHome);
    setup.device = peer.slavePath();
    setup.settingsPath = (installed ? configHome + "/t7k5" : program) + "/comm.set";
    QVERIFY(QDir().mkpath(QFileInfo(setup.settingsPath).path()));
    QVERIFY(WriteFile(setup.settingsPath, faults::SavedOld));
    std::unique_ptr<test::UnwritableFolder> locked;
    if (installed) {
        locked = std::make_unique<test::UnwritableFolder>(program);
        if (!locked->ok())
            QSKIP("this machine cannot make a folder that this user cannot write in");
    }

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments from seed %u", seed);
    const faults::SaveKillsResult result = faults::KillSavesAtRandom(setup, 50, seed);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(result.rounds, 50);
    // The saves were really under way when they were killed.
    QVERIFY2(result.changed > 0, "comm.set never changed");
    qInfo("comm.set changed in %d of 50 rounds; left beside it: %s", result.changed,
          qPrintable(result.leftBeside.join(", ")));
    if (installed)
        QCOMPARE(QDir(program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});

    // The window starts from what comm.set says, and opens that port (a line of its own).
    test::PtyPeer line;
    for (int port : {1, 16})
        QVERIFY(portMap.link(port, line.slavePath()));
    const QByteArray last = ContentOf(setup.settingsPath);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", configHome);
    WindowConfig config = WindowConfigFor(FindSettingsPlace(program));
    QCOMPARE(config.settingsFilePath, setup.settingsPath);
    config.portMapDir = portMap.path();
    test::RecordingMessageBoxes boxes;
    MainWindow window(config, &boxes);
    window.load();
    QCOMPARE(window.state().CommNum, int16_t(last == faults::SavedOld ? 1 : 16));
    QCOMPARE(window.state().CommRate, int16_t(last == faults::SavedOld ? 4800 : 14400));
    QVERIFY(window.serialPort().PortOpen());
    QVERIFY(boxes.shown.empty());
}

QTEST_MAIN(SettingsFaultsTest)
#include "tst_settings_faults.moc"
