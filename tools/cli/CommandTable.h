#pragma once

#include "Invocation.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace t7k5::cli {

// The options the tool knows.
enum class Option {
    Port,
    Baud,
    Address,
    Timeout,
    Retries,
    Trace,
    Format,
    Interval,
    Count,
    Csv,
    AllRows,
    Bauds,
    Addresses
};

struct OptionEntry {
    Option option;
    const char* name;  // without the leading "--"
    const char* value; // the value's name in the help text; nullptr for a switch
    const char* help;
};

// A command: its name, the options it takes, its arguments and its help text.
struct CommandEntry {
    Command command;
    const char* name;
    std::vector<Option> options;
    std::vector<const char*> arguments; // named in the usage line
    const char* summary;                // one line for the overview
    const char* description;            // what it does, for its own help
};

const std::vector<OptionEntry>& OptionEntries();
const OptionEntry* FindOption(const QString& name);
const OptionEntry& EntryOf(Option option);

const std::vector<CommandEntry>& CommandEntries();
const CommandEntry* FindCommand(const QString& name);
const CommandEntry& EntryOf(Command command);

// The help texts: the overview, and one command's.
QString OverviewHelp();
QString CommandHelp(const CommandEntry& command);

} // namespace t7k5::cli
