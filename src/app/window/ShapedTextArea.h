#pragma once

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

namespace t7k5 {

// The layout of a plain-text box's document, keeping each block's shaped glyphs once it has laid the
// block out. Qt's own drops them after the layout, so that a new text is shaped three times: to lay it
// out, to find the cursor (which setPlainText moves to the start) and to paint it. The glyphs, and so
// what the box shows, are the same.
class GlyphKeepingLayout final : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit GlyphKeepingLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
};

// Gives the box a new, empty document that is set up as the box sets up its own (its font, the box as
// the device the text is measured for) and is laid out by GlyphKeepingLayout. Call it before the box
// holds any text.
void KeepShapedGlyphs(QPlainTextEdit* area);

} // namespace t7k5
