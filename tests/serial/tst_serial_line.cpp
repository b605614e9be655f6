// The plain serial line over a real pseudo-terminal: open and close, the frame handed to the device at
// once, bytes in with their times, a device that vanishes and one opened anew.
#include "PortMap.h"
#include "PtyPeer.h"
#include "SerialLine.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

using namespace t7k5;
using namespace t7k5::test;

namespace {

// A peer on the far end of COM4 and a line open to it at 9600 baud.
struct OpenLine {
    PtyPeer peer;
    PortMap map;
    SerialLine line{PortNames(map.path())};

    bool open() {
        if (!peer.isValid() || !map.link(4, peer.slavePath()))
            return false;
        line.setPortNumber(4);
        return line.open();
    }
};

const QByteArray Frame("\x64\x03\x00\x00\x00\x05\x8C\x3C", 8);

} // namespace

class SerialLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frameIsHandedToTheDeviceAtOnce();
    void bytesArriveWithTheirTime();
    void closedLineSendsNothing();
    void vanishedLineCountsAsClosedBeforeItIsClosed();
    void openingAVanishedLineAgainClosesItFirst();
    void missingDeviceFailsToOpen();
};

// write() hands the frame to the device before it returns: the far end reads it with no event loop
// turning on this side.
void SerialLineTest::frameIsHandedToTheDeviceAtOnce() {
    OpenLine l;
    QVERIFY(l.open());
    QSignalSpy sent(&l.line, &Line::bytesSent);
    const qint64 before = MonotonicNs();
    l.line.write(Frame);
    QCOMPARE(l.peer.readWithoutEvents(2000), Frame);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), Frame);
    QVERIFY(sent.at(0).at(1).toLongLong() >= before);
}

void SerialLineTest::bytesArriveWithTheirTime() {
    OpenLine l;
    QVERIFY(l.open());
    QSignalSpy arrived(&l.line, &Line::bytesArrived);
    const qint64 before = MonotonicNs();
    l.peer.write(Frame);
    QVERIFY(arrived.wait(2000));
    QByteArray together;
    for (const QList<QVariant>& batch : arrived) {
        together += batch.at(0).toByteArray();
        QVERIFY(batch.at(1).toLongLong() >= before);
    }
    QTRY_COMPARE_WITH_TIMEOUT(together.size() + 0, Frame.size(), 2000);
    QCOMPARE(together, Frame);
    QCOMPARE(l.line.silenceBaud(), 9600);
}

void SerialLineTest::closedLineSendsNothing() {
    OpenLine l;
    QVERIFY(l.open());
    QSignalSpy closed(&l.line, &Line::closed);
    l.line.close();
    QVERIFY(!l.line.isOpen());
    QCOMPARE(closed.count(), 1);
    QSignalSpy sent(&l.line, &Line::bytesSent);
    l.line.write(Frame);
    QCOMPARE(sent.count(), 0);
    QVERIFY(l.peer.readWithoutEvents(200).isEmpty());
}

// The moment the device is seen to have gone, the line counts as closed, before it is closed on the next
// turn of the event loop; closed() follows.
void SerialLineTest::vanishedLineCountsAsClosedBeforeItIsClosed() {
    OpenLine l;
    QVERIFY(l.open());
    QSignalSpy closed(&l.line, &Line::closed);
    auto* device = l.line.findChild<QSerialPort*>();
    QVERIFY(device);
    int openWhenSeen = -1;
    int closedWhenSeen = -1;
    connect(device, &QSerialPort::errorOccurred, this, [&] {
        if (openWhenSeen < 0 && closedWhenSeen < 0 && device->isOpen() && !l.line.isOpen()) {
            openWhenSeen = 0;
            closedWhenSeen = static_cast<int>(closed.count());
        }
    });
    l.peer.close();
    QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 5000);
    QCOMPARE(openWhenSeen, 0);   // seen gone while its device was still open
    QCOMPARE(closedWhenSeen, 0); // and before closed()
    QVERIFY(!l.line.isOpen());
    QVERIFY(!device->isOpen());
}

// Opened again while its device is known to be gone but not yet closed, the line closes it first and
// opens the device the port now leads to.
void SerialLineTest::openingAVanishedLineAgainClosesItFirst() {
    OpenLine l;
    QVERIFY(l.open());
    PtyPeer second;
    QVERIFY(second.isValid());
    auto* device = l.line.findChild<QSerialPort*>();
    bool reopened = false;
    connect(device, &QSerialPort::errorOccurred, this, [&] {
        if (reopened || !device->isOpen() || l.line.isOpen())
            return;
        reopened = true;
        l.map.link(4, second.slavePath());
        QVERIFY(l.line.open());
    });
    l.peer.close();
    QTRY_VERIFY_WITH_TIMEOUT(reopened, 5000);
    QTest::qWait(100); // the close that was due for the vanished device must not close the new one
    QVERIFY(l.line.isOpen());
    QVERIFY(second.slavePath().endsWith(device->portName()));
    l.line.write(Frame);
    QCOMPARE(second.readWithoutEvents(2000), Frame);
}

void SerialLineTest::missingDeviceFailsToOpen() {
    PortMap map;
    QVERIFY(map.link(4, QStringLiteral("/dev/no-such-device-t7k5")));
    SerialLine line{PortNames(map.path())};
    line.setPortNumber(4);
    QVERIFY(!line.open());
    QVERIFY(!line.isOpen());
    QCOMPARE(line.openFailure(), OpenFailure::NoDevice);
    QVERIFY(!line.lastError().isEmpty());
    QVERIFY(line.setRate(19200)); // accepted while closed, for the next open
    QCOMPARE(line.rate(), 19200);
    QCOMPARE(line.deviceRate(), 0);
}

QTEST_GUILESS_MAIN(SerialLineTest)
#include "tst_serial_line.moc"
