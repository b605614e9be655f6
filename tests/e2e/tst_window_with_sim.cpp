// The real window, as the program builds it, talking to the simulated sensor over a pseudo-terminal.
#include "MainWindow.h"
#include "PortMap.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "SimProcess.h"
#include "StatusIndicator.h"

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

// The registers of a function 3 reply, read from the dump text the window shows.
QList<int> registersInDump(const QString& dump) {
    // fromHex() skips the spaces between the bytes.
    const QByteArray bytes = QByteArray::fromHex(dump.toLatin1());
    QList<int> registers;
    if (bytes.size() < 5)
        return registers;
    // The third byte counts data bytes, two to a register: 10 gives 5. The casts keep bytes above
    // 7F from turning negative where char is signed.
    const int count = static_cast<uint8_t>(bytes[2]) / 2;
    // The second condition stops at a dump cut short: a register counts only when its low byte is
    // there. In a whole reply of 15 bytes the last low byte is at 12, before the CRC.
    for (int k = 0; k < count && 4 + 2 * k < bytes.size(); ++k)
        registers << (static_cast<uint8_t>(bytes[3 + 2 * k]) * 256 + static_cast<uint8_t>(bytes[4 + 2 * k]));
    return registers;
}

// The sign is set apart because integer division would lose it: -50 / 100 is 0, yet the text must
// be -0.50. The remainder is padded to two digits, so 1805 gives 18.05.
QString hundredths(int v) {
    const int a = v < 0 ? -v : v;
    return QStringLiteral("%1%2.%3").arg(v < 0 ? "-" : "").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

class TstWindowWithSim : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    SimProcess sim;
    RecordingMessageBoxes boxes;
    std::unique_ptr<MainWindow> window;

    // The settings file and the simulator's options must agree on port 4 and 19200, and both must
    // be ready before load(), after which the port has to be open.
    void startWindowOnSim(const QStringList& simOptions = {}) {
        QVERIFY(dir.isValid());
        QFile settings(dir.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("4,19200\r\n");
        settings.close();
        QVERIFY(sim.start(QStringList{"--ports", dir.path(), "--com", "4", "--baud", "19200"} + simOptions));
        window = std::make_unique<MainWindow>(WindowConfig{dir.filePath("comm.set"), dir.path()}, &boxes);
        window->load();
        window->show();
        QVERIFY(window->serialPort().PortOpen());
    }

    Controls& c() { return window->controls(); }

private Q_SLOTS:
    void cleanup() {
        // The window goes first, while the simulator still holds the other end of its port.
        window.reset();
        sim.stop();
        boxes.clear();
    }

    void singleQueryShowsWhatTheSensorSent() {
        startWindowOnSim();
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        QCOMPARE(c().txtCommand->text(), QString("64 03 00 00 00 05 8C 3C "));
        QTRY_COMPARE_WITH_TIMEOUT(window->state().CommEventCount, 1, 3000);
        // The expected texts are worked out from the bytes the window itself dumped, so the test
        // need not know what the simulator measured.
        const QList<int> regs = registersInDump(c().txtState->toPlainText());
        QCOMPARE(regs.size(), 5);
        QCOMPARE(c().txtValue[0]->text(), hundredths(regs[0]));
        QCOMPARE(c().txtValue[1]->text(), hundredths(regs[1]));
        QCOMPARE(c().txtValue[2]->text(), QString::number(regs[2]));
        QCOMPARE(c().txtValue[3]->text(), hundredths(regs[3]));
        // The fifth value is signed: 65436 becomes -100 and shows as -1.00. 32768 itself is left
        // positive.
        QCOMPARE(c().txtValue[4]->text(), hundredths(regs[4] > 32768 ? regs[4] - 65536 : regs[4]));
        // A plausible air temperature and humidity, not zeros.
        QVERIFY(regs[0] > 0 && regs[0] < 6000);
        QVERIFY(regs[1] > 0 && regs[1] <= 10000);
        QCOMPARE(c().status->front(), StatusImage::Connected);
        QVERIFY(boxes.shown.empty());
    }

    void pollingKeepsTheValuesComing() {
        startWindowOnSim();
        c().txtTimerSet->setText("100");
        QTest::mouseClick(c().cmdOneM, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(c().lblCounter->text().toInt() >= 5, 5000);
        QTest::mouseClick(c().cmdStopOnce, Qt::LeftButton);
        // One fewer than the counter is enough, since the last request may still be unanswered
        // when polling stops.
        QVERIFY(window->state().CommEventCount >= 4);
        QVERIFY(boxes.shown.empty());
    }

    void writtenParameterReadsBack() {
        startWindowOnSim();
        c().txtsetValue[7]->setText("-25");
        // Row 7 is written at 0A00 + 7 + 6 = 0A0D, and -25 goes out as 65536 - 25 = 65511, or FF
        // E7.
        QTest::mouseClick(c().cmdSet[7], Qt::LeftButton);
        // The echo raises the event at 6 bytes; the dump shows what had come by then.
        QTRY_VERIFY_WITH_TIMEOUT(c().txtState->toPlainText().startsWith(" 64 06 0A 0D FF E7"), 3000);
        QTest::qWait(100); // let the rest of the echo arrive before the next request clears it
        // Emptied so that the value seen next can only come from the read.
        c().txtsetValue[7]->setText("");
        QTest::mouseClick(c().cmdREADS[7], Qt::LeftButton);
        // Row 7 is unsigned: -25 went out as 65511 and reads back so.
        QTRY_COMPARE_WITH_TIMEOUT(c().txtsetValue[7]->text(), QString("65511"), 3000);
        // Row 23 is signed, so the same round trip gives back the negative number.
        c().txtsetValue[23]->setText("-40");
        QTest::mouseClick(c().cmdSet[23], Qt::LeftButton);
        QTest::qWait(200);
        c().txtsetValue[23]->setText("");
        QTest::mouseClick(c().cmdREADS[23], Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c().txtsetValue[23]->text(), QString("-40"), 3000);
    }

    void changedAddressIsWhereTheWindowTalksNext() {
        startWindowOnSim();
        QTest::mouseClick(c().cmdReadAdd, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(c().txtSetID[0]->text(), QString("100"), 3000);
        QCOMPARE(c().txtStationID->text(), QString("100"));
        c().txtSetID[1]->setText("5");
        QTest::mouseClick(c().cmdChangeID, Qt::LeftButton);
        // The change is still sent to the old address, 64; the new one, 5, is the value written.
        QCOMPARE(c().txtCommand->text(), QString("64 06 0B 00 00 05 42 18 "));
        QTRY_COMPARE_WITH_TIMEOUT(c().txtStationID->text(), QString("5"), 3000);
        QCOMPARE(c().txtSetID[0]->text(), QString("5"));
        // Lets the rest of the reply arrive before the next request.
        QTest::qWait(100);
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        QCOMPARE(c().txtCommand->text().left(3), QString("05 "));
        // Five registers in the dump show that the simulator answers at address 5.
        QTRY_COMPARE_WITH_TIMEOUT(registersInDump(c().txtState->toPlainText()).size(), 5, 3000);
        QVERIFY(c().txtValue[0]->text() != "0");
    }

    void corruptedRepliesNeverReachTheBoxes() {
        startWindowOnSim({"--corrupt-rate", "1"});
        QTest::mouseClick(c().comDoOnce, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->state().CommEventCount, 1, 3000);
        // The dump shows the bad reply whole: 3 bytes of header, 10 of data and 2 of CRC, each as
        // a space and two digits.
        QCOMPARE(c().txtState->toPlainText().size(), 15 * 3);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(c().txtValue[k]->text(), QString("0"));
        // The port is open, but a reply that fails its check does not bring the Connected image.
        QCOMPARE(c().status->front(), StatusImage::Yellow);
    }
};

QTEST_MAIN(TstWindowWithSim)
#include "tst_window_with_sim.moc"
