// Bad texts in every box that feeds a frame, a timer or a write. The real window on a pseudo-terminal
// whose far end records every byte: each text gets the message the window gives for that box (or none),
// and exactly the frame the window's rules give goes out on the line, or nothing.
//
// To know that nothing more was sent, each case ends by sending a marker through the same serial
// component: the port sends in order, so everything before the marker is what the handler sent.
#include "DropDownList.h"
#include "FaultSupport.h"
#include "IdleTimer.h"
#include "MainWindow.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace t7k5;
using namespace t7k5::faults;

namespace {

const QByteArray Marker = QByteArray::fromHex("DEADBEEFFEEDFACE");

const QString AddressMessage = QStringLiteral("你输入的设备地址格式有误!");
const QString FunctionMessage = QStringLiteral("你输入的功能码格式有误!");
const QString CountMessage = QStringLiteral("你输入的数据长度格式有误!");
const QString StartMessage = QStringLiteral("你输入的起始地址格式有误!");
const QString CountRangeMessage = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-7!");
const QString ValueMessage = QStringLiteral("你输入的值有误!");
const QString CurrentAddressMessage = QStringLiteral("你输入的原设备地址格式有误!");
const QString NewAddressMessage = QStringLiteral("你输入的目标设备地址格式有误!");
const QString IntervalMessage = QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!");
const QString IntervalRangeMessage =
    QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!");

struct Text {
    const char* label;
    QString text;
};

// Texts that do not read as a number: none of them may reach a frame as a number.
std::vector<Text> NotNumbers() {
    return {
        {"empty", QString()},
        {"blanks", QStringLiteral("   ")},
        {"tab", QStringLiteral("\t")},
        {"plus alone", QStringLiteral("+")},
        {"minus alone", QStringLiteral("-")},
        {"1e309", QStringLiteral("1e309")},
        {"-1e309", QStringLiteral("-1e309")},
        {"inf", QStringLiteral("inf")},
        {"-inf", QStringLiteral("-inf")},
        {"nan", QStringLiteral("nan")},
        {"0x10", QStringLiteral("0x10")},
        {"1,5", QStringLiteral("1,5")},
        {"full-width digits", QStringLiteral("１２")},
        {"10000 letters", QString(10000, QLatin1Char('x'))},
        {"10000 digits", QString(10000, QLatin1Char('9'))},
        {"control character", QStringLiteral("\x01")},
        {"digit and bell", QStringLiteral("1\a")},
        {"escape sequence", QStringLiteral("\x1b[2J")},
        {"delete", QStringLiteral("5\x7f")},
        {"point alone", QStringLiteral(".")},
        {"exponent without digits", QStringLiteral("1e")},
        {"two signs", QStringLiteral("--1")},
        {"mixed signs", QStringLiteral("+-1")},
        {"two points", QStringLiteral("1.2.3")},
        {"blank inside", QStringLiteral("1 2")},
    };
}

// Numbers at and around the edges of a byte and of a 16-bit register.
const QStringList EdgeNumbers{"255", "256", "-1", "65535", "65536", "65535.5", "-65535", "-65536"};

QByteArray Query(int address, int function, int start, int count) {
    QByteArray head;
    for (int b : {address, function, 0, start, 0, count})
        head.append(static_cast<char>(b));
    return WithCrc(head.toHex());
}
QByteArray BatchRead(int address = 100, int function = 3) {
    return Query(address, function, 6, 25);
}
QByteArray SingleRead(int row, int address = 100, int function = 3) {
    return Query(address, function, row + 6, 1);
}
QByteArray Write(int row, int value, int address = 100) {
    QByteArray head;
    for (int b : {address, 6, 0x0A, row + 6, value >> 8, value & 0xFF})
        head.append(static_cast<char>(b));
    return WithCrc(head.toHex());
}
QByteArray AddressChange(int current, int target) {
    QByteArray head;
    for (int b : {current, 6, 0x0B, 0, 0, target})
        head.append(static_cast<char>(b));
    return WithCrc(head.toHex());
}

// The columns every case table has: the box, its text, the messages shown, the bytes sent.
void Columns() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("sent");
}

void Row(const QString& box, const QString& label, const QString& text, const QStringList& messages,
         const QByteArray& sent) {
    QTest::newRow(qPrintable(box + QStringLiteral(": ") + label)) << box << text << messages << sent;
}

// Every text that is not a number gets the same answer for one box.
void NotNumberRows(const QString& box, const QStringList& messages, const QByteArray& sent) {
    for (const Text& t : NotNumbers())
        Row(box, QString::fromLatin1(t.label), t.text, messages, sent);
}

// The edge numbers, each with its answer (messages, bytes sent) in the order of EdgeNumbers.
void EdgeRows(const QString& box, const std::vector<std::pair<QStringList, QByteArray>>& answers) {
    QVERIFY(answers.size() == static_cast<std::size_t>(EdgeNumbers.size()));
    for (qsizetype i = 0; i < EdgeNumbers.size(); ++i)
        Row(box, EdgeNumbers[i], EdgeNumbers[i], answers[i].first, answers[i].second);
}

} // namespace

class BadInputTest : public QObject {
    Q_OBJECT

    test::PtyPeer peer;
    test::PortMap portMap;
    QTemporaryDir settingsDir;
    test::RecordingMessageBoxes boxes;
    std::unique_ptr<MainWindow> window;

    Controls& c() { return window->controls(); }

    QLineEdit* boxNamed(const QString& name) {
        if (name == QLatin1String("txtStationID"))
            return c().txtStationID;
        if (name == QLatin1String("txtFunID"))
            return c().txtFunID;
        if (name == QLatin1String("txtStartID"))
            return c().txtStartID;
        if (name == QLatin1String("txtDataLength"))
            return c().txtDataLength;
        if (name == QLatin1String("txtTimerSet"))
            return c().txtTimerSet;
        if (name == QLatin1String("txtTimer3Set"))
            return c().txtTimer3Set;
        if (name == QLatin1String("txtSetID(0)"))
            return c().txtSetID[0];
        if (name == QLatin1String("txtSetID(1)"))
            return c().txtSetID[1];
        for (int r = 0; r < ParameterRowCount; ++r)
            if (name == QStringLiteral("txtsetValue(%1)").arg(r))
                return c().txtsetValue[r];
        return nullptr;
    }

    // The boxes as start-up leaves them, a value to write in the visible rows, and a new address.
    void resetBoxes() {
        c().txtStationID->setText("100");
        c().txtFunID->setText("3");
        c().txtStartID->setText("0");
        c().txtDataLength->setText("5");
        c().txtTimerSet->setText("1000");
        c().txtTimer3Set->setText("500");
        for (int r = 7; r < ParameterRowCount; ++r)
            c().txtsetValue[r]->setText("10");
        c().txtSetID[0]->setText("1");
        c().txtSetID[1]->setText("2");
    }

    // Everything the window has sent since the last call, up to the marker sent now.
    QByteArray sentUpToMarker() {
        window->serialPort().Output(Marker);
        if (!QTest::qWaitFor([&] { return peer.received().endsWith(Marker); }, 3000))
            return QByteArray("no marker: ") + peer.received().toHex(' ');
        QByteArray bytes = peer.takeReceived();
        bytes.chop(Marker.size());
        return bytes;
    }

    // Puts the text into the box, runs the handler and checks what was shown and what went out.
    void runCase(const std::function<void()>& handler) {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, sent);

        QLineEdit* edit = boxNamed(box);
        QVERIFY(edit);
        resetBoxes();
        QCOMPARE(sentUpToMarker(), QByteArray()); // nothing left over from the case before
        boxes.clear();
        const QString commandBefore = QStringLiteral("before");
        c().txtCommand->setText(commandBefore);

        edit->setText(text);
        QCOMPARE(edit->text(), text); // the box holds the text as typed
        handler();

        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(sentUpToMarker().toHex(' '), sent.toHex(' '));
        // The sent-command box shows the frame that went out; a refused request leaves it.
        QCOMPARE(c().txtCommand->text(), sent.isEmpty() ? commandBefore : CommandTextOf(sent));
        QCOMPARE(edit->text(), text); // no handler rewrites the box
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(peer.isValid());
        QVERIFY(portMap.link(4, peer.slavePath()));
        QFile settings(settingsDir.filePath("comm.set"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("4,9600\r\n");
        settings.close();
        window = std::make_unique<MainWindow>(WindowConfig{settings.fileName(), portMap.path()}, &boxes);
        window->load();
        window->show();
        QVERIFY(window->serialPort().PortOpen());
        QVERIFY(boxes.shown.empty());
    }
    void cleanupTestCase() { window.reset(); }
    // A case that failed half way may have left bytes on the line: they are not the next case's.
    void cleanup() {
        (void)sentUpToMarker();
        c().Timer1->setInterval(0);
        c().Timer2->setInterval(0);
        c().Timer2->setEnabled(true);
    }

    // "单次": the MODBUS input check answers every text that is not a number; a number that passes it
    // but is no byte leaves its frame byte 0 and the frame is still sent (the window's rule for the
    // guarded reads).
    void measurementQuery_data() {
        Columns();
        NotNumberRows("txtStationID", {AddressMessage}, {});
        EdgeRows("txtStationID", {{{}, Query(255, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)},
                                  {{}, Query(0, 3, 0, 5)}});
        NotNumberRows("txtFunID", {FunctionMessage}, {});
        EdgeRows("txtFunID", {{{}, Query(100, 255, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)},
                              {{}, Query(100, 0, 0, 5)}});
        NotNumberRows("txtStartID", {StartMessage}, {});
        EdgeRows("txtStartID", {{{}, Query(100, 3, 255, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)},
                                {{}, Query(100, 3, 0, 5)}});
        NotNumberRows("txtDataLength", {CountMessage}, {});
        // Only the count's upper bound is checked: a negative count goes out as 0.
        EdgeRows("txtDataLength", {{{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{}, Query(100, 3, 0, 0)},
                                   {{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{}, Query(100, 3, 0, 0)},
                                   {{}, Query(100, 3, 0, 0)}});
    }
    void measurementQuery() {
        runCase([&] { c().comDoOnce->click(); });
    }

    // "批量读参数": the same check; only the address and the function code feed its frame.
    void batchRead_data() {
        Columns();
        NotNumberRows("txtStationID", {AddressMessage}, {});
        EdgeRows("txtStationID", {{{}, BatchRead(255)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)},
                                  {{}, BatchRead(0)}});
        NotNumberRows("txtFunID", {FunctionMessage}, {});
        EdgeRows("txtFunID", {{{}, BatchRead(100, 255)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)},
                              {{}, BatchRead(100, 0)}});
        NotNumberRows("txtStartID", {StartMessage}, {});
        EdgeRows("txtStartID", std::vector<std::pair<QStringList, QByteArray>>(8, {{}, BatchRead()}));
        NotNumberRows("txtDataLength", {CountMessage}, {});
        EdgeRows("txtDataLength", {{{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{}, BatchRead()},
                                   {{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{CountRangeMessage}, {}},
                                   {{}, BatchRead()},
                                   {{}, BatchRead()}});
    }
    void batchRead() {
        runCase([&] { c().cmdReadRef->click(); });
    }

    // "读出" of row 7: no check at all. A box that does not convert leaves its byte 0 and the read still
    // goes out (to address 0, or with function code 0); the start and count boxes are not used.
    void singleRead_data() {
        Columns();
        NotNumberRows("txtStationID", {}, SingleRead(7, 0));
        EdgeRows("txtStationID", {{{}, SingleRead(7, 255)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)},
                                  {{}, SingleRead(7, 0)}});
        NotNumberRows("txtFunID", {}, SingleRead(7, 100, 0));
        EdgeRows("txtFunID", {{{}, SingleRead(7, 100, 255)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)},
                              {{}, SingleRead(7, 100, 0)}});
        NotNumberRows("txtStartID", {}, SingleRead(7));
        NotNumberRows("txtDataLength", {}, SingleRead(7));
    }
    void singleRead() {
        runCase([&] { c().cmdREADS[7]->click(); });
    }

    // "设置" of a row: the value must be -65535..65535, and the device address must be a byte: a write
    // never goes to the broadcast address 0 for a text that does not convert.
    void parameterWrite_data() {
        Columns();
        NotNumberRows("txtsetValue(7)", {ValueMessage}, {});
        EdgeRows("txtsetValue(7)", {{{}, Write(7, 0x00FF)},
                                    {{}, Write(7, 0x0100)},
                                    {{}, Write(7, 0xFFFF)},
                                    {{}, Write(7, 0xFFFF)},
                                    {{ValueMessage}, {}},
                                    {{ValueMessage}, {}},
                                    {{}, Write(7, 0x0001)},
                                    {{ValueMessage}, {}}});
        // The signed row and the last row: the same rule, their own registers.
        EdgeRows("txtsetValue(23)", {{{}, Write(23, 0x00FF)},
                                     {{}, Write(23, 0x0100)},
                                     {{}, Write(23, 0xFFFF)},
                                     {{}, Write(23, 0xFFFF)},
                                     {{ValueMessage}, {}},
                                     {{ValueMessage}, {}},
                                     {{}, Write(23, 0x0001)},
                                     {{ValueMessage}, {}}});
        Row("txtsetValue(24)", "nan", "nan", {ValueMessage}, {});
        Row("txtsetValue(24)", "-1", "-1", {}, Write(24, 0xFFFF));
        NotNumberRows("txtStationID", {AddressMessage}, {});
        EdgeRows("txtStationID", {{{}, Write(7, 10, 255)},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}},
                                  {{AddressMessage}, {}}});
        // The function code and the start and count boxes play no part in a write.
        NotNumberRows("txtFunID", {}, Write(7, 10));
        NotNumberRows("txtDataLength", {}, Write(7, 10));
    }
    void parameterWrite() {
        QFETCH(QString, box);
        const int row = box.startsWith("txtsetValue(") ? box.mid(12, box.size() - 13).toInt() : 7;
        runCase([&] { c().cmdSet[row]->click(); });
    }

    // "执行": both addresses must be bytes; each box has its own message, and the current address is
    // looked at first.
    void addressChange_data() {
        Columns();
        NotNumberRows("txtSetID(0)", {CurrentAddressMessage}, {});
        EdgeRows("txtSetID(0)", {{{}, AddressChange(255, 2)},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}},
                                 {{CurrentAddressMessage}, {}}});
        NotNumberRows("txtSetID(1)", {NewAddressMessage}, {});
        EdgeRows("txtSetID(1)", {{{}, AddressChange(1, 255)},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}},
                                 {{NewAddressMessage}, {}}});
        // The MODBUS address box plays no part.
        NotNumberRows("txtStationID", {}, AddressChange(1, 2));
    }
    void addressChange() {
        runCase([&] { c().cmdChangeID->click(); });
    }

    void bothAddressesBad() {
        resetBoxes();
        boxes.clear();
        c().txtSetID[0]->setText("nan");
        c().txtSetID[1]->setText("256");
        c().cmdChangeID->click();
        QCOMPARE(boxes.texts(), QStringList{CurrentAddressMessage});
        QCOMPARE(sentUpToMarker(), QByteArray());
    }

    // "循环": the interval must read as a number and lie in 50..60000; the click sends nothing, and a
    // refused interval leaves the timer as it was (not ticking).
    void pollingInterval_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("interval"); // 0: not ticking
        for (const Text& t : NotNumbers())
            QTest::newRow(t.label) << t.text << QStringList{IntervalMessage} << 0;
        const QList<int> intervals{255, 256, 0, 0, 0, 0, 0, 0};
        for (qsizetype i = 0; i < EdgeNumbers.size(); ++i)
            QTest::newRow(qPrintable(EdgeNumbers[i]))
                << EdgeNumbers[i] << (intervals[i] ? QStringList{} : QStringList{IntervalRangeMessage})
                << intervals[i];
    }
    void pollingInterval() {
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(int, interval);
        resetBoxes();
        c().Timer2->setInterval(0);
        boxes.clear();
        c().txtTimerSet->setText(text);
        c().cmdOneM->click();
        // Stopped before the event loop runs again: no tick can have come.
        const int set = c().Timer2->Interval();
        const bool ticking = c().Timer2->isTicking();
        c().cmdStopOnce->click();
        c().Timer2->setInterval(0);
        c().Timer2->setEnabled(true);
        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(set, interval);
        QCOMPARE(ticking, interval > 0);
        QCOMPARE(c().lblCounter->text(), QString("1"));
        QCOMPARE(sentUpToMarker(), QByteArray());
    }

    // "循环读参数": no message for any text; a text that is not a number, or not an interval the timer
    // can take, stops the loop (interval 0) instead of starting it.
    void batchLoopInterval_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval");
        for (const Text& t : NotNumbers())
            QTest::newRow(t.label) << t.text << 0;
        const QList<int> intervals{255, 256, 0, 65535, 65536, 65536, 0, 0};
        for (qsizetype i = 0; i < EdgeNumbers.size(); ++i)
            QTest::newRow(qPrintable(EdgeNumbers[i])) << EdgeNumbers[i] << intervals[i];
        QTest::newRow("beyond the timer") << QString("3e9") << 0;
    }
    void batchLoopInterval() {
        QFETCH(QString, text);
        QFETCH(int, interval);
        resetBoxes();
        boxes.clear();
        // Running at another interval before, so that a refused text is seen to stop it.
        c().Timer1->setInterval(100000);
        c().txtTimer3Set->setText(text);
        c().cmdCirleReadRef->click();
        const int set = c().Timer1->Interval();
        const bool ticking = c().Timer1->isTicking();
        c().CmdStopReadref->click();
        QVERIFY(boxes.shown.empty());
        QCOMPARE(set, interval);
        QCOMPARE(ticking, interval > 0);
        QCOMPARE(sentUpToMarker(), QByteArray());
    }

    // A poll tick with a bad box: a count that is not a number becomes "1" before the check, so the
    // tick asks for one register; any other bad box is answered by the check on every tick, nothing sent.
    void pollTick_data() {
        Columns();
        for (const Text& t : NotNumbers())
            Row("txtDataLength", QString::fromLatin1(t.label), t.text, {}, Query(100, 3, 0, 1));
        NotNumberRows("txtStationID", {AddressMessage, AddressMessage}, {});
        NotNumberRows("txtStartID", {StartMessage, StartMessage}, {});
    }
    void pollTick() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(QByteArray, sent);
        resetBoxes();
        QCOMPARE(sentUpToMarker(), QByteArray());
        boxes.clear();
        window->state().CommOpened = true;
        boxNamed(box)->setText(text);
        // Two ticks, as the timer would run them.
        Q_EMIT c().Timer2->Timer();
        Q_EMIT c().Timer2->Timer();
        QCOMPARE(boxes.texts(), messages);
        QCOMPARE(sentUpToMarker().toHex(' '), (sent + sent).toHex(' '));
        if (box == QLatin1String("txtDataLength"))
            QCOMPARE(c().txtDataLength->text(), QString("1"));
        else
            QCOMPARE(boxNamed(box)->text(), text);
    }
};

QTEST_MAIN(BadInputTest)
#include "tst_bad_input.moc"
