// The port and rate lists: an editable field whose Click runs only when an entry is picked.
#include "DropDownList.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using t7k5::DropDownList;

namespace {

// Drives a DropDownList in a shown window with simulated keys and mouse clicks, and checks how
// often Click runs, what ListIndex returns and which text the field shows. Every test builds its
// own Window, so no selection carries over from one test to the next. Where a test counts picks,
// an entry selected as preparation is selected before the spy is attached, because selectEntry
// runs Click itself. Steps that depend on the window system are waited for with a time limit, and
// where nothing should happen some tests wait a fixed time before they count.
enum class Confirm { Nothing, Return, KeypadEnter, FocusOut };

} // namespace

// Lets a QVariant hold a Confirm, which the confirm column and QFETCH depend on. The macro
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Confirm)

class DropDownListTest : public QObject {
    Q_OBJECT

private:
    // A window holding a port list as the serial group has it (COM1 .. COM16, "COM4" shown, nothing
    // selected) and a second box to move the focus to.
    struct Window {
        // Owns the two boxes below as its child widgets and deletes them with itself, so the raw
        // pointers must not be deleted.
        QWidget host;
        DropDownList* list;
        QLineEdit* other;
        Window() {
            host.resize(300, 200);
            list = new DropDownList(&host);
            list->setGeometry(10, 10, 120, 24);
            // Entry index is one less than the port number: index 0 is COM1, index 6 is COM7 and
            // index 15 is COM16.
            for (int n = 1; n <= 16; ++n)
                list->addItem(QStringLiteral("COM%1").arg(n));
            // Comes after the entries are added, because a QComboBox makes the first entry added
            // to an empty list current; this call leaves the index at -1 again.
            list->showDesignText(QStringLiteral("COM4"));
            other = new QLineEdit(&host);
            other->setGeometry(10, 60, 120, 24);
        }
        // Focus reaches a widget only once its window is active, so activation is awaited before
        // setFocus. Returns false after a timeout instead of failing, so callers wrap it in
        // QVERIFY.
        bool showAndFocus() {
            host.show();
            host.activateWindow();
            if (!QTest::qWaitForWindowActive(&host))
                return false;
            list->setFocus();
            return QTest::qWaitFor([&] { return list->hasFocus(); }, 3000);
        }
        // Replaces the field's text as a user would: select all, type.
        void type(const QString& text) {
            // With everything selected, the first key replaces the old text. An empty text sends
            // no key and would leave the field unchanged, which is why the emptied case presses
            // Delete instead.
            list->lineEdit()->selectAll();
            QTest::keyClicks(list->lineEdit(), text);
        }
        // Picks entry index from the open popup with a mouse click.
        bool pickFromPopup(int index) {
            list->showPopup();
            QAbstractItemView* view = list->view();
            if (!QTest::qWaitFor([&] { return view->isVisible(); }, 3000))
                return false;
            // visualRect is in viewport coordinates, so the click goes to the viewport and not to
            // the view. The entry has to be in sight; the rectangle of one scrolled away lies
            // outside the viewport.
            const QRect item = view->visualRect(list->model()->index(index, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
            // True only once the popup has closed again, so a caller can count clicks straight
            // away.
            return QTest::qWaitFor([&] { return !view->isVisible(); }, 3000);
        }
    };

private Q_SLOTS:
    void startsWithTheDesignTextAndNothingSelected() {
        Window w;
        QCOMPARE(w.list->ListIndex(), -1);
        QCOMPARE(w.list->currentText(), QStringLiteral("COM4"));
        QVERIFY(w.list->isEditable());
    }

    // Typing, Enter and leaving the field neither pick an entry nor run Click, even when the typed
    // text is exactly an entry's text (Qt's editable combo would pick it and emit activated).
    void typedTextPicksNothing_data() {
        // -1 means no entry is selected beforehand; the same value is then expected from ListIndex
        // at the end.
        QTest::addColumn<int>("selectedBefore");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Confirm>("confirm");

        QTest::newRow("typing only") << -1 << "COM3" << Confirm::Nothing;
        QTest::newRow("entry text, Return") << -1 << "COM3" << Confirm::Return;
        QTest::newRow("entry text, keypad Enter") << -1 << "COM3" << Confirm::KeypadEnter;
        QTest::newRow("entry text, focus leaves") << -1 << "COM5" << Confirm::FocusOut;
        QTest::newRow("entry text in small letters, Return") << -1 << "com7" << Confirm::Return;
        QTest::newRow("no entry's text, Return") << -1 << "xyz" << Confirm::Return;
        QTest::newRow("no entry's text, focus leaves") << -1 << "COM99" << Confirm::FocusOut;
        QTest::newRow("the design text, Return") << -1 << "COM4" << Confirm::Return;
        QTest::newRow("entry selected, other entry typed, Return") << 2 << "COM9" << Confirm::Return;
        QTest::newRow("entry selected, other entry typed, focus leaves") << 2 << "COM9" << Confirm::FocusOut;
        QTest::newRow("entry selected, emptied, focus leaves") << 2 << "" << Confirm::FocusOut;
        QTest::newRow("beginning of an entry, Return") << -1 << "CO" << Confirm::Return;
    }
    void typedTextPicksNothing() {
        QFETCH(int, selectedBefore);
        QFETCH(QString, typed);
        QFETCH(Confirm, confirm);

        Window w;
        if (selectedBefore >= 0)
            w.list->selectEntry(selectedBefore);
        QVERIFY(w.showAndFocus());
        // Attached after selectEntry, whose own Click would otherwise make the count 1 for the
        // rows that start with entry 2.
        QSignalSpy clicks(w.list, &DropDownList::Click);
        // Watches Qt's own signal as well, so a pick made by QComboBox is noticed even if Click
        // stays silent.
        QSignalSpy activated(w.list, &QComboBox::activated);

        if (typed.isEmpty()) {
            w.list->lineEdit()->selectAll();
            QTest::keyClick(w.list->lineEdit(), Qt::Key_Delete);
        } else {
            w.type(typed);
        }
        switch (confirm) {
        case Confirm::Nothing:
            break;
        case Confirm::Return:
            QTest::keyClick(w.list->lineEdit(), Qt::Key_Return);
            break;
        case Confirm::KeypadEnter:
            QTest::keyClick(w.list->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
            break;
        case Confirm::FocusOut:
            w.other->setFocus();
            QVERIFY(QTest::qWaitFor([&] { return w.other->hasFocus(); }, 3000));
            break;
        }
        // There is no event to wait for when nothing should happen; the pause gives a delayed pick
        // time to show up before the counts are read.
        QTest::qWait(200);

        QCOMPARE(clicks.count(), 0);
        QCOMPARE(activated.count(), 0);
        // Index and text may disagree here: with entry 2 (COM3) selected and COM9 typed, the index
        // stays 2 while the field reads COM9.
        QCOMPARE(w.list->ListIndex(), selectedBefore);
        QCOMPARE(w.list->currentText(), typed); // the typed text stays as typed
    }

    void pickingFromThePopupRunsClickOnce() {
        Window w;
        QVERIFY(w.showAndFocus());
        // Neither -1 (nothing selected) nor the expected 6, so a handler that never ran can be
        // told from one that saw no selection.
        int indexSeenByClick = -2;
        // Reads the index while Click is running, which shows that the selection is already in
        // place when handlers are called.
        connect(w.list, &DropDownList::Click, this, [&] { indexSeenByClick = w.list->ListIndex(); });
        QSignalSpy clicks(w.list, &DropDownList::Click);

        QVERIFY(w.pickFromPopup(6));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(indexSeenByClick, 6);
        QCOMPARE(w.list->currentText(), QStringLiteral("COM7"));
    }

    void pickingTheSelectedEntryAgainRunsClickAgain() {
        Window w;
        w.list->selectEntry(2);
        QVERIFY(w.showAndFocus());
        QSignalSpy clicks(w.list, &DropDownList::Click);
        // The index is 2 before and after, so Click cannot depend on a change of index alone.
        QVERIFY(w.pickFromPopup(2));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(w.list->ListIndex(), 2);
    }

    void pickingFromThePopupWithTheKeyboardRunsClick() {
        Window w;
        w.list->selectEntry(0);
        QVERIFY(w.showAndFocus());
        QSignalSpy clicks(w.list, &DropDownList::Click);
        w.list->showPopup();
        QAbstractItemView* view = w.list->view();
        QVERIFY(QTest::qWaitFor([&] { return view->isVisible(); }, 3000));
        // The popup opens on the selected entry 0; Down moves the highlight to 1 and Return picks
        // it.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !view->isVisible(); }, 3000));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(w.list->ListIndex(), 1);
    }

    void closingThePopupWithEscapePicksNothing() {
        Window w;
        QVERIFY(w.showAndFocus());
        QSignalSpy clicks(w.list, &DropDownList::Click);
        w.list->showPopup();
        QAbstractItemView* view = w.list->view();
        QVERIFY(QTest::qWaitFor([&] { return view->isVisible(); }, 3000));
        // Moves the highlight off its starting place first, so that Escape has a choice to
        // discard.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !view->isVisible(); }, 3000));
        QTest::qWait(200);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(w.list->ListIndex(), -1);
        QCOMPARE(w.list->currentText(), QStringLiteral("COM4"));
    }

    // The arrow keys in the closed list step to the next or previous entry: a pick with the keyboard.
    void arrowKeysPickTheNeighbouringEntry() {
        Window w;
        QVERIFY(w.showAndFocus());
        QSignalSpy clicks(w.list, &DropDownList::Click);
        // Stepping starts from the index, not from the shown text: with -1 and COM4 in the field,
        // the first Down gives entry 0, not COM5.
        QTest::keyClick(w.list, Qt::Key_Down);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(w.list->ListIndex(), 0);
        QTest::keyClick(w.list, Qt::Key_Down);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(w.list->ListIndex(), 1);
        QCOMPARE(w.list->currentText(), QStringLiteral("COM2"));
        QTest::keyClick(w.list, Qt::Key_Up);
        QCOMPARE(clicks.count(), 3);
        QCOMPARE(w.list->ListIndex(), 0);
        // already on the first entry: nothing is picked
        QTest::keyClick(w.list, Qt::Key_Up);
        QCOMPARE(clicks.count(), 3);
    }

    // selectEntry runs Click before it returns, with the entry already selected and shown.
    void selectEntryRunsClickAtOnce_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<QString>("expectedText");
        QTest::newRow("first") << 0 << 0 << "COM1";
        // The text equals the design text already shown, so only the index tells this selection
        // from none.
        QTest::newRow("COM4") << 3 << 3 << "COM4";
        QTest::newRow("last") << 15 << 15 << "COM16";
        // Selecting nothing also counts: Click still runs once, and the field is emptied rather
        // than returning to COM4.
        QTest::newRow("none") << -1 << -1 << "";
        QTest::newRow("beyond the last: none") << 16 << -1 << "";
    }
    void selectEntryRunsClickAtOnce() {
        QFETCH(int, index);
        QFETCH(int, expectedIndex);
        QFETCH(QString, expectedText);
        Window w;
        int clicks = 0;
        int indexSeen = -2;
        QString textSeen;
        // Records index and text inside the handler, since checks made after selectEntry returns
        // could not show what a handler sees.
        connect(w.list, &DropDownList::Click, this, [&] {
            ++clicks;
            indexSeen = w.list->ListIndex();
            textSeen = w.list->currentText();
        });
        w.list->selectEntry(index);
        QCOMPARE(clicks, 1); // no event loop ran: the handler ran inside selectEntry
        QCOMPARE(indexSeen, expectedIndex);
        QCOMPARE(textSeen, expectedText);
    }

    void selectEntryShowsTheEntryOverTypedText() {
        Window w;
        w.list->selectEntry(2);
        QVERIFY(w.showAndFocus());
        w.type(QStringLiteral("typed"));
        QCOMPARE(w.list->currentText(), QStringLiteral("typed"));
        // Entry 2 is already selected, so the typed text must be replaced although the index does
        // not change.
        w.list->selectEntry(2);
        QCOMPARE(w.list->currentText(), QStringLiteral("COM3"));
    }

    void showDesignTextSelectsNothingAndRunsNothing() {
        Window w;
        w.list->selectEntry(5);
        QSignalSpy clicks(w.list, &DropDownList::Click);
        // The text need not belong to an entry; the earlier selection 5 still drops to -1.
        w.list->showDesignText(QStringLiteral("19200"));
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(w.list->ListIndex(), -1);
        QCOMPARE(w.list->currentText(), QStringLiteral("19200"));
    }
};

// Creates the QApplication that widgets need before the tests run.
QTEST_MAIN(DropDownListTest)
#include "tst_dropdownlist.moc"
