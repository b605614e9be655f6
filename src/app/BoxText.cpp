#include "BoxText.h"

#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QString>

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

} // namespace t7k5
