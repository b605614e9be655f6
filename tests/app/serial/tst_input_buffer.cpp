// The serial component's input buffer on its own: the bytes waiting, and its receive event — raised once
// an arrival leaves at least the threshold waiting, once per arming, never again without a new byte, and
// dropped on delivery when its bytes have gone or the threshold has risen in the meantime.
#include "InputBuffer.h"

#include <QTest>

using namespace t7k5;

class InputBufferTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receiveEvent_data();
    void receiveEvent();
    void takesInOrder();
};

// A script of steps, each checked as it runs:
//   tN    threshold N
//   +N    N bytes arrive; then "^" when the event is raised now, "." when not
//   dY/dN the raised event is delivered: still due (Y) or dropped (N)
//   -N    N bytes taken (-0: all)
//   c     every waiting byte discarded
void InputBufferTest::receiveEvent_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("threshold 0: never") << "t0 +1. +5. +20.";
    QTest::newRow("raised at the threshold, not before") << "t3 +1. +1. +1^ dY";
    QTest::newRow("a burst past the threshold raises once") << "t3 +10^ dY";
    QTest::newRow("once per arming: arrivals before the delivery raise nothing")
        << "t3 +3^ +1. +1. dY +1^ dY";
    QTest::newRow("taken before the delivery: dropped") << "t3 +3^ -0 dN +2. +1^ dY";
    QTest::newRow("taken in part, too few left: dropped") << "t3 +4^ -2 dN";
    QTest::newRow("taken in part, enough left: due") << "t3 +5^ -2 dY";
    QTest::newRow("threshold raised before the delivery: dropped") << "t3 +3^ t15 dN +11. +1^ dY";
    QTest::newRow("threshold cut to 0 before the delivery: dropped") << "t3 +3^ t0 dN +5.";
    QTest::newRow("cleared before the delivery: dropped, then armed again") << "t1 +1^ c dN +1^ dY";
    QTest::newRow("bytes left waiting after a delivery raise again only with a new byte")
        << "t2 +2^ dY +1^ dY -0 +1. +1^ dY";
    QTest::newRow("threshold 15 one byte at a time") << "t15 +1. +1. +1. +1. +1. +1. +1. +1. +1. +1. +1. +1. "
                                                        "+1. +1. +1^ dY";
}

void InputBufferTest::receiveEvent() {
    QFETCH(QString, script);
    InputBuffer buffer;
    int step = 0;
    for (const QString& word : script.split(' ', Qt::SkipEmptyParts)) {
        ++step;
        const QString where = QStringLiteral("step %1 \"%2\"").arg(step).arg(word);
        const QChar op = word.front();
        if (op == 't') {
            buffer.setThreshold(static_cast<int16_t>(word.mid(1).toInt()));
        } else if (op == '+') {
            const bool expected = word.endsWith('^');
            buffer.append(QByteArray(word.mid(1, word.size() - 2).toInt(), 'x'));
            QVERIFY2(buffer.raiseReceive() == expected, qPrintable(where));
            // Raised or not, a second look at the same bytes never raises it again.
            QVERIFY2(!buffer.raiseReceive(), qPrintable(where + ": raised twice for one arrival"));
        } else if (op == 'd') {
            QVERIFY2(buffer.receiveRaised(), qPrintable(where + ": nothing was raised"));
            QVERIFY2(buffer.receiveDelivered() == (word == "dY"), qPrintable(where));
            QVERIFY2(!buffer.receiveRaised(), qPrintable(where));
        } else if (op == '-') {
            const int count = word.mid(1).toInt();
            const qsizetype before = buffer.size();
            const QByteArray taken = count == 0 ? buffer.takeAll() : buffer.take(count);
            QCOMPARE(taken.size(), count == 0 ? before : std::min<qsizetype>(count, before));
        } else if (op == 'c') {
            buffer.clear();
            QCOMPARE(buffer.size(), 0);
        } else {
            QFAIL(qPrintable("bad script " + where));
        }
    }
}

void InputBufferTest::takesInOrder() {
    InputBuffer buffer;
    buffer.append("ab");
    buffer.append("cde");
    QCOMPARE(buffer.size(), 5);
    QCOMPARE(buffer.take(2), QByteArray("ab"));
    QCOMPARE(buffer.take(0), QByteArray("cde")); // 0: every waiting byte
    buffer.append("fg");
    QCOMPARE(buffer.take(10), QByteArray("fg")); // more than wait: every waiting byte
    QCOMPARE(buffer.takeAll(), QByteArray());
}

QTEST_GUILESS_MAIN(InputBufferTest)
#include "tst_input_buffer.moc"
