// The window toolkit's helpers: the timer whose interval 0 means "not ticking", the three-image status
// indicator and the real modal message boxes.
#include "IdleTimer.h"
#include "MessageBoxes.h"
#include "StatusIndicator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace t7k5;

class ToolkitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timerWithIntervalZeroDoesNotTick() {
        IdleTimer timer;
        QVERIFY(timer.Enabled());
        QCOMPARE(timer.Interval(), 0);
        QSignalSpy ticks(&timer, &IdleTimer::Timer);
        QTest::qWait(200);
        QCOMPARE(ticks.count(), 0);
        QVERIFY(!timer.isTicking());
    }

    void timerTicksWhileEnabledWithAnInterval() {
        IdleTimer timer;
        QSignalSpy ticks(&timer, &IdleTimer::Timer);
        timer.setInterval(20);
        QVERIFY(timer.isTicking());
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 3; }, 3000));

        timer.setEnabled(false);
        QVERIFY(!timer.isTicking());
        const int stopped = ticks.count();
        QTest::qWait(200);
        QCOMPARE(ticks.count(), stopped);

        timer.setEnabled(true);
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() > stopped; }, 3000));

        timer.setInterval(0);
        QVERIFY(!timer.isTicking());
        const int idle = ticks.count();
        QTest::qWait(200);
        QCOMPARE(ticks.count(), idle);
    }

    void negativeIntervalCountsAsZero() {
        IdleTimer timer;
        timer.setInterval(-5);
        QCOMPARE(timer.Interval(), 0);
        QVERIFY(!timer.isTicking());
    }

    // Ticks go on while a tick's handler waits in a nested event loop (as a message box has): each one is
    // handled on time, inside that loop, instead of the timer stopping until the first returns.
    void ticksGoOnWhileATickWaits() {
        IdleTimer timer;
        int depth = 0;
        int deepest = 0;
        int handled = 0;
        int handledWhileWaiting = 0;
        bool firstReturned = false;
        connect(&timer, &IdleTimer::Timer, this, [&] {
            ++depth;
            deepest = std::max(deepest, depth);
            ++handled;
            if (handled == 1) {
                QTest::qWait(150); // several intervals pass inside the first tick
                handledWhileWaiting = handled - 1;
                firstReturned = true;
            }
            --depth;
        });
        timer.setInterval(10);
        QVERIFY(QTest::qWaitFor([&] { return firstReturned && handled > handledWhileWaiting + 1; }, 3000));
        timer.setInterval(0);
        QVERIFY2(handledWhileWaiting >= 3, qPrintable(QString::number(handledWhileWaiting)));
        QCOMPARE(deepest, 2);
    }

    // A tick that was due when the timer was stopped is not handled after it: "停止" means no more queries.
    void noTickAfterTheTimerStops() {
        IdleTimer timer;
        QSignalSpy ticks(&timer, &IdleTimer::Timer);
        QTimer stopper;
        stopper.setSingleShot(true);
        connect(&stopper, &QTimer::timeout, &timer, [&timer] { timer.setEnabled(false); });
        timer.setInterval(1);
        stopper.start(1);
        // Both are due by now: the tick is handed on, then the timer is stopped before it is handled.
        QElapsedTimer due;
        due.start();
        while (!due.hasExpired(5)) {
        }
        QTest::qWait(50);
        QVERIFY(!timer.isTicking());
        QCOMPARE(ticks.count(), 0);
    }

    void statusIndicatorBringsOneToTheFront() {
        QWidget panel;
        auto* red = new QLabel(&panel);
        auto* yellow = new QLabel(&panel);
        auto* green = new QLabel(&panel);
        StatusIndicator status(red, yellow, green);
        auto stackOf = [&] {
            QList<QObject*> stack = panel.children(); // back to front
            return stack;
        };
        QCOMPARE(status.front(), StatusImage::NotConnected);
        QCOMPARE(stackOf().last(), red);

        status.bringToFront(StatusImage::Connected);
        QVERIFY(
            (status.order() == std::array<StatusImage, 3>{StatusImage::Connected, StatusImage::NotConnected,
                                                          StatusImage::Yellow}));
        QCOMPARE(stackOf().last(), green);

        status.bringToFront(StatusImage::Yellow);
        QVERIFY((status.order() == std::array<StatusImage, 3>{StatusImage::Yellow, StatusImage::Connected,
                                                              StatusImage::NotConnected}));
        QCOMPARE(stackOf().last(), yellow);

        // bringing the front one again changes nothing
        status.bringToFront(StatusImage::Yellow);
        QVERIFY((status.order() == std::array<StatusImage, 3>{StatusImage::Yellow, StatusImage::Connected,
                                                              StatusImage::NotConnected}));
        const QList<QObject*> expected{red, green, yellow};
        QCOMPARE(stackOf(), expected);
    }

    // A real box: modal, OK only, the application's title when it has none of its own; timers go on
    // ticking while it is open; show() returns once OK is pressed.
    void modalBoxes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exclamation");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<int>("icon");
        QTest::newRow("no title of its own") << "" << false << "T7K5" << int(QMessageBox::NoIcon);
        QTest::newRow("系统提示") << "系统提示" << false << "系统提示" << int(QMessageBox::NoIcon);
        QTest::newRow("系统信息 with the exclamation")
            << "系统信息" << true << "系统信息" << int(QMessageBox::Warning);
    }
    void modalBoxes() {
        QFETCH(QString, title);
        QFETCH(bool, exclamation);
        QFETCH(QString, shownTitle);
        QFETCH(int, icon);

        QWidget window;
        window.show();
        ModalMessageBoxes boxes(&window);
        IdleTimer ticker;
        QSignalSpy ticks(&ticker, &IdleTimer::Timer);
        ticker.setInterval(10);

        QString seenText, seenTitle;
        int seenIcon = -1;
        QMessageBox::StandardButtons seenButtons;
        bool wasModal = false;
        int ticksWhileOpen = 0;
        int startTicks = 0;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (seenIcon == -1) {
                seenText = box->text();
                seenTitle = box->windowTitle();
                seenIcon = box->icon();
                seenButtons = box->standardButtons();
                wasModal = box->isModal();
                startTicks = int(ticks.count());
                return;
            }
            ticksWhileOpen = int(ticks.count()) - startTicks;
            if (ticksWhileOpen >= 3 || waited.hasExpired(10000)) // never leave the box hanging
                box->button(QMessageBox::Ok)->click();
        });
        poll.start();
        boxes.show(MessageBox{QStringLiteral("串口设置保存成功"), title, exclamation});
        poll.stop();

        QCOMPARE(seenText, QStringLiteral("串口设置保存成功"));
        QCOMPARE(seenTitle, shownTitle);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(wasModal);
        QVERIFY(ticksWhileOpen >= 3);
    }
};

QTEST_MAIN(ToolkitTest)
#include "tst_toolkit.moc"
