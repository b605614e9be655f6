// The cheaper updates of the boxes that every poll writes leave each box exactly as Qt's own calls
// would: SetBoxText as QLineEdit::setText, SetBoxTextColour as setPalette.
#include "BoxText.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace t7k5;

namespace {

using Preparation = std::function<void(QLineEdit&)>;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(Preparation)

class BoxUpdatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("same text, an edit to undo") << Preparation([](QLineEdit& b) {
            b.backspace();
            b.insert(QStringLiteral("5"));
        }) << shown;
        QTest::newRow("same text, an edit to redo") << Preparation([](QLineEdit& b) {
            b.insert(QStringLiteral("7"));
            b.undo();
        }) << shown;
        QTest::newRow("other text") << Preparation([](QLineEdit&) {}) << QStringLiteral("23.46");
        QTest::newRow("other text, part selected")
            << Preparation([](QLineEdit& b) { b.setSelection(0, 3); }) << QStringLiteral("-");
        QTest::newRow("empty text") << Preparation([](QLineEdit&) {}) << QString();
    }

    void setBoxTextLeavesWhatSetTextLeaves() {
        QFETCH(Preparation, prepare);
        QFETCH(QString, text);
        QLineEdit viaQt, ours;
        for (QLineEdit* box : {&viaQt, &ours}) {
            box->setText(QStringLiteral("23.45"));
            prepare(*box);
        }
        QSignalSpy changedViaQt(&viaQt, &QLineEdit::textChanged);
        QSignalSpy changedOurs(&ours, &QLineEdit::textChanged);
        viaQt.setText(text);
        SetBoxText(&ours, text);
        QCOMPARE(ours.text(), viaQt.text());
        QCOMPARE(ours.displayText(), viaQt.displayText());
        QCOMPARE(ours.cursorPosition(), viaQt.cursorPosition());
        QCOMPARE(ours.hasSelectedText(), viaQt.hasSelectedText());
        QCOMPARE(ours.selectionStart(), viaQt.selectionStart());
        QCOMPARE(ours.isModified(), viaQt.isModified());
        QCOMPARE(ours.isUndoAvailable(), viaQt.isUndoAvailable());
        QCOMPARE(ours.isRedoAvailable(), viaQt.isRedoAvailable());
        QCOMPARE(changedOurs.count(), changedViaQt.count());
    }

    void aBoxThatWouldStayAsItIsIsNotRepainted() {
        QWidget window;
        auto* box = new QLineEdit(QStringLiteral("56.78"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setText(QStringLiteral("56.78")); // the cursor goes to the end, as after every reply
        QCoreApplication::processEvents();
        PaintCounter counter(box);
        SetBoxText(box, QStringLiteral("56.78"));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        SetBoxText(box, QStringLiteral("56.79"));
        QVERIFY(QTest::qWaitFor([&] { return counter.paints > 0; }, 3000));
        QCOMPARE(box->text(), QStringLiteral("56.79"));
    }

    void setBoxTextColourLeavesWhatSetPaletteLeaves_data() {
        QTest::addColumn<QColor>("before"); // invalid: the box's own palette
        QTest::addColumn<QColor>("colour");
        QTest::newRow("a box's own colours, then black") << QColor() << QColor(Qt::black);
        QTest::newRow("black, then black again") << QColor(Qt::black) << QColor(Qt::black);
        QTest::newRow("red, then black") << QColor(Qt::red) << QColor(Qt::black);
        QTest::newRow("black, then red") << QColor(Qt::black) << QColor(Qt::red);
    }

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
        palette.setColor(QPalette::Text, colour);
        viaQt.setPalette(palette);
        SetBoxTextColour(&ours, colour);
        QVERIFY(ours.palette() == viaQt.palette());
        QCOMPARE(ours.palette().resolveMask(), viaQt.palette().resolveMask());
        QCOMPARE(ours.testAttribute(Qt::WA_SetPalette), viaQt.testAttribute(Qt::WA_SetPalette));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(ours.palette().color(group, QPalette::Text), colour);
    }
};

QTEST_MAIN(BoxUpdatesTest)
#include "tst_box_updates.moc"
