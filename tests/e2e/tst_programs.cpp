// The built programs as a user starts them.
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;

namespace {

// True when the process has the device open (one of its file descriptors points at it).
bool holdsDevice(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == device)
            return true;
    return false;
}

QString runForOutput(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TstPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versions() {
        QCOMPARE(runForOutput(T7K5_APP_PATH, {"--version"}), QString("t7k5 " T7K5_VERSION));
        QCOMPARE(runForOutput(T7K5_SIM_PATH, {"--version"}), QString("t7k5-sim " T7K5_VERSION));
    }

    void programOpensThePortItsSettingsName() {
        // comm.set lives beside the program: run a copy of it from a folder of the test's own.
        QTemporaryDir dir;
        const QString program = dir.filePath("t7k5");
        QVERIFY(QFile::copy(T7K5_APP_PATH, program));
        QFile settings(dir.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("7,9600\r\n");
        settings.close();
        const QString ports = dir.filePath("ports");
        QVERIFY(QDir().mkpath(ports));

        SimProcess sim;
        QVERIFY(sim.start({"--ports", ports, "--com", "7"}));

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("T7K5_PORTS_DIR"); // ports/ beside the program
        window.setProcessEnvironment(env);
        window.start(program, {});
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(holdsDevice(window.processId(), sim.device), 10000);
        QCOMPARE(window.state(), QProcess::Running);
        window.terminate();
        QVERIFY(window.waitForFinished(5000));
        // Nothing is written on closing.
        QFile after(dir.filePath("comm.set"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("7,9600\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstPrograms)
#include "tst_programs.moc"
