#pragma once

#include "Invocation.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace t7k5::cli {

// What the command line asks for.
struct ParsedArguments {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Invocation invocation; // Run
    QString text;          // Help: the text to print; UsageError: the message, one line
    QString command;       // UsageError: the command the message is about, when there is one
};

// The values as typed, sorted by CLI11 into the command they belong to, each already taken by the CLI11
// validator of its option (OptionChecks); TakeOptions turns them into an invocation.
struct OptionTexts {
    std::optional<std::string> port, baud, address, timeout, retries, gap, format, interval, count, csv,
        bauds, addresses;
    bool trace = false;
    bool allRows = false;
    bool round = false;
    bool force = false;
    bool stopAtFirst = false;
    std::vector<std::string> arguments; // the command's own arguments (ROW VALUE, NEW, N DEVICE), in order
};

// Reads the arguments after the program name (CLI11). Options take their value as the next argument or
// after '='; they may come before the command too; a negative number is a value ("set 7 -10"); "--"
// ends the options. Help and the version come first; every value is checked here, so that a command
// that runs has nothing left to refuse.
ParsedArguments ParseArguments(const QStringList& arguments);

// The help texts: the overview, and one command's.
QString OverviewHelp();
QString CommandHelp(Command command);

} // namespace t7k5::cli
