/*
 * Two constant tables, one of options and one of commands, hold what the tool knows and the words
 * that describe it. The lookups search them either by name, where finding nothing is a normal
 * answer, or by enum value, where a row must exist. The help texts are built from the same tables,
 * so a new row shows up in the help without further work. A command row names its options by enum
 * value, and the command's help looks each of them up in the option table.
 */
#include "CommandTable.h"

#include <algorithm>

namespace t7k5::cli {

namespace {

// The options of every command that talks to the sensor.
std::vector<Option> SensorOptions(std::vector<Option> own, bool address = true) {
    // The order built here is the order of the lines in the command's help, with the command's own
    // options last. For poll it gives port, baud, address, timeout, retries, trace, format,
    // interval, count, csv.
    std::vector<Option> all{Option::Port, Option::Baud};
    // Left out for the address query, which a single sensor answers whatever its address, so there
    // is nothing for --address to choose.
    if (address)
        all.push_back(Option::Address);
    all.insert(all.end(), {Option::Timeout, Option::Retries, Option::Trace, Option::Format});
    // The command's own list may be empty, as for read and params; the insert then adds nothing.
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

} // namespace

// The table is built on the first call and lives until the program ends, so the pointers and
// references that the lookups hand out stay valid. A nullptr in the value column marks a switch:
// the help shows --trace by itself, but --port PORT for an option that takes a value.
const std::vector<OptionEntry>& OptionEntries() {
    static const std::vector<OptionEntry> entries{
        {Option::Port, "port", "PORT",
         "COM1 .. COM16 through the port map, or a device path such as /dev/ttyUSB0 (default: the port in "
         "comm.set beside the program)"},
        {Option::Baud, "baud", "RATE",
         "4800, 9600, 14400 or 19200 (default: the rate in comm.set, else 9600)"},
        {Option::Address, "address", "A", "the sensor's Modbus address, 1 .. 247 (default 100)"},
        {Option::Timeout, "timeout", "MS", "how long a reply may take, 10 .. 60000 ms (default 500)"},
        {Option::Retries, "retries", "N",
         "tries again after a time-out or a refused reply, 0 .. 10 times (default 2)"},
        {Option::Trace, "trace", nullptr,
         "every frame sent and every batch received on standard error: time, direction, hex, verdict"},
        {Option::Format, "format", "FORMAT", "table (default), csv or json (one object a line)"},
        {Option::Interval, "interval", "MS", "a poll every MS, 50 .. 60000 ms"},
        {Option::Count, "count", "N",
         "stop after N polls of every address (default: until Ctrl-C or SIGTERM)"},
        {Option::Csv, "csv", "FILE",
         "also write the rows to FILE as CSV; an existing FILE with the same header is continued"},
        {Option::AllRows, "all-rows", nullptr, "allow the carbon-dioxide rows 0 .. 6 as well"},
        {Option::Bauds, "bauds", "LIST", "the rates to try, such as 9600,19200 (default: all four)"},
        {Option::Addresses, "addresses", "RANGE",
         "the addresses to sweep, such as 1-20 or 1,5,100-110 (default 1-247)"},
    };
    return entries;
}

// The match is exact, case included, and the name comes without its dashes: "port" finds a row,
// "Port" and "--port" do not. An unknown name gives nullptr, which the caller has to test for.
const OptionEntry* FindOption(const QString& name) {
    const auto& entries = OptionEntries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const OptionEntry& s) { return name == QLatin1String(s.name); });
    return it == entries.end() ? nullptr : &*it;
}

// The result of the search is dereferenced without a test, so each value of Option needs its row
// in the table. When a value is added to the enum, add the row in the same change.
const OptionEntry& EntryOf(Option option) {
    const auto& entries = OptionEntries();
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const OptionEntry& s) { return s.option == option; });
}

// Built once, like the option table, and listed in the overview help in this order. Scan spells
// out its options instead of using SensorOptions, because it takes lists of rates and addresses
// where the others take one --baud and --address. Summaries and descriptions are UTF-8 (the degree
// sign), so they must go through fromUtf8; the names are plain ASCII and are read as Latin-1.
const std::vector<CommandEntry>& CommandEntries() {
    static const std::vector<CommandEntry> entries{
        {Command::Read,
         "read",
         SensorOptions({}),
         {},
         "the five live values once",
         "Reads the five live values once: air temperature (°C), air humidity (%RH), illuminance (in 10 "
         "lx),\n"
         "soil temperature (°C) and soil moisture (%), with the time, the address, the status and the\n"
         "response time. Exits 1 when the sensor does not answer rightly (the row still shows why)."},
        {Command::Poll,
         "poll",
         SensorOptions({Option::Interval, Option::Count, Option::Csv}),
         {},
         "the five values every MS, of one sensor or of several (--address 1,2,5)",
         "Reads the five values every --interval MS, a row each time, stamped with the local time to the\n"
         "millisecond; with --address 1,2,5 the sensors on one line are polled in turn, a row each.\n"
         "A missed or refused reply is a row with its status and no values; while the port is gone\n"
         "(an adapter pulled out) the rows have the status port, and the port is opened again once it\n"
         "is back. Ctrl-C or SIGTERM ends it cleanly, with a summary on standard error."},
        {Command::Params,
         "params",
         SensorOptions({}),
         {},
         "all 25 parameter rows in one batch read",
         "Reads all 25 parameter rows in one batch read: row, register, caption and value."},
        {Command::Get,
         "get",
         SensorOptions({Option::AllRows}),
         {"ROW"},
         "one parameter row",
         "Reads one parameter row, 7 .. 24 (0 .. 24 with --all-rows)."},
        {Command::Set,
         "set",
         SensorOptions({Option::AllRows}),
         {"ROW", "VALUE"},
         "writes one parameter row",
         "Writes VALUE into parameter row ROW, 7 .. 24 (0 .. 24 with --all-rows), checks the sensor's echo\n"
         "and reads the row back. VALUE is a number from -65535 to 65535, rounded to a whole number (a half\n"
         "to the even one); a negative value goes out as its 16-bit two's complement (-10 as 65526)."},
        {Command::Address,
         "address",
         SensorOptions({}, false),
         {},
         "asks the one sensor on the line for its address",
         "Sends the address query, which a single sensor on the line answers whatever its address."},
        {Command::SetAddress,
         "set-address",
         SensorOptions({}),
         {"NEW"},
         "gives the sensor a new address",
         "Changes the address of the sensor at --address to NEW (1 .. 247): checks the echo, then reads a\n"
         "measurement at NEW to prove it."},
        {Command::Scan,
         "scan",
         {Option::Port, Option::Timeout, Option::Retries, Option::Trace, Option::Format, Option::Bauds,
          Option::Addresses},
         {},
         "finds sensors when the rate or the address is unknown",
         "At each rate: the address query, then a sweep of measurement reads over the addresses with a\n"
         "short time-out (the line time of the exchange at that rate and 50 ms, unless --timeout says). "
         "Prints\n"
         "every rate and address that answered, with how (query or sweep) and its values; a progress line\n"
         "on a terminal. Exits 1 when nothing answered."},
        {Command::Ports,
         "ports",
         {Option::Format},
         {},
         "the port map and the system's serial devices",
         "Lists the port map, COM1 .. COM16 and the device each one opens (present or not), then the\n"
         "serial devices the system has that no COMn is linked to (name, description, maker, serial\n"
         "number, USB vendor:product)."},
        {Command::Link,
         "link",
         {},
         {"N", "DEVICE"},
         "links COMn to a device in the port map",
         "Makes the port map link comN (N 1 .. 16) point at DEVICE, a serial device such as /dev/ttyUSB0\n"
         "or /dev/serial/by-id/...; an older link is replaced, anything else under that name is left\n"
         "alone. Exits 1 when the link cannot be made."},
        {Command::Unlink,
         "unlink",
         {},
         {"N"},
         "removes the port map link comN",
         "Removes the port map link comN (N 1 .. 16); COMn then opens /dev/ttyS<N-1>. Exits 1 when comN is\n"
         "not a link."},
    };
    return entries;
}

// Works as FindOption does: an exact match on the name, so "set" does not find set-address, and
// nullptr when no command has it.
const CommandEntry* FindCommand(const QString& name) {
    const auto& entries = CommandEntries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const CommandEntry& s) { return name == QLatin1String(s.name); });
    return it == entries.end() ? nullptr : &*it;
}

// Has the same precondition as the option lookup: each value of Command must have a row, since
// there is no answer for a missing one.
const CommandEntry& EntryOf(Command command) {
    const auto& entries = CommandEntries();
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const CommandEntry& s) { return s.command == command; });
}

QString OverviewHelp() {
    QString text = QStringLiteral(
        "Usage: t7k5-cli COMMAND [options]\n"
        "Talks to a T7K5 combined environment sensor over a serial line (Modbus RTU), from a terminal\n"
        "or a script, with no display.\n\nCommands:\n");
    // A negative width pads on the right, so the summaries line up. The longest name, set-address,
    // has 11 characters and leaves two spaces in a column of 13; a name of 13 or more would run
    // into its summary, as arg pads but does not cut.
    for (const CommandEntry& c : CommandEntries())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(c.name), -13).arg(QString::fromUtf8(c.summary));
    text += QStringLiteral(
        "\n't7k5-cli COMMAND --help' tells the options of each. Without --port and --baud the port and the\n"
        "rate come from comm.set beside the program, as the window reads them. On Linux COMn is the link\n"
        "comn in the port map folder: $T7K5_PORTS_DIR when set, else ports/ beside the program.\n\n"
        "Exit status: 0 done; 1 the sensor did not answer or answered wrongly (the reason on standard\n"
        "error); 2 a usage error (nothing was sent); 3 the port cannot be opened.\n\n"
        "  --help       this text\n  --version    the version\n");
    return text;
}

// Puts together the usage line, the description and one line for each option. For get the first
// line reads "Usage: t7k5-cli get ROW [options]".
QString CommandHelp(const CommandEntry& command) {
    QString usage = QStringLiteral("Usage: t7k5-cli %1").arg(QLatin1String(command.name));
    for (const char* argument : command.arguments)
        usage += QLatin1Char(' ') + QLatin1String(argument);
    // Link and unlink have no options in their rows, so their usage line ends after the arguments:
    // "Usage: t7k5-cli link N DEVICE".
    if (!command.options.empty())
        usage += QStringLiteral(" [options]");
    // The description is joined on, not passed through arg, so its percent signs, as in %RH, are
    // never looked at as place markers.
    QString text =
        usage + QLatin1Char('\n') + QString::fromUtf8(command.description) + QStringLiteral("\n\nOptions:\n");
    for (const Option option : command.options) {
        const OptionEntry& entry = EntryOf(option);
        QString name = QStringLiteral("--%1").arg(QLatin1String(entry.name));
        // The value's name belongs to the padded column, so it is added before the padding is
        // worked out.
        if (entry.value)
            name += QLatin1Char(' ') + QLatin1String(entry.value);
        // The widest entry, "--addresses RANGE", has 17 characters, which leaves one space before
        // the help text in a column of 18. A longer option name needs a wider column here and in
        // the --help line below.
        text += QStringLiteral("  %1%2\n").arg(name, -18).arg(QString::fromUtf8(entry.help));
    }
    // --help is not a value of Option, so it has no table row and is added by hand. It also keeps
    // the options heading from standing empty for link and unlink.
    text += QStringLiteral("  %1%2\n").arg(QStringLiteral("--help"), -18).arg(QStringLiteral("this text"));
    return text;
}

} // namespace t7k5::cli
