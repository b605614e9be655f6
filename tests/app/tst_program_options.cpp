// The t7k5 program's command line.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

// Starts the built program as a separate process and judges it by exit code, standard output and
// standard error. All process handling sits in run(), which returns a Run for the tests to check.
// The program's path and version come from macros set by the build.
class ProgramOptionsTest : public QObject {
    Q_OBJECT

    struct Run {
        // Stays -1 when the program does not start, overruns its time or crashes; the tests expect
        // 0 or 2, so these cases fail.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // withDisplay false: no platform at all, as on a server or in a plain terminal session.
    static Run run(const QStringList& arguments, bool withDisplay = true) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (withDisplay) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            // The environment is copied from the test's own, so a desktop session would otherwise
            // pass its display on.
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(T7K5_APP_PATH), arguments);
        Run r;
        // Also false when the program could not be started. After kill, the second wait lets the
        // process end before the QProcess is destroyed.
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
            return r;
        }
        // An exit code means something only after a normal exit, so a crash is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    void version_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("withDisplay");
        QTest::newRow("--version") << "--version" << true;
        QTest::newRow("-v") << "-v" << true;
        QTest::newRow("--version, no display") << "--version" << false;
    }
    void version() {
        QFETCH(QString, option);
        QFETCH(bool, withDisplay);
        const Run r = run({option}, withDisplay);
        QCOMPARE(r.exitCode, 0);
        // Compares the whole output, so an extra line or a missing line end fails.
        QCOMPARE(r.out, QStringLiteral("t7k5 " T7K5_VERSION "\n"));
    }

    void help_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("withDisplay");
        QTest::newRow("--help") << "--help" << true;
        QTest::newRow("-h") << "-h" << true;
        QTest::newRow("--help-all") << "--help-all" << true;
        QTest::newRow("--help, no display") << "--help" << false;
    }
    void help() {
        QFETCH(QString, option);
        QFETCH(bool, withDisplay);
        const Run r = run({option}, withDisplay);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Usage: ")));
        QVERIFY(r.out.contains(QStringLiteral("comm.set")));
        QVERIFY(r.out.contains(QStringLiteral("T7K5_PORTS_DIR")));
        QVERIFY(r.out.contains(QStringLiteral("--version")));
    }

    void unknownArgumentsAreRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--screenshot"};
        QTest::newRow("stray argument") << QStringList{"COM4"};
    }
    void unknownArgumentsAreRefused() {
        QFETCH(QStringList, arguments);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        // The message belongs on standard error; if the check fails, the actual text is printed.
        QVERIFY2(r.err.contains(QStringLiteral("t7k5: ")), qPrintable(r.err));
    }
};

// A core application is enough for QProcess, so the test itself needs no display.
QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "tst_program_options.moc"
