// The t7k5 program's command line.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class ProgramOptionsTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run run(const QStringList& arguments) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(T7K5_APP_PATH), arguments);
        Run r;
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    void version_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--version") << "--version";
        QTest::newRow("-v") << "-v";
    }
    void version() {
        QFETCH(QString, option);
        const Run r = run({option});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("t7k5 " T7K5_VERSION "\n"));
    }

    void help_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
        QTest::newRow("--help-all") << "--help-all";
    }
    void help() {
        QFETCH(QString, option);
        const Run r = run({option});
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
        QVERIFY2(r.err.contains(QStringLiteral("t7k5: ")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "tst_program_options.moc"
