// The results page as the benchmark programs write it: a part put in replaces its earlier run and
// leaves every other part, wherever it stands, as it was.
#include "ResultsPage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::bench;

namespace {

// Each part ends in a single newline. Head opens with "# " and the sections with "## ", the only
// marks in these texts that tell where one part stops and the next begins.
const QString Head = QStringLiteral("# Benchmark results\n\nwindow figures\n");
const QString Cli = QStringLiteral("## t7k5-cli beside mbpoll\n\ncli figures\n");
const QString Tcp = QStringLiteral("## Modbus TCP through the gateway\n\ntcp figures\n");
const QString Gateway = QStringLiteral("## t7k5-gateway\n\ngateway figures\n");

// Every part already ends in a newline, so the one added by join makes a blank line between two
// parts and none after the last. Expected pages built here therefore pin the spacing as well as
// the text.
QString Page(const QStringList& parts) {
    return parts.join(QLatin1Char('\n'));
}

} // namespace

class ResultsPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionPutIn_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("expected");
        const QString newCli = QStringLiteral("## t7k5-cli beside mbpoll\n\nnew cli figures\n");
        const QString newGateway = QStringLiteral("## t7k5-gateway\n\nnew gateway figures\n");
        // The section becomes the whole page, with no blank line put before it.
        QTest::newRow("an empty page") << QString() << Cli << Cli;
        QTest::newRow("a page without it: at the end") << Page({Head, Tcp}) << Cli << Page({Head, Tcp, Cli});
        QTest::newRow("in the middle: the sections after it stay")
            << Page({Head, Cli, Tcp, Gateway}) << newCli << Page({Head, newCli, Tcp, Gateway});
        QTest::newRow("at the end") << Page({Head, Cli, Gateway}) << newGateway
                                    << Page({Head, Cli, newGateway});
        // "## t7k5-gateway" is also how "## t7k5-gateway's web face" begins, and the longer
        // heading stands first. A search by prefix alone would overwrite the web section and leave
        // the old gateway figures below it.
        QTest::newRow("a heading that starts another's is not it")
            << Page({Head, QStringLiteral("## t7k5-gateway's web face\n\nweb\n"), Gateway}) << newGateway
            << Page({Head, QStringLiteral("## t7k5-gateway's web face\n\nweb\n"), newGateway});
        // This page lacks its last newline, so two go in before the section: one ends the line
        // "figures", the other makes the blank line.
        QTest::newRow("a page that ends without a blank line")
            << QStringLiteral("# Benchmark results\nfigures") << Cli
            << QStringLiteral("# Benchmark results\nfigures\n\n") + Cli;
    }
    void sectionPutIn() {
        QFETCH(QString, page);
        QFETCH(QString, section);
        QFETCH(QString, expected);
        QCOMPARE(PageWithSection(page, section), expected);
    }

    void headPutIn_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        const QString newHead = QStringLiteral("# Benchmark results\n\nnew window figures\n");
        QTest::newRow("an empty page") << QString() << newHead;
        QTest::newRow("only the head") << Head << newHead;
        QTest::newRow("the sections stay")
            << Page({Head, Cli, Tcp, Gateway}) << Page({newHead, Cli, Tcp, Gateway});
        // With no head to replace, the new one goes before the first section, not at the end as a
        // new section would.
        QTest::newRow("sections and no head yet") << Page({Cli, Gateway}) << Page({newHead, Cli, Gateway});
    }
    void headPutIn() {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QCOMPARE(PageWithHead(page, QStringLiteral("# Benchmark results\n\nnew window figures\n")), expected);
    }

    // Each program in turn on one file: every part is there at the end, each its latest run.
    void programsInTurnKeepEachOthersParts() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("results.md"));
        QString error;
        // The file does not exist yet, so this first write has to create it.
        QVERIFY(WriteSection(path, Gateway, &error));
        QVERIFY(WriteHead(path, Head, &error));
        QVERIFY(WriteSection(path, Cli, &error));
        QVERIFY(WriteSection(path, Tcp, &error));
        // Head and Cli go in a second time with the same text, so a copy added or a part moved
        // shows in the comparison. The final order follows from the first writes: Head goes in
        // front of Gateway, Cli and Tcp are added at the end in turn.
        QVERIFY(WriteHead(path, Head, &error));
        QVERIFY(WriteSection(path, Cli, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), Page({Head, Gateway, Cli, Tcp}));
    }

    void unwritablePageSaysSo() {
        QString error;
        // The folder is missing, so the file cannot be created; the message has to name the path
        // that failed.
        QVERIFY(!WriteSection(QStringLiteral("/nonexistent-folder/results.md"), Cli, &error));
        QVERIFY2(error.contains(QStringLiteral("/nonexistent-folder/results.md")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(ResultsPageTest)
#include "tst_results_page.moc"
