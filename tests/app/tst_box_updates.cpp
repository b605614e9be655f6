// The cheaper updates of the boxes that every poll writes leave each box exactly as Qt's own calls
// would: SetBoxText as QLineEdit::setText, SetBoxTextColour as setPalette, and the received-data box's
// glyph-keeping layout as QPlainTextEdit's own layout, to the pixel.
#include "BoxText.h"
#include "Controls.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "ShapedTextArea.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>

using namespace t7k5;

namespace {

using Preparation = std::function<void(QLineEdit&)>;

// Counts the paint and layout-request events a widget gets.
class PaintCounter : public QObject {
public:
    // Counting starts here and ends with the counter: Qt drops an event filter when the filter
    // object is destroyed. Events still queued at this point are counted too, so a test that
    // expects none must process them first.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    int layoutRequests = 0;

protected:
    // Returning false passes every event on to the widget, so counting changes neither what it
    // paints nor how it is laid out.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }
};

class NoMessageBoxes final : public MessageBoxes {
public:
    // Does nothing, so a message from the window opens no dialog that would hold up the test.
    void show(const MessageBox&) override {}
};

// A received-data box as the window makes it.
void MakeLikeTheWindow(QPlainTextEdit& area) {
    // Both boxes of a comparison go through here, so they wrap and scroll under the same
    // conditions. The vertical bar is always on, which keeps the width left for text the same
    // whether the text fits in the 33 pixels of height or not.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setTabChangesFocus(true);
    area.resize(345, 33);
}

using AreaPreparation = std::function<void(QPlainTextEdit&)>;

// Everything of a multi-line box that the user sees or can reach, compared between two boxes.
void CompareAreas(QPlainTextEdit& ours, QPlainTextEdit& viaQt) {
    // The comparison macros return from this helper only, not from the test that called it, so a
    // caller with more steps to run has to look at QTest::currentTestFailed() itself. The checks
    // go from the text inwards to formats, cursor and history, and end with the picture.
    QCOMPARE(ours.toPlainText(), viaQt.toPlainText());
    QTextDocument* a = ours.document();
    QTextDocument* b = viaQt.document();
    // Checked before the loop, which stops at the end of the shorter document and would otherwise
    // pass over extra blocks in the other.
    QCOMPARE(a->blockCount(), b->blockCount());
    for (QTextBlock x = a->firstBlock(), y = b->firstBlock(); x.isValid() && y.isValid();
         x = x.next(), y = y.next()) {
        QVERIFY(x.blockFormat() == y.blockFormat());
        QVERIFY(x.charFormat() == y.charFormat());
        QTextBlock::iterator i = x.begin(), j = y.begin();
        // A fragment is a run of text in one character format. Comparing run by run also finds
        // text that is equal as a whole but divided into formats differently.
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            QCOMPARE(i.fragment().text(), j.fragment().text());
            QVERIFY(i.fragment().charFormat() == j.fragment().charFormat());
        }
        // The inner loop ends as soon as either block runs out of fragments; both must have run
        // out, or one block holds runs that were never compared.
        QVERIFY(i.atEnd() && j.atEnd());
    }
    QCOMPARE(ours.textCursor().position(), viaQt.textCursor().position());
    QCOMPARE(ours.textCursor().anchor(), viaQt.textCursor().anchor());
    // The formats at the cursor are what the next typed characters would take, so a difference
    // here would show only after more typing.
    QVERIFY(ours.textCursor().charFormat() == viaQt.textCursor().charFormat());
    QVERIFY(ours.currentCharFormat() == viaQt.currentCharFormat());
    QCOMPARE(a->isUndoAvailable(), b->isUndoAvailable());
    QCOMPARE(a->isRedoAvailable(), b->isRedoAvailable());
    QCOMPARE(a->isModified(), b->isModified());
    QCOMPARE(a->isUndoRedoEnabled(), b->isUndoRedoEnabled());
    QCOMPARE(ours.extraSelections().size(), viaQt.extraSelections().size());
    QCOMPARE(ours.verticalScrollBar()->maximum(), viaQt.verticalScrollBar()->maximum());
    QCOMPARE(ours.verticalScrollBar()->value(), viaQt.verticalScrollBar()->value());
    // The grab takes in the frame and the scroll bars as well as the text, so both boxes need the
    // same size and the same focus state before they are compared.
    QCOMPARE(ours.grab().toImage(), viaQt.grab().toImage());
}

} // namespace

// QTest::addColumn and QFETCH carry values through the meta-type system, which needs these
// declarations ahead of the test class that uses them.
Q_DECLARE_METATYPE(Preparation)
Q_DECLARE_METATYPE(AreaPreparation)

class BoxUpdatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each box holds "23.45" before its preparation runs, so the "same text" rows ask for no new
    // text at all. They differ in what setText resets besides the text: cursor, selection,
    // modified flag and the undo and redo history.
    void setBoxTextLeavesWhatSetTextLeaves_data() {
        QTest::addColumn<Preparation>("prepare");
        QTest::addColumn<QString>("text");
        const QString shown = QStringLiteral("23.45");
        QTest::newRow("same text, untouched") << Preparation([](QLineEdit&) {}) << shown;
        QTest::newRow("same text, cursor at the start")
            << Preparation([](QLineEdit& b) { b.setCursorPosition(0); }) << shown;
        QTest::newRow("same text, part selected")
            << Preparation([](QLineEdit& b) { b.setSelection(1, 2); }) << shown;
        QTest::newRow("same text, marked modified")
            << Preparation([](QLineEdit& b) { b.setModified(true); }) << shown;
        // The cursor stands at the end, so the backspace leaves "23.4" and the insert makes it
        // "23.45" again: the text is the same, but there is an edit to undo.
        QTest::newRow("same text, an edit to undo") << Preparation([](QLineEdit& b) {
            b.backspace();
            b.insert(QStringLiteral("5"));
        }) << shown;
        // The insert gives "23.457" and the undo returns to "23.45", leaving a redo step behind an
        // unchanged text.
        QTest::newRow("same text, an edit to redo") << Preparation([](QLineEdit& b) {
            b.insert(QStringLiteral("7"));
            b.undo();
        }) << shown;
        QTest::newRow("other text") << Preparation([](QLineEdit&) {}) << QStringLiteral("23.46");
        QTest::newRow("other text, part selected")
            << Preparation([](QLineEdit& b) { b.setSelection(0, 3); }) << QStringLiteral("-");
        QTest::newRow("empty text") << Preparation([](QLineEdit&) {}) << QString();
    }

    // Two boxes get the same start and the same preparation; then one takes Qt's call and the
    // other SetBoxText. The expected values are read from the Qt box and not written down, so the
    // test follows whatever the Qt in use does.
    void setBoxTextLeavesWhatSetTextLeaves() {
        QFETCH(Preparation, prepare);
        QFETCH(QString, text);
        QLineEdit viaQt, ours;
        for (QLineEdit* box : {&viaQt, &ours}) {
            box->setText(QStringLiteral("23.45"));
            prepare(*box);
        }
        // The spies are attached after the preparation, so they count only the signals of the two
        // calls being compared.
        QSignalSpy changedViaQt(&viaQt, &QLineEdit::textChanged);
        QSignalSpy changedOurs(&ours, &QLineEdit::textChanged);
        viaQt.setText(text);
        SetBoxText(&ours, text);
        QCOMPARE(ours.text(), viaQt.text());
        QCOMPARE(ours.displayText(), viaQt.displayText());
        QCOMPARE(ours.cursorPosition(), viaQt.cursorPosition());
        QCOMPARE(ours.hasSelectedText(), viaQt.hasSelectedText());
        // selectionStart() is -1 without a selection, so this also covers the rows in which
        // nothing is selected.
        QCOMPARE(ours.selectionStart(), viaQt.selectionStart());
        QCOMPARE(ours.isModified(), viaQt.isModified());
        QCOMPARE(ours.isUndoAvailable(), viaQt.isUndoAvailable());
        QCOMPARE(ours.isRedoAvailable(), viaQt.isRedoAvailable());
        QCOMPARE(changedOurs.count(), changedViaQt.count());
    }

    // The second half, where a different text must bring a paint, shows that the counter does see
    // paints; without it the zero before would prove little.
    void aBoxThatWouldStayAsItIsIsNotRepainted() {
        QWidget window;
        auto* box = new QLineEdit(QStringLiteral("56.78"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setText(QStringLiteral("56.78")); // the cursor goes to the end, as after every reply
        // Works off the paints still due from showing the window and from setText, so that the
        // counter starts with none outstanding.
        QCoreApplication::processEvents();
        PaintCounter counter(box);
        SetBoxText(box, QStringLiteral("56.78"));
        // A repaint is queued and not done inside the call, so the count of zero means something
        // only once the events have been processed.
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        SetBoxText(box, QStringLiteral("56.79"));
        QVERIFY(QTest::qWaitFor([&] { return counter.paints > 0; }, 3000));
        QCOMPARE(box->text(), QStringLiteral("56.79"));
    }

    void aCounterChangeAsksItsGroupForNoLayout() {
        QTemporaryDir dir;
        NoMessageBoxes boxes;
        // The directory and the message boxes are declared before the window and so outlive it;
        // the window is given a pointer to the boxes and paths inside the directory.
        MainWindow window(WindowConfig{dir.filePath(QStringLiteral("comm.set")), dir.path()}, &boxes);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QLabel* counter : {window.controls().lblCounter, window.controls().lblErrCounter}) {
            const QRect geometry = counter->geometry();
            // The filter sits on the parent because a label whose size hint changes has the layout
            // request sent to its parent, not to itself.
            PaintCounter group(counter->parentWidget());
            PaintCounter label(counter);
            counter->setText(QStringLiteral("65536"));
            // Waiting for the label's own paint shows that the new text has reached the screen;
            // only then are the missing layout request and the unchanged geometry worth checking.
            QVERIFY(QTest::qWaitFor([&] { return label.paints > 0; }, 3000));
            QCOMPARE(group.layoutRequests, 0);
            QCOMPARE(counter->geometry(), geometry);
        }
    }

    void setBoxTextColourLeavesWhatSetPaletteLeaves_data() {
        QTest::addColumn<QColor>("before"); // invalid: the box's own palette
        QTest::addColumn<QColor>("colour");
        QTest::newRow("a box's own colours, then black") << QColor() << QColor(Qt::black);
        QTest::newRow("black, then black again") << QColor(Qt::black) << QColor(Qt::black);
        QTest::newRow("red, then black") << QColor(Qt::red) << QColor(Qt::black);
        QTest::newRow("black, then red") << QColor(Qt::black) << QColor(Qt::red);
    }

    // The box starts either with its own palette or with an explicit text colour, and must end
    // with the same palette by both ways, including the record of which colours were set
    // explicitly.
    void setBoxTextColourLeavesWhatSetPaletteLeaves() {
        QFETCH(QColor, before);
        QFETCH(QColor, colour);
        QLineEdit viaQt, ours;
        for (QLineEdit* box : {&viaQt, &ours}) {
            if (before.isValid()) {
                QPalette palette = box->palette();
                palette.setColor(QPalette::Text, before);
                box->setPalette(palette);
            }
        }
        QPalette palette = viaQt.palette();
        // Setting a colour without naming a group sets it for the active, inactive and disabled
        // states alike, which is why the last loop looks at all three.
        palette.setColor(QPalette::Text, colour);
        viaQt.setPalette(palette);
        SetBoxTextColour(&ours, colour);
        QVERIFY(ours.palette() == viaQt.palette());
        // Palettes compare equal when their brushes are equal, whatever their masks. The mask
        // marks the explicitly set roles, and so decides which colours the box would later take
        // over from its parent or the application.
        QCOMPARE(ours.palette().resolveMask(), viaQt.palette().resolveMask());
        QCOMPARE(ours.testAttribute(Qt::WA_SetPalette), viaQt.testAttribute(Qt::WA_SetPalette));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(ours.palette().color(group, QPalette::Text), colour);
    }

    void receivedDataBoxShowsWhatQtsOwnLayoutShows_data() {
        QTest::addColumn<QStringList>("texts"); // set one after the other, each compared
        const QString reply = QStringLiteral(" 64 03 0A 09 29 16 2E 04 D2 07 3A 0C 8A 51 A7");
        QString batch; // a batch read's 55 bytes: several lines in the box
        // Gives 55 groups of a space and two upper-case hex digits, 165 characters in all. The
        // values wrap at 256: k = 1 gives " 25", and k = 7 gives 259 % 256 = 3, padded to " 03".
        for (int k = 0; k < 55; ++k)
            batch += QStringLiteral(" %1").arg((k * 37) % 256, 2, 16, QLatin1Char('0')).toUpper();
        // The same reply returns after the box was emptied, so anything kept from its first
        // showing has to give the same picture the second time.
        QTest::newRow("a reply, emptied, the same reply") << QStringList{reply, QString(), reply};
        QTest::newRow("a reply, then another") << QStringList{reply, QStringLiteral(" 64 03 0A 09 2A 16 2E")};
        QTest::newRow("a batch read over several lines") << QStringList{batch, QString(), batch};
        QTest::newRow("the short dumps of a write") << QStringList{QStringLiteral(" 64 06 0A 07"), QString()};
        // Mixes Chinese with Latin characters, then goes from one block to two through the line
        // break.
        QTest::newRow("a text typed in Chinese")
            << QStringList{QStringLiteral("接收命令: 64 03"), QStringLiteral("二次开发命令观察窗口\n第二行")};
    }

    // Both boxes take their text through setPlainText, so the layout that KeepShapedGlyphs gives
    // one of them is the only difference under test.
    void receivedDataBoxShowsWhatQtsOwnLayoutShows() {
        QFETCH(QStringList, texts);
        QWidget window;
        auto* plain = new QPlainTextEdit(&window);
        auto* ours = new QPlainTextEdit(&window);
        KeepShapedGlyphs(ours);
        for (QPlainTextEdit* area : {plain, ours})
            MakeLikeTheWindow(*area);
        // Puts the second box clear of the first, which is 33 pixels high, so neither covers the
        // other.
        ours->move(0, 100);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Neither has the focus, so neither shows a cursor or a focus frame that the other lacks.
        plain->clearFocus();
        ours->clearFocus();
        for (const QString& text : texts) {
            plain->setPlainText(text);
            ours->setPlainText(text);
            QCoreApplication::processEvents();
            QCOMPARE(ours->toPlainText(), plain->toPlainText());
            QCOMPARE(ours->document()->lineCount(), plain->document()->lineCount());
            QCOMPARE(ours->verticalScrollBar()->maximum(), plain->verticalScrollBar()->maximum());
            QCOMPARE(ours->verticalScrollBar()->value(), plain->verticalScrollBar()->value());
            QCOMPARE(ours->document()->isUndoAvailable(), plain->document()->isUndoAvailable());
            QCOMPARE(ours->document()->isModified(), plain->document()->isModified());
            QCOMPARE(ours->textCursor().position(), plain->textCursor().position());
            QCOMPARE(ours->grab().toImage(), plain->grab().toImage());
        }
        // What the user types and undoes comes out the same too.
        for (QPlainTextEdit* area : {plain, ours}) {
            // Types three characters and takes them back with Ctrl+Z, so the layout also has to
            // follow small edits and not only whole new texts.
            QTest::keyClicks(area, QStringLiteral(" 0D"));
            QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        }
        QCoreApplication::processEvents();
        QCOMPARE(ours->toPlainText(), plain->toPlainText());
        QCOMPARE(ours->document()->isUndoAvailable(), plain->document()->isUndoAvailable());
        QCOMPARE(ours->grab().toImage(), plain->grab().toImage());
    }

    // Each row pairs a state the box may be in with the texts that then arrive. The states are
    // those a cheaper update could leave behind: undo history, selection, cursor position, scroll
    // position, extra blocks and the modified flag.
    void setAreaTextLeavesWhatSetPlainTextLeaves_data() {
        QTest::addColumn<AreaPreparation>("prepare");
        QTest::addColumn<QStringList>("texts"); // one after the other; an empty one is a clear()
        const QString reply = QStringLiteral(" 64 03 0A 09 29 16 2E 04 D2 07 3A 0C 8A 51 A7");
        QString batch;
        for (int k = 0; k < 55; ++k)
            batch += QStringLiteral(" %1").arg((k * 53) % 256, 2, 16, QLatin1Char('0')).toUpper();
        const AreaPreparation none = [](QPlainTextEdit&) {};
        QTest::newRow("polling: request, reply, request, reply")
            << none << QStringList{QString(), reply, QString(), reply};
        QTest::newRow("a batch read over several lines") << none << QStringList{batch, QString(), batch};
        QTest::newRow("after the user typed")
            << AreaPreparation([](QPlainTextEdit& a) { QTest::keyClicks(&a, QStringLiteral("64 03")); })
            << QStringList{reply, QString()};
        // The undo empties the box again but leaves a redo step, and the first update is a
        // clear(): the text does not change, yet the history has to come out as it does with Qt.
        QTest::newRow("after an undo, with a redo waiting") << AreaPreparation([](QPlainTextEdit& a) {
            QTest::keyClicks(&a, QStringLiteral("abc"));
            a.undo();
        }) << QStringList{QString(), reply};
        // The reply is captured by value because the row is run after this data function has
        // returned and its locals are gone.
        QTest::newRow("with everything selected") << AreaPreparation([reply](QPlainTextEdit& a) {
            a.setPlainText(reply);
            a.selectAll();
        }) << QStringList{reply, QString()};
        QTest::newRow("with the cursor in the middle") << AreaPreparation([reply](QPlainTextEdit& a) {
            a.setPlainText(reply);
            QTextCursor c = a.textCursor();
            // Position 7 lies between " 64 03 " and "0A", so the cursor is at neither end when the
            // new text arrives.
            c.setPosition(7);
            a.setTextCursor(c);
        }) << QStringList{QStringLiteral(" 64 06 0A 07 00 01 3A 4F"), QString()};
        // Two blocks of 165 characters are far more than the box can show, so the scroll bar has a
        // range and stands at its end when the shorter text replaces them.
        QTest::newRow("scrolled down a long text") << AreaPreparation([batch](QPlainTextEdit& a) {
            a.setPlainText(batch + QLatin1Char('\n') + batch);
            a.verticalScrollBar()->setValue(a.verticalScrollBar()->maximum());
        }) << QStringList{batch, QString()};
        // The value is 0 again, as in a box never scrolled, but the view has been moved in
        // between.
        QTest::newRow("scrolled down and back up") << AreaPreparation([batch](QPlainTextEdit& a) {
            a.setPlainText(batch + QLatin1Char('\n') + batch);
            a.verticalScrollBar()->setValue(a.verticalScrollBar()->maximum());
            a.verticalScrollBar()->setValue(0);
        }) << QStringList{batch, QString(), batch};
        // The line break makes two blocks, which the single-line reply has to bring back to one.
        QTest::newRow("lines typed in Chinese") << AreaPreparation([](QPlainTextEdit& a) {
            a.insertPlainText(QStringLiteral("接收命令\n第二行"));
        }) << QStringList{reply};
        QTest::newRow("marked modified")
            << AreaPreparation([](QPlainTextEdit& a) { a.document()->setModified(true); })
            << QStringList{QString(), reply};
    }

    // Runs the same updates through Qt's calls and through SetAreaText and ClearArea, comparing
    // everything after each text, so that a difference is reported at the step that made it and
    // not at the end.
    void setAreaTextLeavesWhatSetPlainTextLeaves() {
        QFETCH(AreaPreparation, prepare);
        QFETCH(QStringList, texts);
        QWidget window;
        auto* viaQt = new QPlainTextEdit(&window);
        auto* ours = new QPlainTextEdit(&window);
        KeepShapedGlyphs(ours); // as the window has it
        for (QPlainTextEdit* area : {viaQt, ours})
            MakeLikeTheWindow(*area);
        ours->move(0, 100);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        viaQt->clearFocus();
        ours->clearFocus();
        // Prepared only once the window is on screen and the boxes have their size, because some
        // rows scroll to the maximum, which depends on how the text is laid out.
        prepare(*viaQt);
        prepare(*ours);
        QSignalSpy changedViaQt(viaQt, &QPlainTextEdit::textChanged);
        QSignalSpy changedOurs(ours, &QPlainTextEdit::textChanged);
        for (const QString& text : texts) {
            if (text.isEmpty()) {
                viaQt->clear();
                ClearArea(ours);
            } else {
                viaQt->setPlainText(text);
                SetAreaText(ours, text);
            }
            QCoreApplication::processEvents();
            CompareAreas(*ours, *viaQt);
            // A failed check in CompareAreas has only left that helper; without this the loop
            // would go on comparing boxes already known to differ.
            if (QTest::currentTestFailed())
                return;
            // The spies are never reset, so these are running totals: one textChanged too many or
            // too few shows at the text that caused it.
            QCOMPARE(changedOurs.count(), changedViaQt.count());
        }
        // The box goes on as an editor the same way.
        for (QPlainTextEdit* area : {viaQt, ours}) {
            // Typing, undoing and typing again uses the history and cursor that the updates left.
            // The End key puts the cursor at the end of its line, so the "x" is a fresh edit after
            // the undo.
            QTest::keyClicks(area, QStringLiteral(" 0D"));
            QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(area, Qt::Key_End);
            QTest::keyClicks(area, QStringLiteral("x"));
        }
        QCoreApplication::processEvents();
        CompareAreas(*ours, *viaQt);
    }

    // Checks that replacing the document's layout loses none of the font, margin, wrapping, undo
    // and focus settings, by comparison with a box that kept Qt's own layout.
    void receivedDataBoxKeepsItsSettings() {
        QPlainTextEdit plain, ours;
        KeepShapedGlyphs(&ours);
        for (QPlainTextEdit* area : {&plain, &ours})
            MakeLikeTheWindow(*area);
        QCOMPARE(ours.document()->defaultFont(), plain.document()->defaultFont());
        QCOMPARE(ours.document()->documentMargin(), plain.document()->documentMargin());
        QCOMPARE(ours.document()->isUndoRedoEnabled(), plain.document()->isUndoRedoEnabled());
        QCOMPARE(ours.document()->defaultTextOption().wrapMode(),
                 plain.document()->defaultTextOption().wrapMode());
        QCOMPARE(ours.document()->defaultTextOption().flags(), plain.document()->defaultTextOption().flags());
        // The layout takes its font measurements from its paint device, so it has to be tied to
        // this box's own viewport.
        QCOMPARE(ours.document()->documentLayout()->paintDevice(), ours.viewport());
        QCOMPARE(ours.lineWrapMode(), plain.lineWrapMode());
        QVERIFY(ours.tabChangesFocus());
        QVERIFY(!ours.isReadOnly());
        // The comparisons above would hold for an untouched box too; this one shows that the
        // replaced layout is in place and is still there after the window's settings were applied.
        QVERIFY(qobject_cast<GlyphKeepingLayout*>(ours.document()->documentLayout()));
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(BoxUpdatesTest)
#include "tst_box_updates.moc"
