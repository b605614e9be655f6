// The Windows installer ($T7K5_WINDOWS_INSTALLER, made by scripts/windows beside the zip) under Wine, as
// an administrator runs it: a silent install (/S) into Program Files with a Start menu entry and an
// Uninstall key; the installed t7k5.exe, in a folder its user cannot write, reads the simulated sensor
// on COM4 and keeps its settings in %APPDATA%\t7k5\; a silent uninstall leaves nothing in Program Files.
// The cases run in order, each on what the one before left.
//
// Wine has no access lists and lets its user write everywhere in the prefix; the folder is made one that
// the user cannot write (write bits off, and the immutable flag for root) as Program Files is for a
// Windows user, and made writable again for the uninstaller, which Windows runs with administrator rights.
#include "LineSettings.h"
#include "UnwritableFolder.h"
#include "WineFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace t7k5::test;

namespace {

const QByteArray MeasurementQuery = QByteArray::fromHex("6403000000058C3C");
const QString UninstallKey =
    QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\t7k5");

QString Installer() {
    return qEnvironmentVariable("T7K5_WINDOWS_INSTALLER");
}

// Every file under folder, as relative paths with a checksum of each: what a folder holds, byte for byte.
QStringList Contents(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray sum =
            file.open(QIODevice::ReadOnly)
                ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                : QByteArray("unreadable");
        entries << QDir(folder).relativeFilePath(path) + QStringLiteral(" ") +
                       QString::fromLatin1(sum.left(16));
    }
    entries.sort();
    return entries;
}

QStringList Names(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 200) {
        if (done())
            return true;
        QTest::qWait(200);
    }
    return false;
}

} // namespace

class TstInstallerUnderWine : public WineTests {
    Q_OBJECT
    const QStringList sensorAt9600{QStringLiteral("--baud"), QStringLiteral("9600")};

    QString driveC() const {
        return fx.desktop.environment().value(QStringLiteral("WINEPREFIX")) + "/drive_c";
    }
    QString programFiles() const { return driveC() + QStringLiteral("/Program Files"); }
    QString installed() const { return programFiles() + QStringLiteral("/t7k5"); }
    QString startMenuEntry() const {
        return driveC() + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs/t7k5.lnk");
    }
    // %APPDATA% of the prefix's user, as a path of this machine.
    QString appData() {
        const ToolResult echoed =
            fx.desktop.run(fx.desktop.wine(),
                           {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo %APPDATA%")});
        const QString windowsPath = QString::fromLocal8Bit(echoed.out).trimmed();
        const ToolResult unix = fx.desktop.run(
            fx.desktop.wine(), {QStringLiteral("winepath"), QStringLiteral("-u"), windowsPath});
        // winepath answers through dosdevices/c:; the same folder by its own name.
        return QFileInfo(QString::fromLocal8Bit(unix.out).trimmed()).canonicalFilePath();
    }
    ToolResult uninstallKey() {
        return fx.desktop.run(fx.desktop.wine(),
                              {QStringLiteral("reg"), QStringLiteral("query"), UninstallKey});
    }

    // Starts the installed window and waits until it has COM4 open at 9600 baud.
    ProgramWindow* startInstalled(const QString& logName) {
        fx.programs.push_back(std::make_unique<ProgramWindow>(
            fx.desktop, *fx.places, installed(), QDir(fx.desktop.elsewhere()).filePath(logName)));
        if (!fx.programs.back()->start(&fx.why))
            return nullptr;
        return fx.programs.back().get();
    }

    // Presses "单次" and checks the sensor's reply reached the boxes.
    void queryReachesTheBoxes(ProgramWindow& program) {
        program.click("comDoOnce");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), MeasurementQuery.toHex(' '));
        QVERIFY(fx.tap->waitFromSensor(15));
        const QByteArray reply = fx.tap->fromSensor();
        QCOMPARE(reply.left(3).toHex(' '), QByteArray("64 03 0a"));
        QCOMPARE(program.waitForText("txtState", DumpText(reply)), DumpText(reply));
        // Illuminance, register 2, is shown whole.
        const int illuminance = static_cast<uint8_t>(reply[7]) * 256 + static_cast<uint8_t>(reply[8]);
        QCOMPARE(program.textOf("txtValue2"), QString::number(illuminance));
        QVERIFY(!program.boxOpen());
    }

    QStringList programFilesBefore_;
    QString settings_;

private Q_SLOTS:
    void initTestCase() {
        if (WindowsZip().isEmpty() || Installer().isEmpty())
            QSKIP("no Windows installer named ($T7K5_WINDOWS_INSTALLER): scripts/test builds it with "
                  "scripts/windows");
        QVERIFY2(QFile::exists(Installer()), qPrintable(Installer()));
        QVERIFY2(fx.startDesktop(WindowsZip()), qPrintable(fx.why));
    }

    void silentInstallPutsTheZipsFilesInProgramFiles() {
        programFilesBefore_ = Names(programFiles());
        QVERIFY(!QFile::exists(installed()));
        const ToolResult ran = fx.desktop.run(fx.desktop.wine(), {Installer(), QStringLiteral("/S")}, 300000);
        QVERIFY2(ran.ok(), qPrintable(QString::fromLocal8Bit(ran.err)));

        // The zip's files, byte for byte, and the uninstaller.
        const QStringList fromZip = Contents(fx.desktop.programFolder(QStringLiteral("from-zip")));
        QVERIFY(fromZip.size() > 10);
        QStringList inProgramFiles = Contents(installed());
        const QStringList uninstaller = inProgramFiles.filter(QRegularExpression("^uninstall\\.exe "));
        QCOMPARE(uninstaller.size(), 1);
        inProgramFiles.removeAll(uninstaller.first());
        QCOMPARE(inProgramFiles, fromZip);

        // Listed by Windows with a way to remove it, silently too.
        const ToolResult key = uninstallKey();
        QVERIFY2(key.ok(), qPrintable(QString::fromLocal8Bit(key.err)));
        const QString values = QString::fromLocal8Bit(key.out);
        QVERIFY2(values.contains(QRegularExpression("DisplayName\\s+REG_SZ\\s+t7k5 " T7K5_VERSION "\\r?\\n")),
                 qPrintable(values));
        QVERIFY2(values.contains(QRegularExpression(
                     "UninstallString\\s+REG_SZ\\s+\"C:\\\\Program Files\\\\t7k5\\\\uninstall\\.exe\"")),
                 qPrintable(values));
        QVERIFY2(
            values.contains(QRegularExpression("QuietUninstallString\\s+REG_SZ\\s+.*uninstall\\.exe\" /S")),
            qPrintable(values));
        QVERIFY2(QFile::exists(startMenuEntry()), qPrintable(startMenuEntry()));
    }

    void installedWindowReadsTheSensorAndSavesInAppData() {
        QVERIFY(QFile::exists(installed() + "/t7k5.exe"));
        const QStringList asInstalled = Contents(installed());
        settings_ = appData() + QStringLiteral("/t7k5/comm.set");
        QVERIFY2(settings_.startsWith(QFileInfo(driveC()).canonicalFilePath() + "/users/"),
                 qPrintable(settings_));
        QVERIFY(!QFile::exists(settings_));

        UnwritableFolder locked(installed());
        if (!locked.ok())
            QSKIP("this machine cannot make a folder its user cannot write in (root without chattr +i)");

        // The first start: no settings anywhere; COM4 picked and saved at 9600.
        QVERIFY2(fx.startLine(&sensorAt9600), qPrintable(fx.why));
        ProgramWindow* program = startInstalled(QStringLiteral("installed-first"));
        QVERIFY2(program, qPrintable(fx.why));
        program->pick("Combo1", 3);
        program->pick("Combo2", 1);
        program->click("cmdCom");
        QCOMPARE(program->answerBox(),
                 BoxSaying(QStringLiteral("系统提示"), QStringLiteral("串口设置保存成功")));
        QCOMPARE(FileBytes(settings_), QByteArray("4,9600\r\n"));
        queryReachesTheBoxes(*program);
        fx.endCase();

        // The next start reads %APPDATA%'s comm.set and opens COM4 at 9600 by itself, on a fresh line.
        QVERIFY2(fx.startLine(&sensorAt9600), qPrintable(fx.why));
        QVERIFY2(LineSettingsOf(fx.tap->devicePath()).baudRate != 9600, "a fresh line is at 9600 already");
        program = startInstalled(QStringLiteral("installed-again"));
        QVERIFY2(program, qPrintable(fx.why));
        QVERIFY(WaitFor([&] { return LineSettingsOf(fx.tap->devicePath()).baudRate == 9600; }, 20000));
        queryReachesTheBoxes(*program);
        fx.endCase();

        // Nothing was written beside the program.
        locked.release();
        QCOMPARE(Contents(installed()), asInstalled);
    }

    void silentUninstallLeavesNothingInProgramFiles() {
        QVERIFY(QFile::exists(installed() + "/uninstall.exe"));
        // The uninstaller copies itself away and returns at once: its work shows when the folder goes.
        const ToolResult ran =
            fx.desktop.run(fx.desktop.wine(),
                           {installed() + QStringLiteral("/uninstall.exe"), QStringLiteral("/S")}, 120000);
        QVERIFY2(ran.ok(), qPrintable(QString::fromLocal8Bit(ran.err)));
        QVERIFY2(WaitFor([&] { return !QFile::exists(installed()); }, 120000),
                 qPrintable(Names(installed()).join(", ")));
        QCOMPARE(Names(programFiles()), programFilesBefore_);
        QVERIFY(!uninstallKey().ok());
        QVERIFY(!QFile::exists(startMenuEntry()));
        // The user's settings are theirs: they stay.
        if (QFile::exists(settings_))
            QCOMPARE(FileBytes(settings_), QByteArray("4,9600\r\n"));
    }
};

QTEST_MAIN(TstInstallerUnderWine)
#include "tst_installer_under_wine.moc"
