#pragma once

#include <QString>

namespace t7k5::bench {

// bench/results.md is written by several benchmark programs, each its own part of it: the window's figures
// are the page's head (its title and everything before the first "## " heading), every other program's a
// section that starts with its own "## " heading line and runs to the next. A program puts in its own part
// and leaves the others as they stand.

// The page with its head replaced by head.
QString PageWithHead(const QString& page, const QString& head);
// The page with section in place of the section under the same heading, or at the end when it has none.
QString PageWithSection(const QString& page, const QString& section);

// Reads the page at path (none yet: an empty page), puts the part in and writes it back. False, with the
// reason in *error, when the page cannot be written.
bool WriteHead(const QString& path, const QString& head, QString* error);
bool WriteSection(const QString& path, const QString& section, QString* error);

} // namespace t7k5::bench
