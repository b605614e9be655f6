// The built window against its layout: every control found by its name, with its caption or design text,
// its position and size (twips in the tables below, pixels in the window, relative to its group), fonts,
// colours, tooltips, the hidden carbon-dioxide group and the batch-read controls beyond the calibration
// group's edge, and the handler behind each control.
#include "Controls.h"
#include "DropDownList.h"
#include "IdleTimer.h"
#include "MainWindow.h"
#include "RecordingMessageBoxes.h"
#include "SerialPort.h"
#include "StatusIndicator.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace t7k5;

namespace {

// The tables give twips; the window is laid out at 15 twips a pixel.
QRect Px(int left, int top, int width, int height) {
    // Each value is rounded by itself, so a width does not depend on where the left edge landed.
    // 5055 twips give 337 pixels exactly. 1360 twips give 90.67, which becomes 91, where plain
    // truncation would give 90 and miss the pixel of a neighbour at 1365 twips.
    auto px = [](int twips) { return qRound(twips / 15.0); };
    return {px(left), px(top), px(width), px(height)};
}

// Compared character for character with what the window hands to its message boxes, so the
// full-width comma counts too. The tests below use it as the sign that a handler ran and got as
// far as its port check.
const QString PortClosedMessage = QStringLiteral("打开串口出错，请确定串口是否已被占用");

} // namespace

// Each test function, and each row of a data table, gets a newly built MainWindow from init() and
// loses it in cleanup(). The tests find widgets by object name through get() and compare them with
// tables in twips. The later ones press buttons or emit signals and read the result from boxes_,
// the controls and the window's state. Tests about visibility or focus must call showWindow()
// first, since nothing in an unshown window counts as visible.
class WindowLayoutTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The window gets a plain pointer to this object, so it has to outlive the window. Being
    // declared before window_ ensures that even if cleanup() did not run, because members are
    // destroyed in reverse order. Handlers can be called straight from a test because nobody has
    // to press OK before they return.
    test::RecordingMessageBoxes boxes_;
    // Empty between tests. Pointers taken from get() or controls() are good only within the test
    // that took them.
    std::unique_ptr<MainWindow> window_;

    // Searches the whole tree below the window, not just direct children. The result is null both
    // when the name is unknown and when the widget has another type, so asking for a QLineEdit
    // also checks the kind of control. The warning puts the name in the test log, which a bare
    // failed check for null would not show.
    template <typename T = QWidget> T* get(const QString& name) {
        T* widget = window_->findChild<T*>(name);
        if (!widget)
            qWarning("no control %s of that kind", qPrintable(name));
        return widget;
    }
    // Gives the direct parent only, which is what the layout's positions are relative to. The
    // widget must have a parent, so this cannot be asked of the window itself.
    QString parentName(QWidget* widget) { return widget->parentWidget()->objectName(); }
    // Shows the window and waits until it is active, because keyboard focus is given only inside
    // an active window. It returns false if the wait times out, and callers wrap it in QVERIFY so
    // that the test stops there instead of failing later on a focus or visibility check.
    bool showWindow() {
        window_->show();
        window_->activateWindow();
        return QTest::qWaitForWindowActive(window_.get());
    }

private Q_SLOTS:
    // Runs before each test function and each data row. It does not call load(), so a test that
    // neither shows nor loads the window looks at it as the constructor left it. The temporary
    // folder is shared by the whole run, which is harmless here because these tests write no file
    // into it.
    void init() {
        // No settings file and an empty port map: nothing here opens a port.
        QVERIFY(dir_.isValid());
        // Both paths lie in the temporary folder and neither is created by this class, so settings
        // or port links on the developer's machine cannot change the outcome.
        WindowConfig config{dir_.filePath(QStringLiteral("comm.set")),
                            dir_.filePath(QStringLiteral("ports"))};
        // The recorder lives on from test to test, so old messages have to go. Clearing before the
        // window is built means a message shown during construction would still be recorded and
        // would upset the exact comparisons of texts().
        boxes_.clear();
        window_ = std::make_unique<MainWindow>(config, &boxes_);
    }
    // Runs after each row even when the test failed. Text typed, lists changed or loops started on
    // one window go away with it.
    void cleanup() { window_.reset(); }

    void theWindow() {
        MainWindow& w = *window_;
        QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("T7K5系列湿湿度光照度及水分一体式传感器软件-Tarnvale www.tarnvale.example"));
        // size() is the client area without the title bar and borders, so the result does not
        // depend on the desktop's window decoration. 11070 / 15 = 738 and 9630 / 15 = 642.
        QCOMPARE(w.size(), QSize(738, 642)); // 11070 x 9630 twips
        QCOMPARE(w.palette().color(QPalette::Window), QColor(224, 224, 224));
        QVERIFY(w.autoFillBackground());
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!w.windowIcon().isNull());
        // QIcon does not enlarge its images and may return a smaller pixmap than requested.
        // Getting the full 32 by 32 therefore shows that the icon really holds an image of at
        // least that size.
        QCOMPARE(w.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
        // A grey-only picture would pass the two checks above, so this one asks for actual colour
        // in the icon.
        QVERIFY(!w.windowIcon().pixmap(32, 32).toImage().allGray());
        // the window's own font, which buttons, boxes and labels use unless the layout names another
        QCOMPARE(w.font().family(), QStringLiteral("宋体"));
        QCOMPARE(w.font().pointSizeF(), 9.0);
    }

    // Dragging the border changes the window's size only: every control keeps its design place, and
    // the footer below the client area comes into sight.
    void resizingMovesNothing() {
        QVERIFY(showWindow());
        QWidget* footer = get(QStringLiteral("Label4"));
        QVERIFY(footer);
        // The footer's top is 9720 / 15 = 648, which is 6 pixels below the 642 pixel client area.
        // It is therefore not hidden, and isVisible() is true, yet nothing of it can be drawn
        // until the window grows.
        QCOMPARE(footer->geometry(), Px(0, 9720, 6255, 255));
        QVERIFY(footer->isVisible());
        QVERIFY(footer->visibleRegion().isEmpty()); // below 642 pixels

        QHash<QString, QRect> before;
        // Unnamed widgets cannot be looked up again, and names starting with "qt_" belong to parts
        // Qt creates inside its own widgets, which Qt may lay out as it likes. Geometry is
        // relative to the parent, so a moved group shows up under its own name while its children
        // still compare equal.
        for (QWidget* widget : window_->findChildren<QWidget*>())
            if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
                before.insert(widget->objectName(), widget->geometry());
        // The height of 700 used below must lie strictly inside the window's limits. Otherwise
        // resize() would be clamped and the wait for the new size would run out without saying
        // why.
        QVERIFY(window_->minimumSize().height() < 700);
        QVERIFY(window_->maximumSize().height() > 700);
        window_->resize(900, 700);
        // The window system may apply a new size later than the call, so the geometry is compared
        // only after the size has really arrived.
        QVERIFY(QTest::qWaitFor([&] { return window_->size() == QSize(900, 700); }, 3000));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QWidget* widget = get(it.key());
            QVERIFY2(widget && widget->geometry() == it.value(), qPrintable(it.key()));
        }
        QVERIFY(!footer->visibleRegion().isEmpty());
        QCOMPARE(qobject_cast<QLabel*>(footer)->text(),
                 QStringLiteral("本产品由Tarnvale开发 可以从shop.tarnvale.example商城在线购买硬件"));
    }

    // The geometry column is relative to the parent named in the same row. Frame13, for example,
    // becomes x 432, y 8, 305 wide and 649 high. It ends at 657, which is 15 pixels below the
    // client area. The types given to addColumn must stay the same as those in the QFETCH lines of
    // groups().
    void groups_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Frame10") << "Frame10"
                                 << "frmMain"
                                 << "MODBUS设置" << Px(0, 0, 5055, 855);
        QTest::newRow("Frame5") << "Frame5"
                                << "frmMain"
                                << "串口设置" << Px(0, 960, 5055, 900);
        QTest::newRow("Frame6") << "Frame6"
                                << "frmMain"
                                << "运行状态" << Px(5160, 120, 1215, 1695);
        QTest::newRow("Frame2") << "Frame2"
                                << "frmMain"
                                << "观察窗" << Px(0, 1920, 6375, 4815);
        QTest::newRow("Frame11") << "Frame11"
                                 << "frmMain"
                                 << "数据查询操作" << Px(120, 6840, 6255, 1215);
        QTest::newRow("Frame1") << "Frame1"
                                << "frmMain"
                                << "二次开发命令观察窗口" << Px(120, 8160, 6255, 1215);
        QTest::newRow("Frame13") << "Frame13"
                                 << "frmMain"
                                 << "传感器校正参数" << Px(6480, 120, 4575, 9735);
        QTest::newRow("Frame4") << "Frame4"
                                << "Frame13"
                                << "温湿度参数" << Px(120, 360, 4095, 1095);
        QTest::newRow("Frame8") << "Frame8"
                                << "Frame13"
                                << "光照度参数" << Px(120, 1560, 4095, 1095);
        QTest::newRow("Frame9") << "Frame9"
                                << "Frame13"
                                << "土壤水分参数" << Px(120, 2760, 4335, 2655);
        QTest::newRow("Frame7") << "Frame7"
                                << "Frame13"
                                << "土壤温度" << Px(120, 5520, 4335, 3015);
        QTest::newRow("Frame12") << "Frame12"
                                 << "Frame13"
                                 << "设备地址修改操作" << Px(120, 8640, 4335, 855);
        // Lies at x 424 in a group only 305 pixels wide, so it would be out of sight even if it
        // were not hidden. carbonDioxideGroupIsHidden() checks that it is hidden as well.
        QTest::newRow("Frame3") << "Frame3"
                                << "Frame13"
                                << "二氧化碳参数" << Px(6360, 9600, 4095, 4215);
    }
    void groups() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        auto* group = get<QGroupBox>(name);
        QVERIFY(group);
        QCOMPARE(parentName(group), parent);
        QCOMPARE(group->title(), caption);
        QCOMPARE(group->geometry(), geometry);
        // A child widget paints its palette's Window colour only when autoFillBackground is set.
        // The colour check after it would mean nothing on screen without this one.
        QVERIFY(group->autoFillBackground());
        QCOMPARE(group->palette().color(QPalette::Window), QColor(224, 224, 224));
    }

    void panels() {
        QWidget* show = get(QStringLiteral("PictureShow"));
        QVERIFY(show);
        QCOMPARE(parentName(show), QStringLiteral("frmMain"));
        QCOMPARE(show->geometry(), Px(240, 2280, 6015, 4335));
        QVERIFY(show->autoFillBackground());
        QCOMPARE(show->palette().color(QPalette::Window), QColor(224, 224, 224));
        // in front of the empty group Frame2, covering its inside
        QWidget* frame2 = get(QStringLiteral("Frame2"));
        // Siblings are stacked in the order of the parent's child list, and a later one is drawn
        // over an earlier one. This comparison works only because both panels are direct children
        // of the window.
        const QObjectList& stack = window_->children();
        QVERIFY(stack.indexOf(show) > stack.indexOf(frame2));
        // Both rectangles are in window coordinates, so they can be compared directly. PictureShow
        // covers x 16 to 417 and y 152 to 441, inside Frame2's 0 to 425 and 128 to 449. Its
        // contents only look as if they belonged to Frame2.
        QVERIFY(frame2->geometry().contains(show->geometry()));

        QWidget* picture2 = get(QStringLiteral("Picture2"));
        QVERIFY(picture2);
        QCOMPARE(parentName(picture2), QStringLiteral("Frame6"));
        QCOMPARE(picture2->geometry(), Px(120, 240, 900, 255));
    }

    // Single-line boxes: design text, alignment and place.
    void textBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("txtStationID") << "txtStationID"
                                      << "Frame10"
                                      << "2" << true << Px(840, 360, 495, 270);
        QTest::newRow("txtFunID") << "txtFunID"
                                  << "Frame10"
                                  << "3" << true << Px(1920, 360, 495, 270);
        QTest::newRow("txtStartID") << "txtStartID"
                                    << "Frame10"
                                    << "0" << true << Px(3120, 360, 495, 270);
        QTest::newRow("txtDataLength") << "txtDataLength"
                                       << "Frame10"
                                       << "5" << true << Px(4440, 360, 495, 270);
        QTest::newRow("txtTimerSet") << "txtTimerSet"
                                     << "Frame11"
                                     << "1000" << false << Px(360, 600, 615, 270);
        QTest::newRow("txtCommand") << "txtCommand"
                                    << "Frame1"
                                    << "" << false << Px(960, 240, 5175, 315);
        QTest::newRow("txtSetID0") << "txtSetID0"
                                   << "Frame12"
                                   << "1" << false << Px(720, 360, 435, 270);
        QTest::newRow("txtSetID1") << "txtSetID1"
                                   << "Frame12"
                                   << "1" << false << Px(1680, 360, 555, 270);
        // Lies at x 416 in a group 305 pixels wide. This is the interval box of the batch-read
        // loop, which batchReadControlsAreClipped() expects to be out of sight.
        QTest::newRow("txtTimer3Set") << "txtTimer3Set"
                                      << "Frame13"
                                      << "500" << false << Px(6240, 8280, 615, 270);
    }
    void textBoxes() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, text);
        QFETCH(bool, centred);
        QFETCH(QRect, geometry);
        auto* box = get<QLineEdit>(name);
        QVERIFY(box);
        QCOMPARE(parentName(box), parent);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->geometry(), geometry);
        // alignment() also carries a vertical flag, so the horizontal part has to be masked out
        // before an exact comparison can succeed.
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, centred ? Qt::AlignHCenter : Qt::AlignLeft);
        QVERIFY(!box->isReadOnly());
    }

    void receivedDataBox() {
        auto* state = get<QPlainTextEdit>(QStringLiteral("txtState"));
        QVERIFY(state);
        QCOMPARE(parentName(state), QStringLiteral("Frame1"));
        QCOMPARE(state->geometry(), Px(960, 600, 5175, 495));
        QVERIFY(state->toPlainText().isEmpty());
        QCOMPARE(state->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!state->isReadOnly());
        // The handlers reach controls through the Controls structure, so finding a widget of the
        // right name is not enough. It has to be the same object that the structure points to.
        QCOMPARE(window_->controls().txtState, state);
    }

    // The row tags write an index in brackets, as in Label8(3), while the object name has an
    // underscore, Label8_3. The name column must hold the second form, because get() searches by
    // object name.
    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Label8(0)") << "Label8_0"
                                   << "Frame10"
                                   << "设备地址" << false << "" << Px(120, 360, 855, 255);
        QTest::newRow("Label8(3)") << "Label8_3"
                                   << "Frame10"
                                   << "功能码" << false << "" << Px(1320, 360, 615, 255);
        QTest::newRow("Label8(1)") << "Label8_1"
                                   << "Frame10"
                                   << "超始地址" << false << "" << Px(2400, 360, 855, 255);
        QTest::newRow("Label8(2)") << "Label8_2"
                                   << "Frame10"
                                   << "数据长度" << false << "" << Px(3720, 360, 735, 255);
        QTest::newRow("Label3") << "Label3"
                                << "Frame5"
                                << "串口号" << false << "" << Px(120, 360, 615, 255);
        QTest::newRow("Label5(2)") << "Label5_2"
                                   << "Frame5"
                                   << "波特率" << false << "" << Px(2040, 360, 615, 255);
        // This row and lblCounter are the two centred labels and the two with a tooltip. The
        // others state an empty tooltip, so one added by mistake to another label in the table
        // would fail its row.
        QTest::newRow("lblErrCounter") << "lblErrCounter"
                                       << "Frame6"
                                       << "0" << true << "误码率" << Px(120, 600, 855, 255);
        QTest::newRow("lblCounter") << "lblCounter"
                                    << "Frame6"
                                    << "0" << true << "测试统计" << Px(120, 1320, 855, 255);
        QTest::newRow("Label8(4)") << "Label8_4"
                                   << "Frame11"
                                   << "定时时长(ms)" << false << "" << Px(240, 240, 1215, 255);
        QTest::newRow("Label1") << "Label1"
                                << "Frame1"
                                << "发送命令:" << false << "" << Px(120, 240, 855, 255);
        QTest::newRow("Label7") << "Label7"
                                << "Frame1"
                                << "接收命令:" << false << "" << Px(120, 600, 855, 255);
        // The run of blanks inside the caption leaves room for the box with the current address,
        // which stands on top of it. Changing the number of blanks fails the text comparison and
        // would push words under the box.
        QTest::newRow("Label2(7)") << "Label2_7"
                                   << "Frame12"
                                   << "将地址       改为" << false << "" << Px(120, 360, 1695, 255);
        QTest::newRow("Label8(5)") << "Label8_5"
                                   << "Frame13"
                                   << "定时时长(ms)" << false << "" << Px(5040, 8280, 1215, 255);
        QTest::newRow("Label4") << "Label4"
                                << "frmMain"
                                << "本产品由Tarnvale开发 可以从shop.tarnvale.example商城在线购买硬件" << false
                                << "" << Px(0, 9720, 6255, 255);
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(bool, centred);
        QFETCH(QString, toolTip);
        QFETCH(QRect, geometry);
        auto* label = get<QLabel>(name);
        QVERIFY(label);
        QCOMPARE(parentName(label), parent);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->geometry(), geometry);
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, centred ? Qt::AlignHCenter : Qt::AlignLeft);
        QCOMPARE(label->toolTip(), toolTip);
        // opaque, on the window's grey, in the window's font
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), QColor(224, 224, 224));
        QCOMPARE(label->font().family(), QStringLiteral("宋体"));
        QCOMPARE(label->font().pointSizeF(), 9.0);
    }

    // The boxes overlapping a caption stand in front of it: the address boxes over the caption's blanks.
    void boxesStandInFrontOfTheirCaptions() {
        QWidget* caption = get(QStringLiteral("Label2_7"));
        QWidget* current = get(QStringLiteral("txtSetID0"));
        QWidget* next = get(QStringLiteral("txtSetID1"));
        // Only the order within one parent says what covers what, so each caption and box are
        // looked up in the child list of their common group.
        const QObjectList& stack = get(QStringLiteral("Frame12"))->children();
        // The caption spans x 8 to 120 and the first address box starts at 48, so they do overlap.
        // If they did not, the stacking checks that follow would pass without mattering to what is
        // seen.
        QVERIFY(caption->geometry().intersects(current->geometry()));
        QVERIFY(stack.indexOf(current) > stack.indexOf(caption));
        QVERIFY(stack.indexOf(next) > stack.indexOf(caption));
        QWidget* stationCaption = get(QStringLiteral("Label8_0"));
        QWidget* station = get(QStringLiteral("txtStationID"));
        const QObjectList& modbus = get(QStringLiteral("Frame10"))->children();
        // The same case in the MODBUS group: the caption spans x 8 to 64 and the box starts at 56.
        // With the caption in front, the left 9 pixels of the box would be painted over in grey.
        QVERIFY(stationCaption->geometry().intersects(station->geometry()));
        QVERIFY(modbus.indexOf(station) > modbus.indexOf(stationCaption));
    }

    void lists_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("designText");
        QTest::addColumn<QRect>("geometry");
        QStringList ports;
        for (int n = 1; n <= 16; ++n)
            ports << QStringLiteral("COM%1").arg(n);
        // The design text is not a selection. "COM4" is shown in the edit field while no entry is
        // chosen, and code that goes by ListIndex sees no port. The "保存设置" row of
        // buttonsRunTheirHandlers_data() depends on exactly that.
        QTest::newRow("Combo1") << "Combo1" << ports << "COM4" << Px(720, 360, 1095, 300);
        QTest::newRow("Combo2") << "Combo2" << QStringList{"4800", "9600", "14400", "19200"} << "19200"
                                << Px(2640, 360, 1095, 300);
    }
    void lists() {
        QFETCH(QString, name);
        QFETCH(QStringList, entries);
        QFETCH(QString, designText);
        QFETCH(QRect, geometry);
        auto* list = get<DropDownList>(name);
        QVERIFY(list);
        QCOMPARE(parentName(list), QStringLiteral("Frame5"));
        QCOMPARE(list->geometry(), geometry);
        QStringList have;
        for (int i = 0; i < list->count(); ++i)
            have << list->itemText(i);
        // Comparing whole lists checks number, order and spelling together. Order matters because
        // entries are picked by index, as selectEntry(0) does in rateListRunsNothing().
        QCOMPARE(have, entries);
        // An index of -1 together with a non-empty text is possible only in an editable list,
        // which is why isEditable() is checked with them.
        QCOMPARE(list->ListIndex(), -1);
        QCOMPARE(list->currentText(), designText);
        QVERIFY(list->isEditable());
    }

    // The queryFont column singles out the three query buttons, "单次", "循环" and "停止" in Frame11.
    // The other "停止", CmdStopReadref in Frame13, keeps the ordinary font, so the caption alone
    // does not decide it.
    void buttons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("queryFont");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("cmdCom") << "cmdCom"
                                << "Frame5"
                                << "保存设置" << false << Px(3840, 360, 1095, 375);
        QTest::newRow("comDoOnce") << "comDoOnce"
                                   << "Frame11"
                                   << "单次" << true << Px(1680, 360, 1080, 600);
        QTest::newRow("cmdOneM") << "cmdOneM"
                                 << "Frame11"
                                 << "循环" << true << Px(2880, 360, 1080, 600);
        QTest::newRow("cmdStopOnce") << "cmdStopOnce"
                                     << "Frame11"
                                     << "停止" << true << Px(4080, 360, 960, 600);
        QTest::newRow("cmdReadAdd") << "cmdReadAdd"
                                    << "Frame12"
                                    << "读地址" << false << Px(2520, 360, 735, 375);
        QTest::newRow("cmdChangeID") << "cmdChangeID"
                                     << "Frame12"
                                     << "执行" << false << Px(3360, 360, 735, 375);
        QTest::newRow("cmdReadRef") << "cmdReadRef"
                                    << "Frame13"
                                    << "批量读参数" << false << Px(5040, 8760, 1095, 375);
        QTest::newRow("cmdCirleReadRef") << "cmdCirleReadRef"
                                         << "Frame13"
                                         << "循环读参数" << false << Px(6120, 8760, 1095, 375);
        QTest::newRow("CmdStopReadref") << "CmdStopReadref"
                                        << "Frame13"
                                        << "停止" << false << Px(7320, 8760, 615, 375);
    }
    void buttons() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(bool, queryFont);
        QFETCH(QRect, geometry);
        auto* button = get<QPushButton>(name);
        QVERIFY(button);
        QCOMPARE(parentName(button), parent);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->geometry(), geometry);
        const QFont font = button->font();
        QCOMPARE(font.family(), QStringLiteral("宋体"));
        // Family and size are checked on the button itself. The three query buttons use 14.25
        // point bold, and the rest must still have the window's 9 point normal weight.
        QCOMPARE(font.pointSizeF(), queryFont ? 14.25 : 9.0);
        QCOMPARE(font.weight(), queryFont ? QFont::Bold : QFont::Normal);
    }

    // The caption and unit labels are not numbered by channel, so the table has to name them. The
    // value boxes are 720 twips apart (360, 1080, 1800, 2520, 3240) and each caption sits 120
    // lower than its box. The units do not follow one rule: in channels 0 to 2 they are level with
    // the caption, in channels 3 and 4 with the top of the box.
    void measurementPanel_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("valueTop");
        QTest::addColumn<QString>("captionName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("captionTop");
        QTest::addColumn<QString>("unitName");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QRect>("unitGeometry");
        QTest::newRow("0 air temperature") << 0 << 360 << "lblDanWei1"
                                           << "温     度" << 480 << "lblDanWei3"
                                           << "℃" << Px(4560, 480, 495, 495);
        QTest::newRow("1 air humidity") << 1 << 1080 << "lblDanWei5"
                                        << "湿     度" << 1200 << "lblDanWei10"
                                        << "%Rh" << Px(4560, 1200, 855, 495);
        QTest::newRow("2 illuminance") << 2 << 1800 << "lblDanWei7"
                                       << "光 照 度" << 1920 << "lblDanWei0"
                                       << "*10 LUX" << Px(4560, 1920, 1455, 495);
        QTest::newRow("3 soil temperature") << 3 << 2520 << "lblDanWei12"
                                            << "土壤温度" << 2640 << "lblDanWei11"
                                            << "℃" << Px(4560, 2520, 855, 495);
        QTest::newRow("4 soil moisture") << 4 << 3240 << "lblDanWei9"
                                         << "土壤水分" << 3360 << "lblDanWei8"
                                         << "%" << Px(4680, 3240, 855, 495);
    }
    void measurementPanel() {
        QFETCH(int, channel);
        QFETCH(int, valueTop);
        QFETCH(QString, captionName);
        QFETCH(QString, caption);
        QFETCH(int, captionTop);
        QFETCH(QString, unitName);
        QFETCH(QString, unit);
        QFETCH(QRect, unitGeometry);

        auto* box = get<QLineEdit>(QStringLiteral("txtValue%1").arg(channel));
        QVERIFY(box);
        // The array index is the channel number, so a swap in the array would put one measurement
        // into another's box even with all names and places correct.
        QCOMPARE(window_->controls().txtValue[channel], box);
        QCOMPARE(parentName(box), QStringLiteral("PictureShow"));
        // Left, width and height are the same for the five boxes and only the top comes from the
        // table. For channel 1 that is 1080 / 15 = 72.
        QCOMPARE(box->geometry(), Px(1920, valueTop, 2535, 555));
        QCOMPARE(box->text(), QStringLiteral("0"));
        QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(!box->isReadOnly());
        QCOMPARE(box->font().family(), QStringLiteral("宋体"));
        QCOMPARE(box->font().pointSizeF(), 21.75);
        QCOMPARE(box->font().weight(), QFont::Normal);

        auto* captionLabel = get<QLabel>(captionName);
        auto* unitLabel = get<QLabel>(unitName);
        QVERIFY(captionLabel && unitLabel);
        QCOMPARE(captionLabel->text(), caption);
        QCOMPARE(unitLabel->text(), unit);
        QCOMPARE(captionLabel->geometry(), Px(240, captionTop, 1575, 495));
        QCOMPARE(unitLabel->geometry(), unitGeometry);
        for (QLabel* label : {captionLabel, unitLabel}) {
            QCOMPARE(parentName(label), QStringLiteral("PictureShow"));
            QVERIFY(!label->autoFillBackground()); // transparent
            // QFont::family() returns the family that was asked for, not the one actually drawn.
            // The check therefore holds on a machine where this font is not installed.
            QCOMPARE(label->font().family(), QStringLiteral("Perpetua Titling MT"));
            QCOMPARE(label->font().pointSizeF(), 18.0);
            QCOMPARE(label->font().weight(), QFont::Light);
        }
        QCOMPARE(captionLabel->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        QCOMPARE(unitLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }

    void statusGroup() {
        struct Image {
            const char* name;
            QRect geometry;
            QColor mark; // the colour that must dominate the picture
        };
        // The red picture's label is 225 twips wide, 15 pixels, and the other two are 16. The
        // three lie at the same spot, so only the stacking order decides which one is seen.
        const Image images[] = {
            {"imgNotConnected", Px(360, 0, 225, 240), Qt::red},
            {"ImgYellow", Px(360, 0, 240, 240), Qt::yellow},
            {"imgConnected", Px(360, 0, 240, 240), Qt::green},
        };
        for (const Image& image : images) {
            auto* label = get<QLabel>(QString::fromLatin1(image.name));
            QVERIFY(label);
            QCOMPARE(parentName(label), QStringLiteral("Picture2"));
            QCOMPARE(label->geometry(), image.geometry);
            QCOMPARE(label->toolTip(), QStringLiteral("数据采集通讯状态指示"));
            // The pictures are 16 by 16 while the red label is only 15 wide. Scaling fits the
            // picture to its label instead of cutting off a column.
            QVERIFY(label->hasScaledContents());
            const QPixmap picture = label->pixmap();
            QCOMPARE(picture.size(), QSize(16, 16));
            // One pixel at the centre stands for the picture, so the edges may be smoothed or
            // transparent.
            const QColor centre = picture.toImage().pixelColor(8, 8);
            // The limits sort the pixel into a colour class and do not demand an exact shade. They
            // cannot be confused: yellow needs green above 150, red needs it below 100, and the
            // green picture needs red below 100.
            const int r = centre.red(), g = centre.green(), b = centre.blue();
            if (image.mark == Qt::red)
                QVERIFY2(r > 150 && g < 100 && b < 100, image.name);
            else if (image.mark == Qt::yellow)
                QVERIFY2(r > 150 && g > 150 && b < 100, image.name);
            else
                QVERIFY2(g > 120 && r < 100 && b < 100, image.name);
        }

        auto* line = get<QFrame>(QStringLiteral("Line1"));
        QVERIFY(line);
        QCOMPARE(parentName(line), QStringLiteral("Frame6"));
        QCOMPARE(line->frameShape(), QFrame::HLine);
        // The line runs over 960 - 360 = 600 twips, which is 40 pixels, starting at 360 / 15 = 24
        // and 1080 / 15 = 72. Its height is a single pixel.
        QCOMPARE(line->geometry(), QRect(24, 72, 40, 1)); // from 360, 1080 to 960, 1080
    }

    // At open the red image is in front, then yellow, then green.
    void statusIndicatorOrderAtOpen() {
        StatusIndicator* status = window_->controls().status;
        QVERIFY(status);
        const std::array<StatusImage, 3> expected{StatusImage::NotConnected, StatusImage::Yellow,
                                                  StatusImage::Connected};
        // order() lists the images front first, while a child list runs from back to front. The
        // first entry here therefore corresponds to the last child below.
        QVERIFY(status->order() == expected);
        // the widgets' stacking agrees: the last child of the panel is drawn in front
        QObjectList stack = get(QStringLiteral("Picture2"))->children();
        QCOMPARE(stack.size(), 3);
        QCOMPARE(stack[2]->objectName(), QStringLiteral("imgNotConnected"));
        QCOMPARE(stack[1]->objectName(), QStringLiteral("ImgYellow"));
        QCOMPARE(stack[0]->objectName(), QStringLiteral("imgConnected"));
    }

    void timersIdleAtOpen() {
        for (IdleTimer* timer : {window_->controls().Timer1, window_->controls().Timer2}) {
            QVERIFY(timer);
            // Enabled and not ticking go together here because the interval is 0. A loop can then
            // be started by setting an interval alone, and a timer that opened as disabled would
            // break that.
            QVERIFY(timer->Enabled());
            QCOMPARE(timer->Interval(), 0);
            QVERIFY(!timer->isTicking());
        }
        QCOMPARE(window_->controls().Timer1->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(window_->controls().Timer2->objectName(), QStringLiteral("Timer2"));
        QVERIFY(!window_->serialPort().PortOpen());
        QCOMPARE(window_->serialPort().objectName(), QStringLiteral("MSComm1"));
    }

    // One row of each group, and the rows whose caption or buttons stand off the value box.
    void parameterRows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("captionName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("designText");
        QTest::addColumn<QRect>("captionGeometry");
        QTest::addColumn<QRect>("valueGeometry");
        QTest::addColumn<QRect>("readGeometry");
        QTest::addColumn<QRect>("setGeometry");
        // Rows 0 to 10 share one set of columns: the value box at 1440, "读出" at 2520 and "设置" at
        // 3240 twips. The three tops are separate arguments because caption, box and buttons are
        // not level in every row. The design text is an argument too, since rows 0 and 1 do not
        // start at a plain "0".
        auto narrow = [](int row, const char* group, const char* label, const char* caption, const char* text,
                         int captionTop, int valueTop, int buttonsTop) {
            QTest::newRow(qPrintable(QStringLiteral("row %1").arg(row)))
                << row << group << label << caption << text << Px(120, captionTop, 1335, 255)
                << Px(1440, valueTop, 975, 270) << Px(2520, buttonsTop, 600, 300)
                << Px(3240, buttonsTop, 600, 300);
        };
        // From row 11 on, the box and both buttons stand 120 twips, or 8 pixels, further left, and
        // the design text is "0". The captionSize is in twips although it is a QSize, because it
        // goes through Px() with the rest.
        auto wide = [](int row, const char* group, const char* label, const char* caption, int captionTop,
                       int valueTop, int buttonsTop, QSize captionSize = QSize(1335, 255)) {
            QTest::newRow(qPrintable(QStringLiteral("row %1").arg(row)))
                << row << group << label << caption << "0"
                << Px(120, captionTop, captionSize.width(), captionSize.height())
                << Px(1320, valueTop, 975, 270) << Px(2400, buttonsTop, 600, 300)
                << Px(3120, buttonsTop, 600, 300);
        };
        // The number in a caption's name is not the row number. Row 0 has lblsetValue3 and row 11
        // has lblsetValue24, so captions are named in the table while the box and the buttons are
        // found by row.
        narrow(0, "Frame3", "lblsetValue3", "电压值", "1.0000", 240, 240, 240);
        // The caption's 795 twips give 53 pixels and the 800 of box and buttons give 53.33, also
        // 53. Both numbers are kept as they are in the layout although they end on the same pixel.
        narrow(1, "Frame3", "lblsetValue0", "缩放系数", "0.00", 795, 800, 800);
        narrow(2, "Frame3", "lblsetValue1", "电压偏移量", "0", 1365, 1360, 1360);
        narrow(6, "Frame3", "lblsetValue6", "量程上限", "0", 3600, 3600, 3600);
        narrow(7, "Frame4", "lblsetValue7", "温度偏移", "0", 360, 360, 360);
        narrow(8, "Frame4", "lblsetValue8", "湿度偏移", "0", 720, 720, 720);
        narrow(9, "Frame8", "lblsetValue9", "光照量程缩放", "0", 360, 360, 240); // buttons 120 higher
        narrow(10, "Frame8", "lblsetValue10", "光照偏移", "0", 720, 720, 720);
        wide(11, "Frame9", "lblsetValue24", "电压值", 240, 240, 240);
        wide(12, "Frame9", "lblsetValue11", "缩放系数", 555, 555, 555);
        wide(13, "Frame9", "lblsetValue12", "偏移校准", 885, 885, 885);
        wide(17, "Frame9", "lblsetValue16", "量程上限", 2160, 2160, 2160);
        wide(18, "Frame7", "lblsetValue25", "电压值", 360, 240, 240); // caption 120 lower
        // Rows 19 and 20 have the same offset as row 18, 120 twips or 8 pixels between caption and
        // box. From row 21 on they are level again.
        wide(19, "Frame7", "lblsetValue17", "缩放系数", 720, 600, 600);
        // The one caption here with a size of its own: 1455 by 375 twips, which is 97 by 25 pixels
        // instead of 89 by 17.
        wide(20, "Frame7", "lblsetValue18", "偏移校准", 1080, 960, 960, QSize(1455, 375));
        wide(21, "Frame7", "lblsetValue19", "电压低值", 1440, 1440, 1440);
        wide(23, "Frame7", "lblsetValue21", "量程下限", 2160, 2160, 2160);
        wide(24, "Frame7", "lblsetValue22", "量程上限", 2520, 2520, 2520);
    }
    void parameterRows() {
        QFETCH(int, row);
        QFETCH(QString, group);
        QFETCH(QString, captionName);
        QFETCH(QString, caption);
        QFETCH(QString, designText);
        QFETCH(QRect, captionGeometry);
        QFETCH(QRect, valueGeometry);
        QFETCH(QRect, readGeometry);
        QFETCH(QRect, setGeometry);

        auto* label = get<QLabel>(captionName);
        auto* value = get<QLineEdit>(QStringLiteral("txtsetValue%1").arg(row));
        auto* read = get<QPushButton>(QStringLiteral("cmdREADS%1").arg(row));
        auto* set = get<QPushButton>(QStringLiteral("cmdSet%1").arg(row));
        QVERIFY(label && value && read && set);
        // All four must be direct children of the same group. Otherwise their geometries, compared
        // below, would be relative to different origins.
        for (QWidget* widget : std::initializer_list<QWidget*>{label, value, read, set})
            QCOMPARE(parentName(widget), group);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->geometry(), captionGeometry);
        QVERIFY(label->autoFillBackground());
        QCOMPARE(value->text(), designText);
        QCOMPARE(value->geometry(), valueGeometry);
        QCOMPARE(value->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(read->text(), QStringLiteral("读出"));
        QCOMPARE(read->geometry(), readGeometry);
        QCOMPARE(set->text(), QStringLiteral("设置"));
        QCOMPARE(set->geometry(), setGeometry);
        const Controls& c = window_->controls();
        // Ties the on-screen row to the index used in code. If these arrays were out of step with
        // the names, a button could act on another row's value.
        QCOMPARE(c.txtsetValue[row], value);
        QCOMPARE(c.cmdREADS[row], read);
        QCOMPARE(c.cmdSet[row], set);
    }

    void everyRowHasItsControls() {
        for (int r = 0; r < 25; ++r) {
            QVERIFY(get<QLineEdit>(QStringLiteral("txtsetValue%1").arg(r)));
            QVERIFY(get<QPushButton>(QStringLiteral("cmdREADS%1").arg(r)));
            QVERIFY(get<QPushButton>(QStringLiteral("cmdSet%1").arg(r)));
        }
        // caption labels 0 to 25, without 23
        for (int i = 0; i <= 25; ++i) {
            // Uses findChild directly because label 23 is expected to be absent, and get() would
            // write a warning for it.
            const bool present =
                window_->findChild<QLabel*>(QStringLiteral("lblsetValue%1").arg(i)) != nullptr;
            QCOMPARE(present, i != 23);
        }
        // The loop above proves that rows 0 to 24 exist, and this proves there are no others. The
        // pattern is anchored at both ends so that a longer name containing this one is not
        // counted.
        QCOMPARE(
            window_->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^txtsetValue\\d+$"))).size(),
            25);
    }

    // The carbon-dioxide group with rows 0 to 6 and its two red hints is never seen.
    void carbonDioxideGroupIsHidden() {
        QVERIFY(showWindow());
        auto* frame3 = get<QGroupBox>(QStringLiteral("Frame3"));
        QVERIFY(frame3);
        // isHidden() says the group itself was hidden, while isVisible() is also false when only a
        // parent is. Both are asked with the window shown, so the result is not merely that of an
        // unshown window.
        QVERIFY(frame3->isHidden());
        QVERIFY(!frame3->isVisible());
        struct Hint {
            const char* name;
            const char* caption;
            QRect geometry;
        };
        const Hint hints[] = {
            {"Label2_1", "值范围为：0.2000-5.0000", Px(120, 1080, 2175, 255)},
            {"Label2_3", "值-2000-2000，默认为0", Px(120, 1680, 1935, 255)},
        };
        for (const Hint& hint : hints) {
            auto* label = get<QLabel>(QString::fromLatin1(hint.name));
            QVERIFY(label);
            QCOMPARE(parentName(label), QStringLiteral("Frame3"));
            QCOMPARE(label->text(), QString::fromUtf8(hint.caption));
            QCOMPARE(label->geometry(), hint.geometry);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
            QVERIFY(!label->isVisible());
        }
        for (int r = 0; r <= 6; ++r) {
            QWidget* read = get(QStringLiteral("cmdREADS%1").arg(r));
            QVERIFY(!read->isVisible());
            // The button must not pass its focus on to another widget, since a focus proxy would
            // give this hidden row an effect on the visible part of the window.
            QCOMPARE(read->focusProxy(), nullptr);
        }
        // The counterpart to the check above: the remaining 18 rows are visible, so the first
        // seven are out of sight because of their group and not because the window failed to
        // appear.
        for (int r = 7; r < 25; ++r)
            QVERIFY(get(QStringLiteral("cmdREADS%1").arg(r))->isVisible());
    }

    // What can be seen inside the calibration group: the four parameter groups and the address change.
    void calibrationGroupShowsItsFiveSubGroupsOnly() {
        QVERIFY(showWindow());
        QWidget* frame13 = get(QStringLiteral("Frame13"));
        QStringList seen;
        // Two conditions are needed because controls are out of sight in two ways. isVisible()
        // drops the hidden Frame3, and the empty visible region drops the batch-read controls,
        // which are not hidden but lie outside the group.
        for (QWidget* child : frame13->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->visibleRegion().isEmpty())
                seen << child->objectName();
        // Children come in stacking order, which is not the subject here. The sort is by
        // characters, so "Frame12" comes before "Frame4".
        seen.sort();
        QCOMPARE(seen, (QStringList{"Frame12", "Frame4", "Frame7", "Frame8", "Frame9"}));
    }

    // The batch-read controls lie beyond the group's right edge: not hidden, but never seen and out of
    // the mouse's reach.
    void batchReadControlsAreClipped() {
        QVERIFY(showWindow());
        QWidget* frame13 = get(QStringLiteral("Frame13"));
        for (const char* name :
             {"Label8_5", "txtTimer3Set", "cmdReadRef", "cmdCirleReadRef", "CmdStopReadref"}) {
            QWidget* widget = get(QString::fromLatin1(name));
            QVERIFY(widget);
            QCOMPARE(widget->parentWidget(), frame13);
            QVERIFY2(widget->isVisible(), name);
            // geometry() is in the group's coordinates, so it is compared with rect(), which
            // starts at 0, 0, and not with the group's own geometry. The group is 305 pixels wide
            // and the leftmost of these controls starts at 5040 / 15 = 336.
            QVERIFY2(!frame13->rect().intersects(widget->geometry()), name);
            QVERIFY2(widget->visibleRegion().isEmpty(), name);
            // childAt() takes window coordinates, hence the mapping. It may return null or some
            // other widget, and either will do as long as a click there cannot land on this
            // control.
            const QPoint centre = widget->mapTo(window_.get(), widget->rect().center());
            QWidget* underMouse = window_->childAt(centre);
            QVERIFY2(underMouse != widget, name);
        }
    }

    // Tab leaves the received-data box for the next control, as in every other box.
    void tabLeavesTheReceivedDataBox() {
        QVERIFY(showWindow());
        Controls& c = window_->controls();
        c.txtState->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return c.txtState->hasFocus(); }, 3000));
        QTest::keyClick(c.txtState, Qt::Key_Tab);
        // Rows 0 to 6 are in the hidden group and Tab passes over hidden widgets, so row 7 is the
        // first parameter box that can take the focus.
        QCOMPARE(QApplication::focusWidget(), c.txtsetValue[7]);
        // A plain text editor normally inserts a tab character on this key. An empty box shows
        // that the key moved the focus and was not typed as well.
        QVERIFY(c.txtState->toPlainText().isEmpty());
    }

    // ... yet the keyboard reaches them: Tab after the address change's "执行", and Space presses them.
    void batchReadControlsAreReachedWithTab() {
        QVERIFY(showWindow());
        Controls& c = window_->controls();
        c.cmdChangeID->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return c.cmdChangeID->hasFocus(); }, 3000));

        // Keys go to whichever widget has the focus, as they would from a real keyboard, so the
        // chain breaks at the first wrong step in the tab order. The label beside the interval box
        // takes no focus and is no stop on the way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.txtTimer3Set);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmdReadRef);

        QSignalSpy pressed(c.cmdReadRef, &QPushButton::clicked);
        // keyClick sends both press and release, and a button reports clicked on the release. The
        // spy separates a key that did nothing from a handler that did nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(pressed.count(), 1);
        // the batch read ran: with the port closed it says so
        QCOMPARE(boxes_.texts(), QStringList{PortClosedMessage});

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.cmdCirleReadRef);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // 500 is the design text of txtTimer3Set, which this test has only passed through. The
        // interval is read at once, without waiting for a tick, and the loop is stopped again two
        // steps later.
        QCOMPARE(c.Timer1->Interval(), 500); // the loop started at txtTimer3Set's interval
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), c.CmdStopReadref);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(c.Timer1->Interval(), 0);
    }

    // Every control event reaches its handler. With no port open each handler shows its own trace.
    void buttonsRunTheirHandlers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("commandStart");
        QTest::newRow("单次") << "comDoOnce" << QStringList{PortClosedMessage} << "";
        QTest::newRow("批量读参数") << "cmdReadRef" << QStringList{PortClosedMessage} << "";
        QTest::newRow("读出 of row 7") << "cmdREADS7" << QStringList{PortClosedMessage} << "";
        QTest::newRow("读出 of row 24") << "cmdREADS24" << QStringList{PortClosedMessage} << "";
        // The first byte agrees with the design text "2" of txtStationID. The low register byte
        // moves with the row: row 7 gives 0D, which is 13, and row 24 gives 1E, which is 30, so
        // both differ by the same 17. The trailing space makes the comparison end on a whole byte.
        QTest::newRow("设置 of row 7") << "cmdSet7" << QStringList{} << "02 06 0A 0D 00 00 ";
        QTest::newRow("设置 of row 24") << "cmdSet24" << QStringList{} << "02 06 0A 1E 00 00 ";
        QTest::newRow("读地址") << "cmdReadAdd" << QStringList{} << "FA 25 02 00 00 01 99 FE ";
        // Here the first byte agrees with the address in txtSetID0, "1", and not with the station
        // number "2" used by the rows above. The last two bytes agree with the new address in
        // txtSetID1, also "1".
        QTest::newRow("执行") << "cmdChangeID" << QStringList{} << "01 06 0B 00 00 01 ";
        // The list displays "COM4", but its ListIndex is -1, so the handler asks for a port to be
        // chosen.
        QTest::newRow("保存设置 with no port entry") << "cmdCom" << QStringList{"请选择端口"} << "";
    }
    void buttonsRunTheirHandlers() {
        QFETCH(QString, button);
        QFETCH(QStringList, messages);
        QFETCH(QString, commandStart);
        Controls& c = window_->controls();
        auto* pushButton = get<QPushButton>(button);
        QVERIFY(pushButton);
        pushButton->click();
        QCOMPARE(boxes_.texts(), messages);
        // An empty prefix would match any text, so startsWith() could not fail for these rows.
        // They need the stricter check that nothing was written into the command box.
        if (commandStart.isEmpty()) {
            QVERIFY(c.txtCommand->text().isEmpty());
        } else {
            QVERIFY2(c.txtCommand->text().startsWith(commandStart), qPrintable(c.txtCommand->text()));
            QCOMPARE(c.status->front(), StatusImage::NotConnected); // a direct request with the port closed
        }
    }

    void pollingButtonsAndTicksRunTheirHandlers() {
        Controls& c = window_->controls();
        c.cmdOneM->click();
        // The interval comes from the design text "1000" of txtTimerSet. The timer is stopped
        // again right away, and the ticks further down are emitted by hand so that the test need
        // not wait a second.
        QCOMPARE(c.Timer2->Interval(), 1000);
        QVERIFY(c.Timer2->isTicking());
        c.cmdStopOnce->click();
        QVERIFY(!c.Timer2->isTicking());

        // a poll tick while the port latch is set runs the query, which finds the port closed
        window_->state().CommOpened = true;
        // Emitting the signal runs the connected handler before the next statement, so its effects
        // can be read at once. The recorder is cleared after each part so that each comparison
        // sees the messages of one event only.
        Q_EMIT c.Timer2->Timer();
        QCOMPARE(boxes_.texts(), QStringList{PortClosedMessage});
        QVERIFY(!window_->state().CommOpened);
        boxes_.clear();

        // a batch-read tick runs the batch read
        Q_EMIT c.Timer1->Timer();
        QCOMPARE(boxes_.texts(), QStringList{PortClosedMessage});
        boxes_.clear();

        // picking no entry in the port list runs the port selection
        c.Combo1->selectEntry(-1);
        QCOMPARE(boxes_.texts(), QStringList{QStringLiteral("请选择端口")});
        boxes_.clear();

        // the serial component's event reaches the receive handler, which counts it
        Q_EMIT window_->serialPort().OnComm();
        // Going from 1 to exactly 2 also shows that the ticks and the port selection above did not
        // count as serial events.
        QCOMPARE(window_->state().CommEventCount, 2); // "循环" set it to 1
        QCOMPARE(c.lblErrCounter->text(), QStringLiteral("2"));
    }

    // The rate list has no handler: picking a rate changes nothing but the list.
    void rateListRunsNothing() {
        Controls& c = window_->controls();
        // Entry 0 is 4800, different from the "19200" shown at the start, so the list really
        // changes. The rate in the window's state must nevertheless stay at 0 and the port closed.
        c.Combo2->selectEntry(0);
        QVERIFY(boxes_.shown.empty());
        QCOMPARE(window_->state().CommRate, 0);
        QVERIFY(!window_->serialPort().PortOpen());
    }
};

// Creates the QApplication that widgets need before running the tests. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(WindowLayoutTest)
#include "tst_window_layout.moc"
