#pragma once

class QColor;
class QLineEdit;
class QString;

namespace t7k5 {

// What QLineEdit::setText does, for the boxes that every request and reply writes: setText lays the text
// out again and repaints the box even when it shows that text already. A box that setText would leave
// exactly as it is (the same text, the cursor at its end, no selection, no edit to undo or redo, and no
// focus, so no input method to tell) is left alone; any other box gets setText.
void SetBoxText(QLineEdit* box, const QString& text);

// Sets the colour of the box's text in every colour group, unless the box has exactly that set already:
// setPalette resolves the whole palette again even when nothing changes.
void SetBoxTextColour(QLineEdit* box, const QColor& colour);

} // namespace t7k5
