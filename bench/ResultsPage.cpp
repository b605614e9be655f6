/*
 * Replaces one part of a markdown page and keeps the text of the others. The page is handled as
 * plain text: a line that begins with "## " starts a section, and what comes before the first one
 * is the head. PageWithHead and PageWithSection work on strings alone, cutting the page at those
 * lines and joining the pieces with one blank line. WriteHead and WriteSection pass them to
 * Rewrite, which reads the file, applies the change and writes the result.
 */
#include "ResultsPage.h"

#include <QFile>
#include <QLatin1Char>
#include <functional>

namespace t7k5::bench {

namespace {

// The line end in front ties the match to the start of a line, and the blank behind keeps "### "
// headings inside their section.
const QString SectionStart = QStringLiteral("\n## ");

// Where the section that begins at from ends: the next "## " heading's line, or the page's end.
qsizetype SectionEnd(const QString& page, qsizetype from) {
    // The match starts at the line end before the heading; adding 1 leaves that line end with this
    // section and gives the heading's own position.
    const qsizetype next = page.indexOf(SectionStart, from + 1);
    return next < 0 ? page.size() : next + 1;
}

// Where the section under heading (its first line) begins, or -1.
qsizetype SectionBegin(const QString& page, const QString& heading) {
    // Matching up to the line end keeps "## A" from finding "## A b". The page's first line has no
    // line end before it and needs its own test.
    if (page.startsWith(heading + QLatin1Char('\n')))
        return 0;
    const qsizetype at = page.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    return at < 0 ? -1 : at + 1;
}

// One blank line between parts, and the part's own text ending in one line end.
QString Part(const QString& text) {
    QString part = text;
    while (part.endsWith(QLatin1Char('\n')))
        part.chop(1);
    return part + QLatin1Char('\n');
}

// Brings any number of line ends at the end to exactly two, so "a" and "a\n\n\n" both become
// "a\n\n". An empty page stays empty, so that a first section starts at the top.
QString EndingInBlankLine(QString page) {
    while (page.endsWith(QStringLiteral("\n\n")))
        page.chop(1);
    if (page.isEmpty())
        return page;
    return page + (page.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n"));
}

bool Rewrite(const QString& path, const std::function<QString(const QString&)>& change, QString* error) {
    QFile file(path);
    QString page;
    // A file that cannot be read counts as an empty page, which is how the first write creates it.
    if (file.open(QIODevice::ReadOnly))
        page = QString::fromUtf8(file.readAll());
    // The file has to be closed before it can be opened in another mode. The page is already in
    // memory, as Truncate empties the file.
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.write(change(page).toUtf8());
    return true;
}

} // namespace

QString PageWithHead(const QString& page, const QString& head) {
    const qsizetype sections = page.startsWith(QStringLiteral("## ")) ? 0 : page.indexOf(SectionStart);
    const QString rest = sections < 0 ? QString() : page.mid(sections == 0 ? 0 : sections + 1);
    // Without sections the head is the whole page and gets no blank line after it.
    return rest.isEmpty() ? Part(head) : EndingInBlankLine(Part(head)) + rest;
}

QString PageWithSection(const QString& page, const QString& section) {
    // The first line is the key: a section with a changed heading is added as a new one, and the
    // old one stays.
    const QString heading = section.left(section.indexOf(QLatin1Char('\n')));
    const qsizetype begin = SectionBegin(page, heading);
    if (begin < 0)
        return EndingInBlankLine(page) + Part(section);
    const qsizetype end = SectionEnd(page, begin);
    const QString after = page.mid(end);
    const QString before = page.left(begin);
    // With the page "T\n\n## A\nx\n\n## B\ny\n" and the section "## A\nz", begin is 3 and end is
    // 11, which gives "T\n\n## A\nz\n\n## B\ny\n". The order of the sections is kept, and the last
    // one gets no blank line after it.
    return before + (after.isEmpty() ? Part(section) : EndingInBlankLine(Part(section)) + after);
}

bool WriteHead(const QString& path, const QString& head, QString* error) {
    return Rewrite(
        path, [&](const QString& page) { return PageWithHead(page, head); }, error);
}

bool WriteSection(const QString& path, const QString& section, QString* error) {
    return Rewrite(
        path, [&](const QString& page) { return PageWithSection(page, section); }, error);
}

} // namespace t7k5::bench
