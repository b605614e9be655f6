#pragma once

#include "Invocation.h"

#include <QString>
#include <QStringList>

namespace t7k5::cli {

// What the command line asks for.
struct ParsedArguments {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Invocation invocation; // Run
    QString text;          // Help: the text to print; UsageError: the message, one line
    QString command;       // UsageError: the command the message is about, when there is one
};

// Reads the arguments after the program name. Options take their value as the next argument or after
// '='; an argument that starts with '-' and then a digit or a point is a value ("set 7 -10"); "--" ends
// the options. Every value is checked here, so that a command that runs has nothing left to refuse.
ParsedArguments ParseArguments(const QStringList& arguments);

} // namespace t7k5::cli
