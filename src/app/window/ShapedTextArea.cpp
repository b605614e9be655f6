#include "ShapedTextArea.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace t7k5 {

void GlyphKeepingLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    // Before the base class lays the changed blocks out: a block's layout keeps what it shapes from then on.
    for (QTextBlock block = document()->findBlock(from);
         block.isValid() && block.position() <= from + charsAdded; block = block.next())
        block.layout()->setCacheEnabled(true);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

void KeepShapedGlyphs(QPlainTextEdit* area) {
    const QTextDocument* own = area->document();
    auto* document = new QTextDocument(area);
    auto* layout = new GlyphKeepingLayout(document);
    document->setDocumentLayout(layout);
    document->setDefaultFont(own->defaultFont());
    document->setTextWidth(own->textWidth());
    layout->setPaintDevice(own->documentLayout()->paintDevice());
    area->setDocument(document);
}

} // namespace t7k5
