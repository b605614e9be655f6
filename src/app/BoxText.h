#pragma once

class QColor;
class QLineEdit;
class QPlainTextEdit;
class QString;

namespace t7k5 {

// What QLineEdit::setText does, for the boxes that every request and reply writes: setText goes its whole
// way (the input method told, the history cleared, the cursor moved) even when the box shows that text
// already. A box that setText would leave exactly as it is (the same text, the cursor at its end, no
// selection, no edit to undo or redo, and no focus, so no input method to tell) is left alone; any other
// box gets setText.
void SetBoxText(QLineEdit* box, const QString& text);

// Sets the colour of the box's text in every colour group, unless the box has exactly that set already:
// setPalette resolves the whole palette again even when nothing changes.
void SetBoxTextColour(QLineEdit* box, const QColor& colour);

// What QPlainTextEdit::setPlainText does to a multi-line box: the new text in the format the cursor had,
// the undo history emptied, the document unmodified, the cursor at the start and in view. setPlainText
// builds the document anew, frames, blocks and formats, which is the largest single part of what a request
// and its reply cost the window; here the text is replaced in place.
void SetAreaText(QPlainTextEdit* area, const QString& text);
// What QPlainTextEdit::clear does: as SetAreaText with no text, and no extra selections left.
void ClearArea(QPlainTextEdit* area);

} // namespace t7k5
