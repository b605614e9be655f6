// The serial component over real pseudo-terminals: properties, opening, the receive threshold, the
// input buffer, sending, a held or missing device, a device that vanishes.
#include "LineErrorMarks.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "SerialPort.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace t7k5;
using t7k5::test::PortMap;
using t7k5::test::PtyPeer;

namespace {

// What arrived with each OnComm: the code, and the bytes the receiver took (for data events).
struct Received {
    int16_t code = 0;
    QByteArray bytes;
};

// A pseudo-terminal linked into a port map of its own, and a serial component on that map.
struct PtyLine {
    // Members are built in this order and destroyed in reverse: the port needs the map's path when
    // it is built, and it is gone before the terminal and the links it was opened through.
    PortMap map;
    PtyPeer peer;
    // Built while the map is still empty. The links come later, in open(), so a port number has to
    // be looked up when the port opens and not here.
    SerialPort port{PortNames(map.path())};

    // Links the number to the terminal first, because opening resolves the number through the map.
    // Success is read back from PortOpen(), so a test that wraps this in QVERIFY stops before it
    // uses a closed line.
    bool open(int portNumber = 4, int rate = 9600) {
        if (!peer.isValid() || !map.link(portNumber, peer.slavePath()))
            return false;
        port.setCommPort(static_cast<int16_t>(portNumber));
        port.setSettings(QStringLiteral("%1,N,8,1").arg(rate));
        port.setPortOpen(true);
        return port.PortOpen();
    }

    // Writes one byte and runs the event loop until the port holds it.
    bool feedByte(char byte) {
        // The wait looks for growth over this count, so it works only while nobody takes the
        // bytes. A handler that calls Input() on arrival could bring the count back down before it
        // is looked at, and the wait would run out after 3 seconds.
        const int before = port.InBufferCount();
        peer.write(QByteArray(1, byte));
        return QTest::qWaitFor([&] { return port.InBufferCount() > before; }, 3000);
    }
};

// Takes the bytes at every data event, as the receive handler does.
void takeOnEachEvent(SerialPort& port, std::vector<Received>& log) {
    // The log is held by reference and must exist for as long as events can be delivered. With the
    // port as context object, the connection ends when the port is destroyed.
    QObject::connect(&port, &SerialPort::OnComm, &port, [&port, &log] {
        Received r{port.CommEvent(), {}};
        // Only a data event takes bytes. Any other code is logged with empty bytes, and what waits
        // in the buffer stays there.
        if (r.code == comEvReceive)
            r.bytes = port.Input();
        log.push_back(r);
    });
}

// A short fixed wait for something that must not happen.
constexpr int QuietMs = 250;

} // namespace

// QtTest runs the private slots in the order declared here. A slot whose name ends in _data runs
// before its namesake and supplies the rows, and the namesake then runs once per row. Each test
// builds its own map and port, so no state passes from one to the next.
class SerialPortTest : public QObject {
    Q_OBJECT
private slots:
    void propertiesAcceptedWhileClosed();
    void portNumberOutOfRangeKeepsTheOld_data();
    void portNumberOutOfRangeKeepsTheOld();
    void settingsInAnotherFormAreRejected_data();
    void settingsInAnotherFormAreRejected();
    void opensThroughThePortMapAtTheRate_data();
    void opensThroughThePortMapAtTheRate();
    void newSettingsApplyToTheOpenLine();
    void portNumberStaysWhileOpen();
    void closingAndOpeningAgain();
    void eventOnlyOnceTheThresholdIsReached_data();
    void eventOnlyOnceTheThresholdIsReached();
    void thresholdOneGivesAnEventPerBurst();
    void handlerWithANestedLoopKeepsReceiving();
    void inputTakesEveryWaitingByte();
    void inputLenTakesThatMany();
    void everyByteValueArrivesUnchanged();
    void inBufferCountZeroDropsWaitingBytes();
    void reopeningDropsWaitingBytes();
    void outputReachesThePeer();
    void outputWhileClosedSendsNothing();
    void outBufferCountZeroDropsPendingOutput();
    void heldPortFailsToOpen();
    void portHeldThroughAnotherLinkFailsToOpen();
    void portHeldByAQSerialPortFailsToOpen();
    void missingDeviceFailsToOpen();
    void vanishingPeerClosesThePort();
    void lineErrorMarks_data();
    void lineErrorMarks();
};

void SerialPortTest::propertiesAcceptedWhileClosed() {
    PortMap map;
    SerialPort port{PortNames(map.path())};
    QVERIFY(!port.PortOpen());
    port.setCommPort(7);
    QCOMPARE(port.CommPort(), int16_t{7});
    QVERIFY(port.setSettings("19200,N,8,1"));
    QCOMPARE(port.Settings(), QString("19200,N,8,1"));
    port.setInputMode(1);
    port.setInputLen(0);
    // Assigning 0 to a count is a command to drop the bytes, not a stored value. On a closed port
    // with nothing waiting it must simply have no effect.
    port.setInBufferCount(0);
    port.setOutBufferCount(0);
    port.setSThreshold(0);
    port.setRThreshold(1);
    QCOMPARE(port.RThreshold(), int16_t{1});
    QCOMPARE(port.InBufferCount(), 0);
    QVERIFY(port.Input().isEmpty());
    // The length is given because the frame contains zero bytes; built from the bare literal, the
    // array would end after the first two. Sending on a closed port must neither open it nor
    // report anything here.
    port.Output(QByteArray("\x64\x03\x00\x00\x00\x05\x8C\x3C", 8));
    QVERIFY(!port.PortOpen());
    // This is the rate of the open line, not the one in Settings: it stays 0 although 19200 was
    // accepted above.
    QCOMPARE(port.lineBaudRate(), 0);
    // The map has no link for this number, so the name falls back to the system's serial devices,
    // which count from 0: port 7 becomes ttyS6.
    QCOMPARE(port.deviceName(), QString("/dev/ttyS6"));
}

void SerialPortTest::portNumberOutOfRangeKeepsTheOld_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("256") << 256;
}

// Valid numbers run from 1 to 255. Anything else is passed over without an error, and the number
// set before stays in force.
void SerialPortTest::portNumberOutOfRangeKeepsTheOld() {
    QFETCH(int, number);
    PortMap map;
    SerialPort port{PortNames(map.path())};
    port.setCommPort(3);
    port.setCommPort(static_cast<int16_t>(number));
    QCOMPARE(port.CommPort(), int16_t{3});
    port.setCommPort(255);
    QCOMPARE(port.CommPort(), int16_t{255});
}

// Only a positive decimal rate followed by exactly ",N,8,1" is accepted. Most rows break that form
// in a single place, so a failing row points at the check that let it through.
void SerialPortTest::settingsInAnotherFormAreRejected_data() {
    QTest::addColumn<QString>("settings");
    QTest::newRow("empty") << QString();
    QTest::newRow("no rate") << QString(",N,8,1");
    QTest::newRow("rate 0") << QString("0,N,8,1");
    QTest::newRow("negative rate") << QString("-9600,N,8,1");
    QTest::newRow("even parity") << QString("9600,E,8,1");
    QTest::newRow("7 data bits") << QString("9600,N,7,1");
    QTest::newRow("2 stop bits") << QString("9600,N,8,2");
    QTest::newRow("lower-case n") << QString("9600,n,8,1");
    QTest::newRow("leading blank") << QString(" 9600,N,8,1");
    QTest::newRow("trailing blank") << QString("9600,N,8,1 ");
    QTest::newRow("rate alone") << QString("9600");
    QTest::newRow("letters in rate") << QString("96x0,N,8,1");
    // The text has the right form, but 99999999999 is above 2147483647, the largest 32-bit int, so
    // the conversion itself has to fail.
    QTest::newRow("rate beyond int") << QString("99999999999,N,8,1");
    QTest::newRow("plus sign") << QString("+9600,N,8,1");
}

void SerialPortTest::settingsInAnotherFormAreRejected() {
    QFETCH(QString, settings);
    PortMap map;
    SerialPort port{PortNames(map.path())};
    // 4800 appears in none of the rejected rows, so a rate taken over from a string that is then
    // refused would show in the comparison below.
    QVERIFY(port.setSettings("4800,N,8,1"));
    QVERIFY(!port.setSettings(settings));
    QCOMPARE(port.Settings(), QString("4800,N,8,1"));
}

void SerialPortTest::opensThroughThePortMapAtTheRate_data() {
    QTest::addColumn<int>("rate");
    QTest::newRow("4800") << 4800;
    QTest::newRow("9600") << 9600;
    // POSIX termios has no speed constant for 14400, so this row fails if the port can set only
    // the standard rates.
    QTest::newRow("14400") << 14400;
    QTest::newRow("19200") << 19200;
}

void SerialPortTest::opensThroughThePortMapAtTheRate() {
    QFETCH(int, rate);
    PtyLine line;
    QVERIFY(line.open(4, rate));
    QVERIFY(line.port.lastError().isEmpty());
    // The name reported is the link's target, the terminal itself, and not the path of the link in
    // the map.
    QCOMPARE(line.port.deviceName(), line.peer.slavePath());
    QCOMPARE(line.port.lineBaudRate(), rate);
}

void SerialPortTest::newSettingsApplyToTheOpenLine() {
    PtyLine line;
    QVERIFY(line.open(4, 9600));
    QVERIFY(line.port.setSettings("19200,N,8,1"));
    QCOMPARE(line.port.lineBaudRate(), 19200);
    // The refused string carries a valid rate of its own. Had it been applied before the parity
    // was checked, the line would now run at 4800 instead of 19200.
    QVERIFY(!line.port.setSettings("4800,E,8,1"));
    QCOMPARE(line.port.lineBaudRate(), 19200);
}

void SerialPortTest::portNumberStaysWhileOpen() {
    PtyLine line;
    QVERIFY(line.open(4));
    // A change of number on an open port is ignored without an error. After closing, the same call
    // takes effect; 5 needs no link because it is never opened.
    line.port.setCommPort(5);
    QCOMPARE(line.port.CommPort(), int16_t{4});
    line.port.setPortOpen(false);
    line.port.setCommPort(5);
    QCOMPARE(line.port.CommPort(), int16_t{5});
}

void SerialPortTest::closingAndOpeningAgain() {
    PtyLine line;
    QVERIFY(line.open(4));
    line.port.setPortOpen(true); // already open: stays open
    QVERIFY(line.port.PortOpen());
    line.port.setPortOpen(false);
    QVERIFY(!line.port.PortOpen());
    line.port.setPortOpen(false);
    QVERIFY(!line.port.PortOpen());
    // Number, settings and link outlast the closing, so opening again needs no other call.
    line.port.setPortOpen(true);
    QVERIFY(line.port.PortOpen());
}

void SerialPortTest::eventOnlyOnceTheThresholdIsReached_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("eventAt"); // the byte whose arrival raises the event, 0 for none
    QTest::newRow("15 of 15") << 15 << 15 << 15;
    QTest::newRow("5 of 7") << 5 << 7 << 5;
    QTest::newRow("6 of 5") << 6 << 5 << 0;
    QTest::newRow("threshold 0") << 0 << 6 << 0;
}

void SerialPortTest::eventOnlyOnceTheThresholdIsReached() {
    QFETCH(int, threshold);
    QFETCH(int, bytes);
    QFETCH(int, eventAt);
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(static_cast<int16_t>(threshold));
    QSignalSpy events(&line.port, &SerialPort::OnComm);
    for (int k = 1; k <= bytes; ++k) {
        // One byte at a time, with its event awaited before the next is sent. Bytes that arrive
        // between raising and delivery raise nothing more, so faster feeding would merge events
        // and the count would fall short.
        QVERIFY(line.feedByte(static_cast<char>(0x10 + k)));
        // Nobody takes the bytes here: every arrival from the threshold on raises the event.
        const int expected = eventAt == 0 || k < eventAt ? 0 : k - eventAt + 1;
        // With threshold 5 and 7 bytes, the 4th byte expects 0 events, the 5th 1, the 6th 2 and
        // the 7th 3. Where none is expected there is nothing to wait for, so a short fixed pause
        // gives a wrong event time to show itself.
        if (expected > 0)
            QVERIFY(QTest::qWaitFor([&] { return events.size() >= expected; }, 3000));
        else
            QTest::qWait(50);
        QCOMPARE(events.size(), expected);
        if (k == eventAt) {
            QCOMPARE(line.port.CommEvent(), int16_t{comEvReceive});
            // At the first event exactly the threshold is waiting, since the bytes come singly and
            // raising the event takes none of them.
            QCOMPARE(line.port.InBufferCount(), threshold);
        }
    }
    QTest::qWait(QuietMs);
    QCOMPARE(events.size(), eventAt == 0 ? 0 : bytes - eventAt + 1);
    QCOMPARE(line.port.InBufferCount(), bytes);
}

void SerialPortTest::thresholdOneGivesAnEventPerBurst() {
    // A reply that comes in three bursts while the threshold is 1 raises three events, and each
    // takes its own burst.
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(1);
    std::vector<Received> log;
    takeOnEachEvent(line.port, log);
    // Lengths are given because the bursts are binary: the third begins with a zero byte and would
    // be empty without one.
    const QList<QByteArray> bursts{QByteArray("\x64\x03\x0A", 3), QByteArray("\x09\x29\x0D\xAC", 4),
                                   QByteArray("\x00\x00\x01\xF4\x00\x00\x7B\x61", 8)};
    for (qsizetype b = 0; b < bursts.size(); ++b) {
        line.peer.write(bursts[b]);
        // The next burst is written only after this one has been logged. Written back to back, two
        // bursts could be read together and raise a single event.
        QVERIFY(QTest::qWaitFor([&] { return log.size() == size_t(b + 1); }, 3000));
        QCOMPARE(log.back().code, int16_t{comEvReceive});
        QCOMPARE(log.back().bytes, bursts[b]);
    }
    QTest::qWait(QuietMs);
    QCOMPARE(log.size(), size_t(3));
    QCOMPARE(line.port.InBufferCount(), 0);
}

void SerialPortTest::handlerWithANestedLoopKeepsReceiving() {
    // A handler that opens a message box runs a nested event loop; bytes that come meanwhile must
    // still be read and raise their own event, as the window's receive events go on under a box.
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(1);
    std::vector<Received> log;
    bool nestedSawSecond = false;
    int depth = 0;
    // The first byte enters at depth 1, sends the second and waits. The second enters at depth 2,
    // finds two entries in the log and returns without nesting again, which ends the wait of the
    // first.
    QObject::connect(&line.port, &SerialPort::OnComm, &line.port, [&] {
        ++depth;
        // The bytes are taken before the nested loop starts; left waiting, the first byte would be
        // handed out together with the second. Braces evaluate from left to right, so the event
        // code is read before Input().
        log.push_back({line.port.CommEvent(), line.port.Input()});
        if (log.size() == 1) {
            line.peer.write("\x02");
            nestedSawSecond = QTest::qWaitFor([&] { return log.size() >= 2; }, 3000);
        }
        --depth;
    });
    line.peer.write("\x01");
    // Depth 0 means the outer handler has returned too, so nestedSawSecond is final. The limit is
    // longer than the 3 seconds the handler itself may spend waiting.
    QVERIFY(QTest::qWaitFor([&] { return !log.empty() && depth == 0; }, 5000));
    QVERIFY(nestedSawSecond);
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(log[0].bytes, QByteArray("\x01"));
    QCOMPARE(log[1].bytes, QByteArray("\x02"));
}

void SerialPortTest::inputTakesEveryWaitingByte() {
    PtyLine line;
    QVERIFY(line.open());
    // Threshold 0 turns the data event off but not the reading: bytes still collect and can be
    // taken at any time.
    line.port.setRThreshold(0);
    line.port.setInputLen(0);
    const QByteArray sent("\x64\x03\x0A\x09\x29\x0D\xAC\x00\x00\x01", 10);
    line.peer.write(sent);
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() == sent.size(); }, 3000));
    QCOMPARE(line.port.Input(), sent);
    QCOMPARE(line.port.InBufferCount(), 0);
    QVERIFY(line.port.Input().isEmpty());
}

void SerialPortTest::inputLenTakesThatMany() {
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(0);
    line.port.setInputLen(3);
    line.peer.write("abcdefg");
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() == 7; }, 3000));
    // InputLen 3 takes the first three of seven bytes and leaves four. Length 0 then takes the
    // rest, in the order they came.
    QCOMPARE(line.port.Input(), QByteArray("abc"));
    QCOMPARE(line.port.InBufferCount(), 4);
    line.port.setInputLen(0);
    QCOMPARE(line.port.Input(), QByteArray("defg"));
}

void SerialPortTest::everyByteValueArrivesUnchanged() {
    // Among them 0xFF and the sequences a terminal uses to mark line errors: all are plain data here.
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(0);
    QSignalSpy events(&line.port, &SerialPort::OnComm);
    QByteArray sent;
    for (int b = 0; b < 256; ++b)
        sent.append(static_cast<char>(b));
    // In marked input FF 00 00 means a break, FF 00 41 a damaged 0x41, and FF FF a single good FF.
    // Sent here as data, they must neither shrink nor raise an error.
    sent += QByteArray("\xFF\x00\x00\xFF\x00\x41\xFF\xFF\xFF", 9);
    // 265 bytes in pieces of 7 make 37 full writes and a last one of 6, so the escape sequences
    // can also fall across two reads.
    for (qsizetype at = 0; at < sent.size(); at += 7)
        line.peer.write(sent.mid(at, 7));
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() >= sent.size(); }, 3000));
    // The wait above is satisfied by enough bytes; this pause lets surplus ones arrive, so the
    // comparison catches them as well.
    QTest::qWait(50);
    QCOMPARE(line.port.Input(), sent);
    QCOMPARE(events.size(), 0); // no line error, and no data event at threshold 0
}

void SerialPortTest::inBufferCountZeroDropsWaitingBytes() {
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(0);
    line.peer.write("\x01\x02\x03\x04");
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() == 4; }, 3000));
    line.port.setInBufferCount(0);
    QCOMPARE(line.port.InBufferCount(), 0);
    QVERIFY(line.port.Input().isEmpty());
    // Clearing drops only what was waiting. The line stays open, and the next bytes arrive without
    // the old ones in front.
    line.peer.write("\x05\x06");
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() == 2; }, 3000));
    QCOMPARE(line.port.Input(), QByteArray("\x05\x06"));
}

void SerialPortTest::reopeningDropsWaitingBytes() {
    PtyLine line;
    QVERIFY(line.open());
    line.port.setRThreshold(0);
    line.peer.write("\x01\x02\x03");
    QVERIFY(QTest::qWaitFor([&] { return line.port.InBufferCount() == 3; }, 3000));
    line.port.setPortOpen(false);
    line.port.setPortOpen(true);
    QVERIFY(line.port.PortOpen());
    QCOMPARE(line.port.InBufferCount(), 0);
}

void SerialPortTest::outputReachesThePeer() {
    PtyLine line;
    QVERIFY(line.open());
    const QByteArray frame("\x64\x03\x00\x00\x00\x05\x8C\x3C", 8);
    line.port.Output(frame);
    // With a terminal's usual output processing left on, 0x0A would reach the peer as 0x0D 0x0A.
    // The comparison below therefore also shows that the line is raw in this direction.
    line.port.Output(QByteArray("\xFF\x0D\x0A", 3));
    QVERIFY(line.peer.waitForBytes(11));
    QTest::qWait(50);
    QCOMPARE(line.peer.takeReceived(), frame + QByteArray("\xFF\x0D\x0A", 3));
}

void SerialPortTest::outputWhileClosedSendsNothing() {
    PtyLine line;
    QVERIFY(line.open());
    line.port.setPortOpen(false);
    line.port.Output("\x64\x03\x00\x00\x00\x05\x8C\x3C");
    // The terminal is still there and would receive anything sent, so an empty peer after this
    // wait means that the port wrote nothing.
    QTest::qWait(QuietMs);
    QVERIFY(line.peer.received().isEmpty());
}

void SerialPortTest::outBufferCountZeroDropsPendingOutput() {
    PtyLine line;
    QVERIFY(line.open());
    // Output hands what the device takes over at once; more than the terminal can hold stays
    // pending, and the clear drops it, so the peer sees only part of it.
    const QByteArray flood(1 << 20, '\x55');
    line.port.Output(flood);
    // No event loop runs between the two calls, so whatever Output could not hand over at once is
    // still pending when it is dropped.
    line.port.setOutBufferCount(0);
    QTest::qWait(QuietMs);
    const QByteArray before = line.peer.takeReceived();
    QVERIFY2(before.size() < flood.size(), qPrintable(QString::number(before.size())));
    QVERIFY(before.count('\x55') == before.size());
    line.port.Output("\x0A\x0B");
    QVERIFY(line.peer.waitForBytes(2));
    QTest::qWait(50);
    const QByteArray after = line.peer.takeReceived();
    // Flood bytes that the terminal already held can still come out ahead of the new ones, so only
    // the end is fixed. They can also satisfy the wait for two bytes, hence the pause after it.
    QVERIFY(after.endsWith(QByteArray("\x0A\x0B")));
    // If nothing had been dropped, both parts together would make 1048576 + 2 bytes. A smaller sum
    // shows that the rest was discarded and not merely late.
    QVERIFY(after.size() + before.size() < flood.size() + 2);
}

void SerialPortTest::heldPortFailsToOpen() {
    PtyLine line;
    QVERIFY(line.open(4));
    SerialPort other{PortNames(line.map.path())};
    other.setCommPort(4);
    other.setPortOpen(true);
    QVERIFY(!other.PortOpen());
    QVERIFY(!other.lastError().isEmpty());
    // The failed attempt must leave the holder's line as it was.
    QVERIFY(line.port.PortOpen());
    // Once the first lets go, the port can be had.
    line.port.setPortOpen(false);
    other.setPortOpen(true);
    QVERIFY(other.PortOpen());
    // A successful opening clears the error left by the failed one.
    QVERIFY(other.lastError().isEmpty());
}

void SerialPortTest::portHeldThroughAnotherLinkFailsToOpen() {
    // The other program reaches the same device under another name: the lock is on the device.
    PtyLine line;
    QVERIFY(line.open(4));
    PortMap otherMap;
    QVERIFY(otherMap.link(9, line.peer.slavePath()));
    SerialPort other{PortNames(otherMap.path())};
    other.setCommPort(9);
    other.setPortOpen(true);
    QVERIFY(!other.PortOpen());
    QVERIFY(!other.lastError().isEmpty());
}

void SerialPortTest::portHeldByAQSerialPortFailsToOpen() {
    PtyPeer peer;
    QVERIFY(peer.isValid());
    QSerialPort holder;
    holder.setPortName(peer.slavePath());
    // QSerialPort opens its device for exclusive use, so this stands for a holder that does not
    // share the component's own code.
    QVERIFY(holder.open(QIODevice::ReadWrite));
    PortMap map;
    QVERIFY(map.link(2, peer.slavePath()));
    SerialPort port{PortNames(map.path())};
    port.setCommPort(2);
    port.setPortOpen(true);
    QVERIFY(!port.PortOpen());
    QVERIFY2(port.lastError().contains(peer.slavePath()), qPrintable(port.lastError()));
}

void SerialPortTest::missingDeviceFailsToOpen() {
    PortMap map;
    QTemporaryDir devices;
    // The target is never created, so the link points at nothing. The fresh directory guarantees
    // that no such device exists, and the error must name the target, not just the port number.
    QVERIFY(map.link(4, devices.filePath("ttyUSB7")));
    SerialPort port{PortNames(map.path())};
    port.setCommPort(4);
    port.setPortOpen(true);
    QVERIFY(!port.PortOpen());
    QVERIFY2(port.lastError().contains("ttyUSB7"), qPrintable(port.lastError()));
    port.Output("\x01");
    QCOMPARE(port.InBufferCount(), 0);
}

void SerialPortTest::vanishingPeerClosesThePort() {
    PtyLine line;
    QVERIFY(line.open(4));
    line.port.setRThreshold(1);
    QSignalSpy events(&line.port, &SerialPort::OnComm);
    line.peer.close();
    QVERIFY(QTest::qWaitFor([&] { return !line.port.PortOpen(); }, 3000));
    QTest::qWait(QuietMs);
    // Losing the device closes the port and leaves a message in lastError(), but raises no OnComm,
    // even with the threshold at 1.
    QCOMPARE(events.size(), 0);
    QVERIFY(!line.port.lastError().isEmpty());
    line.port.Output("\x01\x02"); // nothing to send to: passed over
    QVERIFY(!line.port.PortOpen());

    // A new device under the same port number opens as usual. (The old terminal's number may
    // already serve someone else, so the old link is not tried again.)
    PtyPeer next;
    QVERIFY(next.isValid());
    // Linking number 4 again replaces the old target, and the port follows because it resolves the
    // number at each opening.
    QVERIFY(line.map.link(4, next.slavePath()));
    line.port.setPortOpen(true);
    QVERIFY(line.port.PortOpen());
    line.port.Output("\x0A");
    QVERIFY(next.waitForBytes(1));
}

// Each entry of "reads" is one raw read, passed to the same decoder in turn. The rows that cut a
// sequence in two or three therefore check that an unfinished mark is carried over to the next
// read.
void SerialPortTest::lineErrorMarks_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("errors"); // 0 break, 1 framing

    using L = QList<QByteArray>;
    QTest::newRow("plain bytes") << L{QByteArray("\x01\x02\x03", 3)} << QByteArray("\x01\x02\x03", 3)
                                 << QList<int>{};
    QTest::newRow("good 0xFF") << L{QByteArray("\x64\xFF\xFF\x03", 4)} << QByteArray("\x64\xFF\x03", 3)
                               << QList<int>{};
    QTest::newRow("framing error keeps the byte")
        << L{QByteArray("\x64\xFF\x00\x41\x03", 5)} << QByteArray("\x64\x41\x03", 3) << QList<int>{1};
    QTest::newRow("break adds no byte")
        << L{QByteArray("\x64\xFF\x00\x00\x03", 5)} << QByteArray("\x64\x03", 2) << QList<int>{0};
    QTest::newRow("0xFF cut in two") << L{QByteArray("\x01\xFF", 2), QByteArray("\xFF\x02", 2)}
                                     << QByteArray("\x01\xFF\x02", 3) << QList<int>{};
    QTest::newRow("mark cut after 0xFF")
        << L{QByteArray("\xFF", 1), QByteArray("\x00\x41", 2)} << QByteArray("\x41") << QList<int>{1};
    QTest::newRow("break cut in three")
        << L{QByteArray("\xFF", 1), QByteArray("\x00", 1), QByteArray("\x00", 1)} << QByteArray()
        << QList<int>{0};
    // After 0xFF only another 0xFF or a zero has a meaning. Before any other byte it is not a
    // mark, and both bytes are kept.
    QTest::newRow("0xFF then other byte")
        << L{QByteArray("\xFF\x41", 2)} << QByteArray("\xFF\x41", 2) << QList<int>{};
    // FF 00 00 gives a break and no byte, 05 is plain, FF 00 07 gives a framing error and keeps
    // 07, and FF FF gives one FF: three bytes and two errors.
    QTest::newRow("errors in order") << L{QByteArray("\xFF\x00\x00\x05\xFF\x00\x07\xFF\xFF", 9)}
                                     << QByteArray("\x05\x07\xFF", 3) << QList<int>{0, 1};
    QTest::newRow("NUL bytes are data")
        << L{QByteArray("\x00\x00\x00", 3)} << QByteArray("\x00\x00\x00", 3) << QList<int>{};
}

void SerialPortTest::lineErrorMarks() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, errors);
    LineErrorMarks marks;
    // The decoder appends to both outputs, so after the loop they hold the result of all reads
    // together.
    QByteArray got;
    std::vector<MarkedError> found;
    for (const QByteArray& raw : reads)
        marks.take(raw, got, found);
    QCOMPARE(got, input);
    QList<int> kinds;
    for (const MarkedError e : found)
        kinds << (e == MarkedError::Break ? 0 : 1);
    QCOMPARE(kinds, errors);

    // After a reset, a mark cut in two is forgotten.
    marks.take(QByteArray("\xFF", 1), got, found);
    // Without the reset the pending 0xFF would join the next read into FF 00 42, a framing error
    // that yields only 0x42. After it, the zero is plain data and both bytes come through.
    marks.reset();
    QByteArray fresh;
    marks.take(QByteArray("\x00\x42", 2), fresh, found);
    QCOMPARE(fresh, QByteArray("\x00\x42", 2));
}

// Runs on a QCoreApplication, so no display is needed, while the event loop that the port and the
// waits depend on is still there.
QTEST_GUILESS_MAIN(SerialPortTest)
#include "tst_serial_port.moc"
