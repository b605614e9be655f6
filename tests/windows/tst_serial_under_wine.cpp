// The serial component's Windows branch, through the Windows program under Wine on a scripted line:
// what it reads is what came over the line, and a port that vanishes while open is found closed.
//
// On Windows the component asks the driver for line errors (ClearCommError) instead of having the
// terminal mark them in the input as on Linux, so no byte of the input may be taken for a mark. Wine's
// driver never reports a line error, and a pseudo-terminal cannot carry one: breaks, framing and
// parity errors on the Windows branch show only on a real Windows with a real port.
#include "WineFixture.h"

#include <QTest>

using namespace t7k5::test;

class TstSerialUnderWine : public WineTests {
    Q_OBJECT

    // Presses "单次" until a message box answers (a few times at most); gives what it said.
    static QString answerAfterQueries(ProgramWindow& program) {
        QString said;
        for (int tries = 0; tries < 5 && said.isEmpty(); ++tries) {
            program.click("comDoOnce");
            said = program.answerBox(3000);
        }
        return said;
    }

private Q_SLOTS:

    // Replies to the read of row 7 whose bytes a terminal that marks line errors would have doubled
    // (0xFF) or taken for the start of a mark (0xFF 0x00).
    void bytesArriveAsTheyCameOverTheLine_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("FF 00") << QByteArray::fromHex("FF00") << "65280";
        QTest::newRow("FF FF") << QByteArray::fromHex("FFFF") << "65535";
        QTest::newRow("00 FF") << QByteArray::fromHex("00FF") << "255";
        QTest::newRow("00 00") << QByteArray::fromHex("0000") << "0";
    }
    void bytesArriveAsTheyCameOverTheLine() {
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        ProgramWindow* program = fx.openAt9600("bytes", nullptr);
        QVERIFY2(program, qPrintable(fx.why));
        program->click("cmdREADS7");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), WithCrc(QByteArray::fromHex("6403000D0001")).toHex(' '));
        const QByteArray reply = WithCrc(QByteArray::fromHex("640302") + value);
        fx.tap->writeToProgram(reply);
        QCOMPARE(program->waitForText("txtsetValue7", shown), shown);
        QCOMPARE(program->textOf("txtState"), DumpText(reply));
        QVERIFY(!program->boxOpen());
    }

    void vanishedPortIsFoundClosed() {
        ProgramWindow* program = fx.openAt9600("vanish", nullptr);
        QVERIFY2(program, qPrintable(fx.why));
        fx.tap->vanish();
        // Under Wine the component learns it at the first request that cannot go out; the request after
        // finds the port closed and says so, and the program lives on.
        QCOMPARE(answerAfterQueries(*program),
                 BoxSaying(QStringLiteral("T7K5"), QStringLiteral("打开串口出错，请确定串口是否已被占用")));
    }

    void portPickedAgainAfterItCameBackWorks() {
        ProgramWindow* program = fx.openAt9600("back", nullptr);
        QVERIFY2(program, qPrintable(fx.why));
        fx.tap->vanish();
        QCOMPARE(answerAfterQueries(*program),
                 BoxSaying(QStringLiteral("T7K5"), QStringLiteral("打开串口出错，请确定串口是否已被占用")));
        // The adapter is back (a new device behind COM4); picking COM4 opens it.
        QVERIFY2(fx.startLine(nullptr), qPrintable(fx.why));
        program->pick("Combo1", 3);
        program->click("comDoOnce");
        QVERIFY(fx.tap->waitFromProgram(8));
        QCOMPARE(fx.tap->fromProgram().toHex(' '), QByteArray::fromHex("6403000000058C3C").toHex(' '));
        QVERIFY(!program->boxOpen());
    }
};

QTEST_MAIN(TstSerialUnderWine)
#include "tst_serial_under_wine.moc"
