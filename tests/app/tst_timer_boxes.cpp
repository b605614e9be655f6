// The two loops while one of their messages stays open: the timer goes on ticking, every tick is counted
// and checked, the same message is not opened a second time, and once it is closed the next failing tick
// shows it again.
#include "Controls.h"
#include "HoldingMessageBoxes.h"
#include "IdleTimer.h"
#include "MainWindow.h"
#include "PtyPeer.h"
#include "SerialPort.h"
#include "StatusIndicator.h"
#include "WindowState.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;
using namespace t7k5::test;

namespace {

const QString CountMessage = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-7!");
const QString PortClosedMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");
// How long the box stays open: several intervals of 50 ms.
constexpr int HeldMs = 400;

// What the test saw at one moment while a box was open.
struct Seen {
    int ticks = 0;
    QString counter;
    int open = 0;
    QStringList texts;
};

} // namespace

class TimerBoxesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // A folder of each test's own: comm.set and the port map of one test never reach the next.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        boxes_ = std::make_unique<HoldingMessageBoxes>();
    }
    void cleanup() {
        if (window_) {
            window_->controls().Timer1->setInterval(0);
            window_->controls().Timer2->setEnabled(false);
        }
        while (boxes_->openCount() > 0) {
            boxes_->closeNewest();
            QTest::qWait(10);
        }
        window_.reset();
        dir_.reset();
    }

    // "循环" with a count box that stays above 7: the count message on every tick.
    void pollingLoopWithALastingBadCount() {
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(QFile::link(peer.slavePath(), dir_->filePath("com4")));
        writeSettings("4,9600\r\n");
        startWindow();
        Controls& c = window_->controls();
        QVERIFY(window_->state().CommOpened);
        // The spy hears a tick after the window's own handler: while the first tick's box is open, it has
        // heard every tick but that first one.

        c.txtDataLength->setText("8");
        c.txtTimerSet->setText("50");
        QSignalSpy ticks(c.Timer2, &IdleTimer::Timer);
        Seen first;
        Seen second;
        boxes_->whileOpen = [&](int nth) {
            if (nth == 1) {
                QTimer::singleShot(HeldMs, this, [&] {
                    first = {int(ticks.count()), c.lblCounter->text(), boxes_->openCount(), boxes_->texts()};
                    boxes_->closeNewest();
                });
            } else {
                second = {int(ticks.count()), c.lblCounter->text(), boxes_->openCount(), boxes_->texts()};
                c.cmdStopOnce->click();
                boxes_->closeNewest();
            }
        };
        c.cmdOneM->click();
        QVERIFY(QTest::qWaitFor([&] { return second.ticks > 0 && boxes_->openCount() == 0; }, 5000));

        // Counted: the counter started at 1 and every tick raised it by one, the first one too.
        QVERIFY2(first.ticks >= 4, qPrintable(QString::number(first.ticks)));
        QCOMPARE(first.counter, QString::number(1 + 1 + first.ticks));
        // Checked, and answered by the one box that is open.
        QCOMPARE(first.open, 1);
        QCOMPARE(first.texts, QStringList{CountMessage});
        QCOMPARE(peer.received(), QByteArray()); // the check stopped every query
        // Closed, the next tick shows it again.
        QCOMPARE(second.open, 1);
        QCOMPARE(second.texts, (QStringList{CountMessage, CountMessage}));
        QVERIFY(second.ticks > first.ticks);
        QCOMPARE(second.counter, QString::number(1 + 1 + second.ticks)); // its tick waits in the second box
        window_.reset(); // the port closes while the peer's terminal still exists
    }

    // "循环读参数" with the port closed: the port message on every tick.
    void batchLoopOnAClosedPort() {
        startWindow(); // no comm.set: no port selected, the port closed
        Controls& c = window_->controls();
        QVERIFY(!window_->serialPort().PortOpen());

        // After the window's own handler: each tick that ran to its end has brought the red image forward.
        int handledToTheEnd = 0;
        QSignalSpy ticks(c.Timer1, &IdleTimer::Timer);
        connect(c.Timer1, &IdleTimer::Timer, this, [&] {
            if (c.status->front() == StatusImage::NotConnected)
                ++handledToTheEnd;
            c.status->bringToFront(StatusImage::Yellow);
        });
        Seen first;
        Seen second;
        int handledWhileFirstOpen = -1;
        boxes_->whileOpen = [&](int nth) {
            if (nth == 1) {
                QTimer::singleShot(HeldMs, this, [&] {
                    first = {int(ticks.count()), {}, boxes_->openCount(), boxes_->texts()};
                    handledWhileFirstOpen = handledToTheEnd;
                    boxes_->closeNewest();
                });
            } else {
                second = {int(ticks.count()), {}, boxes_->openCount(), boxes_->texts()};
                c.CmdStopReadref->click();
                boxes_->closeNewest();
            }
        };
        c.txtTimer3Set->setText("50");
        c.cmdCirleReadRef->click();
        QVERIFY(QTest::qWaitFor([&] { return second.ticks > 0 && boxes_->openCount() == 0; }, 5000));

        QVERIFY2(first.ticks >= 4, qPrintable(QString::number(first.ticks)));
        // Every tick after the first, which waits in its box, has run its check to the end.
        QCOMPARE(handledWhileFirstOpen, first.ticks);
        QCOMPARE(first.open, 1);
        QCOMPARE(first.texts, QStringList{PortClosedMessage});
        QCOMPARE(second.open, 1);
        QCOMPARE(second.texts, (QStringList{PortClosedMessage, PortClosedMessage}));
    }

private:
    void writeSettings(const QByteArray& line) {
        QFile file(dir_->filePath("comm.set"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(line);
    }
    void startWindow() {
        window_ =
            std::make_unique<MainWindow>(WindowConfig{dir_->filePath("comm.set"), dir_->path()}, boxes_.get());
        window_->load();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<HoldingMessageBoxes> boxes_;
    std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(TimerBoxesTest)
#include "tst_timer_boxes.moc"
