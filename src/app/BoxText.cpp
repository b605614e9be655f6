#include "BoxText.h"

#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace t7k5 {

void SetBoxText(QLineEdit* box, const QString& text) {
    const bool asSetTextLeavesIt = box->text() == text && box->cursorPosition() == text.size() &&
                                   !box->hasSelectedText() && !box->isModified() && !box->isUndoAvailable() &&
                                   !box->isRedoAvailable() && !box->hasFocus();
    if (!asSetTextLeavesIt)
        box->setText(text);
}

void SetBoxTextColour(QLineEdit* box, const QColor& colour) {
    const QPalette& current = box->palette();
    const QBrush wanted(colour);
    bool alreadySet = box->testAttribute(Qt::WA_SetPalette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        alreadySet = alreadySet && current.isBrushSet(group, QPalette::Text) &&
                     current.brush(group, QPalette::Text) == wanted;
    if (alreadySet)
        return;
    QPalette palette = current;
    palette.setColor(QPalette::Text, colour);
    box->setPalette(palette);
}

namespace {

// A box the user has scrolled keeps how far into a line it was scrolled when its text is replaced in
// place, where setPlainText starts from the top of a new document: such a box gets Qt's own call.
bool ScrolledAway(const QPlainTextEdit* area) {
    return area->verticalScrollBar()->value() != 0 || area->horizontalScrollBar()->value() != 0;
}

} // namespace

void SetAreaText(QPlainTextEdit* area, const QString& text) {
    if (ScrolledAway(area)) {
        area->setPlainText(text);
        return;
    }
    QTextDocument* document = area->document();
    const QTextCharFormat format = area->textCursor().charFormat();
    // Turning undo off empties the history; the replacement itself is not recorded either.
    const bool undoRedo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor edit(document);
    edit.beginEditBlock();
    edit.select(QTextCursor::Document);
    edit.removeSelectedText();
    edit.setBlockFormat(QTextBlockFormat());
    edit.setBlockCharFormat(format);
    edit.insertText(text, format);
    edit.endEditBlock();
    document->setUndoRedoEnabled(undoRedo);
    document->setModified(false);
    // Moved rather than set anew: a new cursor would restart the cursor's blinking.
    area->moveCursor(QTextCursor::Start);
    area->setCurrentCharFormat(format);
    area->ensureCursorVisible();
}

void ClearArea(QPlainTextEdit* area) {
    if (ScrolledAway(area)) {
        area->clear();
        return;
    }
    if (!area->extraSelections().isEmpty())
        area->setExtraSelections({});
    SetAreaText(area, QString());
}

} // namespace t7k5
