/*
 * Turns the words of a command line into a ParsedArguments: a command to run with its values, a
 * help text, a version request or a refusal. Commands() and OptionsOf() describe the commands, and
 * MakeGrammar builds a CLI11 grammar from them, so that parsing, checks and help come from the
 * same entries. ParseArguments parses the words with it and then passes the grammar to
 * HelpCommand, WithCommand or WithoutCommand, tried in that order. A grammar keeps the state of
 * its parse, so each call builds a new one, and the help functions build their own.
 */
#include "CommandLine.h"

#include "CommandLineShape.h"
#include "HelpFormatter.h"
#include "OptionChecks.h"
#include "RegisterMap.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace t7k5::cli {

namespace {

std::string Range(long long low, long long high) {
    return std::to_string(low) + " .. " + std::to_string(high);
}

// Joins the rates with commas and puts " or " before the last one, which i + 1 == size finds:
// "4800, 9600, 14400 or 19200".
std::string RatesText() {
    std::string text;
    for (std::size_t i = 0; i < SensorRates.size(); ++i)
        text += (i == 0 ? "" : i + 1 == SensorRates.size() ? " or " : ", ") + std::to_string(SensorRates[i]);
    return text;
}

// Which options a command takes beside its own: the line's (each command's share of them), the format, none.
enum class Options { Line, FormatOnly, None };

// One row of the command table. The words in arguments are more than labels: ArgumentRefusal and
// ArgumentHelp look them up by their spelling, so a renamed argument has to be renamed there too,
// or it loses its check and gets the help text of DEVICE.
struct CommandEntry {
    Command command;
    const char* name;
    Options options;
    std::vector<const char*> arguments;
    std::string summary;     // one line for the overview
    std::string description; // for its own help
};

// The groups of the rows shown without --all-rows, by their rows: "7-8 温湿度参数, 9-10 光照度参数, ...".
std::string ShownGroupsText() {
    std::string text;
    for (const ParameterGroupInfo& group : ParameterGroups) {
        // A group is kept or dropped whole, by its first row: one that starts at row 0 is left
        // out, one that starts at row 7 is listed.
        if (group.firstRow < FirstShownParameterRow)
            continue;
        text += (text.empty() ? "" : ", ") + std::to_string(group.firstRow) + "-" +
                std::to_string(group.lastRow) + " " + group.name;
    }
    return text;
}

// Gives "7 .. 24 (0 .. 24 with --all-rows)" with the present limits.
std::string RowsText() {
    return Range(FirstShownParameterRow, LastParameterRow) + " (" +
           Range(FirstHiddenParameterRow, LastParameterRow) + " with --all-rows)";
}

// Built once, at the first call, and never changed after, so pointers and references into it stay
// valid for the rest of the program; CommandGrammar::entry relies on that. The order of the
// entries is the order in which MakeGrammar adds the subcommands, and the order within arguments
// is the order in which their values reach TakeOptions.
const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> commands{
        {Command::Read,
         "read",
         Options::Line,
         {},
         "the five live values once",
         "Reads the five live values once: air temperature (°C), air humidity (%RH), illuminance (in tens\n"
         "of lux), soil temperature (°C) and soil moisture (%), with the time, the address, the status and\n"
         "the response time. Exits 1 when the sensor does not answer rightly (the row still shows why)."},
        {Command::Poll,
         "poll",
         Options::Line,
         {},
         "the five values every MS, of one sensor or of several (--address 1,2,5)",
         "Reads the five values every --interval MS, a row each time, stamped with the local time to the\n"
         "millisecond; with --address 1,2,5 the sensors on one line are polled in turn, a row each. An\n"
         "interval shorter than a round takes is stretched to the round (a line on standard error says so).\n"
         "A missed or refused reply is a row with its status and no values; while the port is gone (an\n"
         "adapter pulled out) the rows have the status port, and the port is opened again once it is back.\n"
         "Ctrl-C or SIGTERM ends it cleanly, with a summary on standard error. Exits 1 when no poll got an\n"
         "ok, 4 when a row could not be written (standard output or the CSV file)."},
        {Command::Params,
         "params",
         Options::Line,
         {},
         "all 25 parameter rows in one batch read",
         "Reads all 25 parameter rows in one batch read: row, register, group, caption, key and value."},
        {Command::Get,
         "get",
         Options::Line,
         {"ROW"},
         "one parameter row",
         "Reads one parameter row, " + RowsText() + "."},
        {Command::Set,
         "set",
         Options::Line,
         {"ROW", "VALUE"},
         "writes one parameter row",
         "Writes VALUE into parameter row ROW, " + RowsText() +
             ", checks the sensor's echo and\n"
             "reads the row back; exits 1 when the row reads back another value. VALUE is a whole number "
             "that\n"
             "fits the row's 16-bit register: " +
             Range(LowestRegisterValue, HighestSignedValue) + " on row " +
             std::to_string(SignedParameterRow) + " (signed), " + Range(0, HighestUnsignedValue) +
             " on the others,\nwhere a negative value down to " + std::to_string(LowestRegisterValue) +
             " goes out as its two's complement (-2 as FFFE, which the row\n"
             "reads back as 65534). Anything else is refused; a number with a fraction only with --round."},
        {Command::Address,
         "address",
         Options::Line,
         {},
         "asks the one sensor on the line for its address",
         "Sends the address query (broadcast to 250), which a single sensor on the line answers whatever\n"
         "its address. Several sensors would answer at once: use scan on such a line."},
        {Command::SetAddress,
         "set-address",
         Options::Line,
         {"NEW"},
         "gives the sensor a new address",
         "Changes the address of the sensor at --address to NEW (" +
             Range(FirstSensorAddress, LastSensorAddress) +
             "): first checks that nothing answers at NEW\n"
             "(refused, nothing written, unless --force), then checks the echo and reads a measurement at\n"
             "NEW to prove it."},
        {Command::Scan,
         "scan",
         Options::Line,
         {},
         "finds sensors when the rate or the address is unknown",
         "At each rate: the address query, then a sweep of measurement reads over the addresses with a\n"
         "short time-out (the line time of the exchange at that rate and 50 ms, unless --timeout says).\n"
         "Prints every rate and address that answered (rightly or with an exception), with how (query or\n"
         "sweep) and its values; a progress line on a terminal, a count at the end otherwise. Exits 1 when\n"
         "nothing answered, 130 when interrupted (it says where)."},
        {Command::Ports,
         "ports",
         Options::FormatOnly,
         {},
         "the port map and the system's serial devices",
         "Lists the port map, COM" + std::to_string(FirstPortNumber) + " .. COM" +
             std::to_string(LastPortNumber) +
             " and the device or network line each one opens (a device present\n"
             "or not), then the serial devices the system has that no COMn is linked to (name, description,\n"
             "maker, serial number, USB vendor:product)."},
        {Command::Link,
         "link",
         Options::None,
         {"N", "DEVICE"},
         "links COMn to a device or a network line in the port map",
         "Makes the port map link comN (N " + Range(FirstPortNumber, LastPortNumber) +
             ") point at DEVICE, a serial device such as /dev/ttyUSB0\n"
             "or /dev/serial/by-id/..., or name a network line instead: tcp://HOST[:PORT] (Modbus TCP to\n"
             "t7k5-gateway, port 502 when left out) or rtu+tcp://HOST:PORT (an RTU-over-TCP converter). An\n"
             "older link is replaced, anything else under that name is left alone. Exits 1 when the link\n"
             "cannot be made, 2 when DEVICE is no serial device and no network line."},
        {Command::Unlink,
         "unlink",
         Options::None,
         {"N"},
         "removes the port map link comN",
         "Removes the port map link comN (N " + Range(FirstPortNumber, LastPortNumber) +
             "); COMn then opens /dev/ttyS<N-1>. Exits 0 when it is\n"
             "removed or there was none, 1 when comN is not a link (left alone) or cannot be removed."},
    };
    return commands;
}

// Looks a typed name up by exact, case-sensitive comparison. An unknown name gives nullptr, which
// the caller has to test, since the word comes from the user.
const CommandEntry* FindCommand(const std::string& name) {
    const auto& all = Commands();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const CommandEntry& c) { return name == c.name; });
    return it == all.end() ? nullptr : &*it;
}

// Unlike FindCommand this has no result for a miss: the iterator is dereferenced as it is, so a
// new Command value needs its entry in Commands() before it is passed here.
const CommandEntry& EntryOf(Command command) {
    const auto& all = Commands();
    return *std::find_if(all.begin(), all.end(), [&](const CommandEntry& c) { return c.command == command; });
}

// One option of a command: its names, the name of its value in the help (none: a switch), the help, the
// check of its value, and where its value goes.
struct OptionEntry {
    std::string names; // "-p,--port"
    std::string valueName;
    std::string help;
    // Returns an empty string for a value that is accepted, else the message that refuses it.
    std::function<std::string(const std::string&)> refusal; // none: every value goes
    // Exactly one of text and on is set, by Value() or by Switch(). A non-null text is also how
    // MakeGrammar and WithCommand tell an option with a value from a switch.
    std::optional<std::string> OptionTexts::*text = nullptr;
    bool OptionTexts::*on = nullptr;

    // The part after the last comma: "-p,--port" gives "--port". Without a comma rfind returns
    // npos, and npos + 1 wraps to 0, so "--gap" comes back whole. This name is the key that ties a
    // command's option to the program's copy of it.
    std::string longName() const { return names.substr(names.rfind(',') + 1); }
};

OptionEntry Value(std::string names, std::string valueName, std::string help,
                  std::optional<std::string> OptionTexts::*text,
                  std::function<std::string(const std::string&)> refusal = {}) {
    return {std::move(names), std::move(valueName), std::move(help), std::move(refusal), text, nullptr};
}

OptionEntry Switch(std::string names, std::string help, bool OptionTexts::*on) {
    return {std::move(names), {}, std::move(help), {}, nullptr, on};
}

// Binds the bounds into a check that fits OptionEntry::refusal. The lambda copies the pointers
// option and unit, not their characters, so both must outlive the grammar; the callers pass string
// literals.
std::function<std::string(const std::string&)> Whole(const char* option, long long low, long long high,
                                                     const char* unit) {
    return [=](const std::string& text) { return WholeRefusal(option, low, high, unit, text); };
}

// The options of a command, in the order of its help.
std::vector<OptionEntry> OptionsOf(Command command) {
    // The list grows in three steps: the options of the serial line, then --format, then what the
    // command has for itself. WithCommand walks the same list to collect the values, so an option
    // added here also needs its field in OptionTexts.
    std::vector<OptionEntry> options;
    const CommandEntry& entry = EntryOf(command);
    if (entry.options == Options::Line) {
        // A scan takes its rates with options of its own; the address query has no address.
        const bool scan = command == Command::Scan;
        // Poll is the one command whose --address may name several sensors, so its value name,
        // help and check differ from those of the other commands.
        const bool poll = command == Command::Poll;
        options.push_back(Value("-p,--port", "PORT",
                                "COM" + std::to_string(FirstPortNumber) + " .. COM" +
                                    std::to_string(LastPortNumber) +
                                    " through the port map, or a device path such as\n/dev/ttyUSB0 (default: "
                                    "the port in comm.set "
                                    "beside the program);\ntcp://HOST[:PORT] speaks Modbus TCP (port 502 by "
                                    "default) to a gateway "
                                    "or\na Modbus TCP device; rtu+tcp://HOST:PORT sends RTU frames over TCP "
                                    "(an\nEthernet-to-RS-485 "
                                    "converter; --baud is its serial line's rate)",
                                &OptionTexts::port, PortRefusal));
        // Scan gets its --baud further down, where it stands beside --bauds and means one rate to
        // try, with no default from comm.set.
        if (!scan)
            options.push_back(Value("-b,--baud", "RATE",
                                    RatesText() + " (default: the rate in comm.set, else " +
                                        std::to_string(DefaultRate) + ")",
                                    &OptionTexts::baud, RateRefusal));
        if (!scan && command != Command::Address)
            options.push_back(Value(
                "-a,--address", poll ? "A[,A...]" : "A",
                std::string(poll ? "the sensors' Modbus addresses, " : "the sensor's Modbus address, ") +
                    Range(FirstSensorAddress, LastSensorAddress) + " (default " +
                    std::to_string(DefaultSensorAddress) + ")" +
                    (poll ? ";\nseveral such as 1,2,5 or 1-4" : ""),
                &OptionTexts::address, poll ? AddressListRefusal : AddressRefusal));
        // A scan asks each address once with a short time-out, unless told otherwise.
        options.push_back(
            Value("--timeout", "MS",
                  "how long a reply may take, " + Range(MinTimeoutMs, MaxTimeoutMs) + " ms (default " +
                      (scan ? std::string("a read's line time\nat the rate and 50 ms")
                            : std::to_string(DefaultTimeoutMs)) +
                      ")",
                  &OptionTexts::timeout, Whole("--timeout", MinTimeoutMs, MaxTimeoutMs, " ms")));
        options.push_back(
            Value("--retries", "N",
                  "tries again after a time-out or a refused reply (never after an\nexception), " +
                      Range(MinRetries, MaxRetries) + " times (default " +
                      (scan ? std::string("0") : std::to_string(DefaultRetries)) + ")",
                  &OptionTexts::retries, Whole("--retries", MinRetries, MaxRetries, "")));
        options.push_back(Value("--gap", "MS",
                                "extra silence before every frame beyond the bus's 3.5 characters,\n" +
                                    Range(MinExtraGapMs, MaxExtraGapMs) +
                                    " ms (default 0), for devices and serial servers that need it",
                                &OptionTexts::gap, Whole("--gap", MinExtraGapMs, MaxExtraGapMs, " ms")));
        options.push_back(Switch(
            "--trace",
            "every frame sent and every reply received on standard error:\ntime, direction, hex, verdict",
            &OptionTexts::trace));
    }
    // Options::Line passes this test as well as FormatOnly, so the commands on the serial line
    // take --format too; link and unlink do not.
    if (entry.options != Options::None)
        options.push_back(Value("--format", "FORMAT", "table (default), csv or json (one object a line)",
                                &OptionTexts::format, FormatRefusal));
    switch (command) {
    case Command::Poll:
        options.push_back(Value(
            "--interval", "MS", "a poll every MS, " + Range(MinPollIntervalMs, MaxPollIntervalMs) + " ms",
            &OptionTexts::interval, Whole("--interval", MinPollIntervalMs, MaxPollIntervalMs, " ms")));
        options.push_back(Value("--count", "N",
                                "stop after N polls of every address (default: until Ctrl-C or SIGTERM)",
                                &OptionTexts::count, Whole("--count", 1, HighestPollCount, "")));
        // No check is given, so the grammar accepts whatever file name is typed, "-" included.
        options.push_back(Value("--csv", "FILE",
                                "also write the rows to FILE as CSV (- : standard output); an existing\nFILE "
                                "with the same header is continued",
                                &OptionTexts::csv));
        break;
    case Command::Get:
    case Command::Set:
        // Get and set share this switch because both name a ROW. The row itself cannot be checked
        // on its own: whether 3 is allowed depends on --all-rows, which may come later on the
        // line.
        options.push_back(Switch("--all-rows",
                                 "allow the carbon-dioxide rows " +
                                     Range(FirstHiddenParameterRow, LastHiddenParameterRow) + " (" +
                                     GroupInfo(ParameterGroup::CarbonDioxide).name +
                                     ") as well; the\nothers: " + ShownGroupsText(),
                                 &OptionTexts::allRows));
        if (command == Command::Set)
            options.push_back(Switch("--round",
                                     "send a number with a fraction rounded to a whole one (halves to even)",
                                     &OptionTexts::round));
        break;
    case Command::SetAddress:
        options.push_back(Switch("--force", "write the new address even when a device already answers at NEW",
                                 &OptionTexts::force));
        break;
    case Command::Scan:
        options.push_back(Value("--bauds", "LIST", "the rates to try, such as 9600,19200 (default: all four)",
                                &OptionTexts::bauds, RateListRefusal));
        // The long name is the same as in the line options above, so the program keeps a single
        // hidden copy of --baud for scan and the other commands. Its names and its kind, an option
        // with a value, must therefore agree in both places.
        options.push_back(Value("-b,--baud", "RATE", "one rate to try: the same as --bauds RATE",
                                &OptionTexts::baud, RateRefusal));
        options.push_back(Value("--addresses", "RANGE",
                                "the addresses to sweep, such as 1-20 or 1,5,100-110 (default " +
                                    std::to_string(FirstSensorAddress) + "-" +
                                    std::to_string(LastSensorAddress) + ")",
                                &OptionTexts::addresses, ScanAddressesRefusal));
        options.push_back(
            Switch("--stop-at-first", "stop at the first sensor found", &OptionTexts::stopAtFirst));
        break;
    // The remaining commands have nothing beyond the shared options.
    default:
        break;
    }
    return options;
}

// The check of a command's argument, by its name.
std::function<std::string(const std::string&)> ArgumentRefusal(const std::string& argument) {
    if (argument == "NEW")
        return NewAddressRefusal;
    if (argument == "N")
        return PortNumberRefusal;
    return {}; // ROW and VALUE are checked with the options they go with, DEVICE when it is linked
}

// The last return serves DEVICE, and also a name that is not listed here.
std::string ArgumentHelp(const std::string& argument) {
    if (argument == "ROW")
        return "the parameter row";
    if (argument == "VALUE")
        return "the number to write";
    if (argument == "NEW")
        return "the new address";
    if (argument == "N")
        return "the port number: COMn";
    return "the serial device";
}

// A command's part of the grammar: its subcommand, and its options and arguments on it.
struct CommandGrammar {
    const CommandEntry* entry = nullptr;
    CLI::App* app = nullptr;
    // Runs parallel to own: MakeGrammar adds one entry to each in every round of its loop, and
    // WithCommand pairs them by index.
    std::vector<OptionEntry> options;
    std::vector<CLI::Option*> own;       // options[i] on the subcommand
    std::vector<CLI::Option*> arguments; // in order
};

// The whole grammar. Every command's options are also the program's own, hidden, so that they may come
// before the command word ("t7k5-cli --port COM4 read"); given so, each is checked as the command that
// follows checks it, and refused when that command does not take it.
struct Grammar {
    // Wraps the value checks handed to CLI11. After a failed parse ParseArguments asks it for the
    // first refusal, to show that message rather than CLI11's own wording.
    ValueChecks checks;
    std::unique_ptr<CLI::App> app;
    CLI::Option* version = nullptr;
    CLI::App* help = nullptr; // "help [COMMAND]"
    CLI::Option* helpTopic = nullptr;
    std::vector<CommandGrammar> commands;
    std::map<std::string, CLI::Option*> before; // by long name: the program's copy of a command's option

    // The command whose word was parsed, or nullptr. At most one can be, since MakeGrammar limits
    // the program to one subcommand. "help" is not in commands, so a line with "help" gives
    // nullptr here as well.
    const CommandGrammar* chosen() const {
        for (const CommandGrammar& c : commands)
            if (c.app->parsed())
                return &c;
        return nullptr;
    }
};

std::unique_ptr<Grammar> MakeGrammar() {
    // The grammar lives on the heap because the checks made below keep a plain pointer to it.
    // Returning the unique_ptr moves the ownership and leaves the address as it was; a Grammar
    // returned by value could leave those pointers dangling.
    auto g = std::make_unique<Grammar>();
    g->app = std::make_unique<CLI::App>(
        "Talks to a T7K5 combined environment sensor over a serial line (Modbus RTU), from a terminal\n"
        "or a script, with no display.",
        "t7k5-cli");
    CLI::App& app = *g->app;
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->label("Subcommands", "Commands");
    formatter->label("Positionals", "Arguments");
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "this text");
    // Qualified on purpose: a plain Switch would find the function above, which makes an
    // OptionEntry, and not the one that takes a CLI11 option.
    g->version = t7k5::Switch(app.add_flag("--version"))->description("the version");
    // Words that fit nothing are kept in remaining() instead of ending the parse with CLI11's
    // error, so that WithCommand and WithoutCommand can word the refusal.
    app.allow_extras();
    // Zero commands must be allowed here: "--version" has none, and a line that lacks one gets its
    // message from WithoutCommand.
    app.require_subcommand(0, 1);
    Grammar* grammar = g.get();
    for (const CommandEntry& entry : Commands()) {
        CommandGrammar c;
        c.entry = &entry;
        c.app = app.add_subcommand(entry.name, entry.summary + "\n" + entry.description);
        c.app->formatter(app.get_formatter());
        c.app->group("Commands");
        c.app->set_help_flag("-h,--help", "this text");
        c.app->allow_extras();
        // An option the subcommand does not know is passed up to the program. In "read --interval
        // 100" the value thus lands on the program's copy of --interval, where WithCommand finds
        // it and can say that read does not take it.
        c.app->fallthrough();
        for (const char* argument : entry.arguments) {
            // A name without a dash makes a positional argument in CLI11. It is not marked as
            // required, so a missing one does not stop the parse; WithCommand looks at the count
            // instead.
            CLI::Option* option =
                c.app->add_option(argument)->description(ArgumentHelp(argument))->type_name("");
            if (auto refusal = ArgumentRefusal(argument))
                option->check(g->checks(std::move(refusal)));
            c.arguments.push_back(option);
        }
        c.options = OptionsOf(entry.command);
        for (const OptionEntry& o : c.options) {
            CLI::Option* own = o.text ? OneValue(c.app->add_option(o.names))->option_text(o.valueName)
                                      : t7k5::Switch(c.app->add_flag(o.names));
            own->description(o.help);
            if (o.refusal)
                own->check(g->checks(o.refusal));
            c.own.push_back(own);
            // Several commands have options of the same name, and CLI11 throws when a name is
            // added twice to one app. The first command in the table adds the copy and later ones
            // share it, so options with the same long name need the same short name and the same
            // kind.
            if (g->before.count(o.longName()))
                continue;
            // The program's copy checks its value as the command given after it does.
            CLI::Option* before =
                (o.text ? OneValue(app.add_option(o.names)) : t7k5::Switch(app.add_flag(o.names)))->group("");
            if (o.text)
                before->check(g->checks([grammar, name = o.longName()](const std::string& value) {
                    // Looked up when the value is checked, not when the grammar is built.
                    // "--address 1,2,5 poll" is held against poll's list check, while "--address
                    // 1,2,5 read" meets the check for a single address. With no command, or one
                    // without this option, the value passes here and the line is refused later by
                    // WithoutCommand or WithCommand.
                    const CommandGrammar* command = grammar->chosen();
                    if (!command)
                        return std::string();
                    for (const OptionEntry& e : command->options)
                        if (e.longName() == name && e.refusal)
                            return e.refusal(value);
                    return std::string();
                }));
            g->before[o.longName()] = before;
        }
        // The vector may move its elements as it grows, so nothing made in this loop keeps a
        // pointer to c; the check above goes through grammar instead.
        g->commands.push_back(std::move(c));
    }
    // Kept out of g->commands, so it has no CommandEntry and chosen() does not see it. The empty
    // group hides it from the list of commands.
    g->help = app.add_subcommand("help", "the help of the program or of one command")->group("");
    g->helpTopic = g->help->add_option("COMMAND");
    g->help->allow_extras();
    app.footer(
        "'t7k5-cli COMMAND --help' tells the options of each. Without --port and --baud the port and the\n"
        "rate come from comm.set, as the window reads them: beside the program, or in ~/.config/t7k5 when\n"
        "the program's folder cannot be written ('t7k5-cli ports' names the folder). On Linux COMn is the\n"
        "link comn in the port map folder: $T7K5_PORTS_DIR when set, else ports/ in that folder.\n\n"
        "Exit status: 0 done; 1 the sensor did not answer or answered wrongly (the reason on standard\n"
        "error); 2 a usage error (nothing was sent); 3 the port cannot be opened; 4 the output could not\n"
        "be written (standard output or the CSV file); 130 interrupted (scan).\n");
    return g;
}

// Looks at the second character and leaves the first to the caller: "-10" and "-.5" pass, "-p" and
// "--port" do not.
bool IsNumber(const std::string& word) {
    return word.size() > 1 && (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// A lone "-" is too short to count as an option, and "-10" is a value. "--" does count, which is
// why WithCommand removes it before it asks.
bool LooksLikeOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && !IsNumber(word);
}

// Leaves kind as it is, because a ParsedArguments starts out as a UsageError.
ParsedArguments Refused(const QString& message, const QString& command = {}) {
    ParsedArguments parsed;
    parsed.text = message;
    parsed.command = command;
    return parsed;
}

ParsedArguments Refused(const std::string& message, const QString& command = {}) {
    return Refused(QString::fromStdString(message), command);
}

ParsedArguments Help(const QString& text) {
    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::Help;
    parsed.text = text;
    return parsed;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Whether help was asked for anywhere on the line.
bool HelpAsked(const Grammar& g) {
    // Counts the help flag on the program and on every command, because a refused value ends the
    // parse with a ValidationError before CLI11 reports the request for help.
    if (g.app->get_help_ptr()->count() > 0)
        return true;
    for (const CommandGrammar& c : g.commands)
        if (c.app->get_help_ptr()->count() > 0)
            return true;
    return false;
}

// With a command on the line, "read --help" or "--help read", the help is that command's;
// otherwise it is the overview.
ParsedArguments HelpFor(const Grammar& g) {
    const CommandGrammar* command = g.chosen();
    return Help(command ? CommandHelp(command->entry->command) : OverviewHelp());
}

// Serves "help" and "help COMMAND". Without a topic it gives the overview; a topic that is no
// command is a usage error and not a help text, and it is reported without a command name.
ParsedArguments HelpCommand(const Grammar& g) {
    const std::optional<std::string> topic = ValueOf(g.helpTopic);
    if (!topic)
        return Help(OverviewHelp());
    const CommandEntry* entry = FindCommand(*topic);
    if (!entry)
        return Refused(QStringLiteral("no command \"%1\"").arg(Q(*topic)));
    return Help(CommandHelp(entry->command));
}

// A line with no command word.
ParsedArguments WithoutCommand(const Grammar& g) {
    // The order decides which message wins: first an option of the wrong shape, then a word
    // nothing took, then --version. "--version foo" is therefore refused for "foo" and does not
    // print the version.
    if (const std::optional<std::string> slip = OptionShapeSlip(*g.app))
        return Refused(*slip);
    if (!g.app->remaining().empty()) {
        const std::string word = g.app->remaining().front();
        // The word is cut at '=' so that the message names the option alone: "--foo=1" gives
        // "unknown option --foo". Without '=' find returns npos and substr keeps the whole word.
        return LooksLikeOption(word)
                   ? Refused(QStringLiteral("unknown option %1").arg(Q(word.substr(0, word.find('=')))))
                   : Refused(QStringLiteral("no command \"%1\"").arg(Q(word)));
    }
    if (g.version->count() > 0) {
        ParsedArguments parsed;
        parsed.kind = ParsedArguments::Kind::Version;
        return parsed;
    }
    // Reached by an empty line, and also by options without a command such as "--port COM4".
    return Refused(QStringLiteral("no command given"));
}

// Collects the values of a parsed line and refuses what does not belong to the command. The checks
// run from the particular to the general, and the first that fails gives the message: the
// command's own options, options of other commands, unknown options, surplus words, --version,
// missing arguments, and last TakeOptions.
ParsedArguments WithCommand(const Grammar& g, const CommandGrammar& c) {
    const QString name = QLatin1String(c.entry->name);
    OptionTexts texts;
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        const OptionEntry& o = c.options[i];
        // at() finds its entry because MakeGrammar has put the long name of every command's option
        // into before.
        const CLI::Option* before = g.before.at(o.longName());
        if (const std::optional<std::string> slip = OptionSlip({before, c.own[i]}))
            return Refused(*slip, name);
        // An option may stand before or after the command word. A value given after it is taken
        // first, else the program's copy supplies it; a switch is on when either place has it.
        if (o.text)
            texts.*o.text = c.own[i]->count() > 0 ? ValueOf(c.own[i]) : ValueOf(before);
        else
            texts.*o.on = c.own[i]->count() + before->count() > 0;
    }
    if (const std::optional<std::string> slip = OptionSlip({g.version}))
        return Refused(*slip, name);
    // An option of another command, given before this one's word or after it.
    for (const auto& [longName, before] : g.before) {
        // An entry with a count of 0 was not on the line. The others must belong to this command:
        // in "read --count 5" the name --count is not among read's options, so the message is
        // "read does not take --count".
        if (before->count() == 0)
            continue;
        const bool own = std::any_of(c.options.begin(), c.options.end(),
                                     [&](const OptionEntry& o) { return o.longName() == longName; });
        if (!own)
            return Refused(QStringLiteral("%1 does not take %2").arg(name, Q(longName)), name);
    }
    // Words nothing took: an unknown option, or an argument too many.
    std::vector<std::string> left = c.app->remaining();
    // Both lists are needed, since a word nothing took may have been kept by the subcommand or by
    // the program, depending on where it stood.
    for (const std::string& word : g.app->remaining())
        left.push_back(word);
    // "--" only marks the end of the options. Left in, it would be reported as an unknown option,
    // because LooksLikeOption accepts it.
    left.erase(std::remove(left.begin(), left.end(), "--"), left.end());
    // Unknown options go first, so that "get 7 --foo" names the option instead of complaining
    // about an argument too many.
    for (const std::string& word : left)
        if (LooksLikeOption(word))
            return Refused(QStringLiteral("unknown option %1").arg(Q(word.substr(0, word.find('=')))), name);
    // Each name brings its own leading space, " ROW VALUE" for set, which is why the messages
    // below have none before %2.
    QString wanted;
    for (const char* a : c.entry->arguments)
        wanted += QLatin1Char(' ') + QLatin1String(a);
    if (!left.empty()) {
        QStringList extra;
        for (const std::string& word : left)
            extra << Q(word);
        // "get 7 8" leaves "8" over and gives: get takes ROW, not "8". The three texts go into one
        // arg() call, which replaces the markers in a single pass, so a "%1" typed by the user
        // stays as it is.
        return Refused(QStringLiteral("%1 takes%2, not \"%3\"")
                           .arg(name, wanted.isEmpty() ? QStringLiteral(" no arguments") : wanted,
                                extra.join(QLatin1Char(' '))),
                       name);
    }
    // Tested before the missing arguments, so that "get --version" is told about --version and not
    // about ROW.
    if (g.version->count() > 0)
        return Refused(QStringLiteral("--version goes alone: t7k5-cli --version"), name);
    // Arguments are filled from the left, so the first with a count of 0 shows that the line is
    // too short. The message lists them all: "set 7" gives "set needs ROW VALUE".
    for (const CLI::Option* argument : c.arguments) {
        if (argument->count() == 0)
            return Refused(QStringLiteral("%1 needs%2").arg(name, wanted), name);
        texts.arguments.push_back(argument->results().front());
    }

    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::Run;
    parsed.invocation.command = c.entry->command;
    // The last checks, on values that depend on each other, such as ROW with --all-rows.
    // TakeOptions works on parsed.invocation directly; when it returns a message, parsed is
    // dropped and a fresh refusal goes back.
    const QString error = TakeOptions(texts, parsed.invocation);
    if (!error.isEmpty())
        return Refused(error, name);
    return parsed;
}

} // namespace

// A refusal, a request for help and a normal parse all end in a returned ParsedArguments. The
// order of the handlers matters: CallForHelp and ValidationError both derive from ParseError, so
// the general handler has to stay last or it would take their cases too.
ParsedArguments ParseArguments(const QStringList& arguments) {
    const std::unique_ptr<Grammar> g = MakeGrammar();
    // CLI11 takes the words last first.
    std::vector<std::string> reversed;
    for (auto word = arguments.crbegin(); word != arguments.crend(); ++word)
        reversed.push_back(word->toStdString());
    try {
        g->app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return HelpFor(*g);
    } catch (const CLI::ValidationError& error) {
        // Help comes first, even after a value that is refused.
        if (HelpAsked(*g))
            return HelpFor(*g);
        const CommandGrammar* command = g->chosen();
        // CLI11 puts the option's name before the text in what(), so the recorded message is
        // preferred and what() is the fallback. The command is named when its word was parsed
        // before the failure, else left empty.
        return Refused(g->checks.firstRefusal().value_or(error.what()),
                       command ? QLatin1String(command->entry->name) : QString());
    } catch (const CLI::ParseError& error) {
        const CommandGrammar* command = g->chosen();
        return Refused(std::string(error.what()), command ? QLatin1String(command->entry->name) : QString());
    }
    // Must come before chosen(), which knows nothing of "help": the line would otherwise fall
    // through to WithoutCommand and be refused with "no command given".
    if (g->help->parsed())
        return HelpCommand(*g);
    if (const CommandGrammar* command = g->chosen())
        return WithCommand(*g, *command);
    return WithoutCommand(*g);
}

// Uses a grammar that has parsed nothing. CLI11's help() hands over to a subcommand that was
// parsed, so after "help" the used grammar would print the help of that subcommand and not the
// overview.
QString OverviewHelp() {
    return Q(MakeGrammar()->app->help());
}

// Goes through EntryOf, so the name given to get_subcommand is one that MakeGrammar has added;
// CLI11 throws for a name it does not know.
QString CommandHelp(Command command) {
    const std::unique_ptr<Grammar> g = MakeGrammar();
    return Q(g->app->get_subcommand(EntryOf(command).name)->help());
}

} // namespace t7k5::cli
