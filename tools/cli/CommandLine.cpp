#include "CommandLine.h"

#include "HelpFormatter.h"
#include "OptionChecks.h"
#include "RegisterMap.h"

#include <algorithm>
#include <memory>

namespace t7k5::cli {

namespace {

std::string Range(long long low, long long high) {
    return std::to_string(low) + " .. " + std::to_string(high);
}

std::string RatesText() {
    std::string text;
    for (std::size_t i = 0; i < SensorRates.size(); ++i)
        text += (i == 0 ? "" : i + 1 == SensorRates.size() ? " or " : ", ") + std::to_string(SensorRates[i]);
    return text;
}

// Which options a command takes beside its own: the line's (each command's share of them), the format, none.
enum class Options { Line, FormatOnly, None };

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
        if (group.firstRow < FirstShownParameterRow)
            continue;
        text += (text.empty() ? "" : ", ") + std::to_string(group.firstRow) + "-" +
                std::to_string(group.lastRow) + " " + group.name;
    }
    return text;
}

std::string RowsText() {
    return Range(FirstShownParameterRow, LastParameterRow) + " (" +
           Range(FirstHiddenParameterRow, LastParameterRow) + " with --all-rows)";
}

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
             " and the device each one opens (present or not), then the\n"
             "serial devices the system has that no COMn is linked to (name, description, maker, serial\n"
             "number, USB vendor:product)."},
        {Command::Link,
         "link",
         Options::None,
         {"N", "DEVICE"},
         "links COMn to a device in the port map",
         "Makes the port map link comN (N " + Range(FirstPortNumber, LastPortNumber) +
             ") point at DEVICE, a serial device such as /dev/ttyUSB0\n"
             "or /dev/serial/by-id/...; an older link is replaced, anything else under that name is left\n"
             "alone. Exits 1 when the link cannot be made, 2 when DEVICE is no serial device."},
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

const CommandEntry* FindCommand(const std::string& name) {
    const auto& all = Commands();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const CommandEntry& c) { return name == c.name; });
    return it == all.end() ? nullptr : &*it;
}

const CommandEntry& EntryOf(Command command) {
    const auto& all = Commands();
    return *std::find_if(all.begin(), all.end(), [&](const CommandEntry& c) { return c.command == command; });
}

void Text(CLI::App& app, const std::string& names, std::optional<std::string>& into, const char* value,
          const std::string& help) {
    app.add_option_function<std::string>(
           names, [&into](const std::string& v) { into = v; }, help)
        ->option_text(value);
}

void Flag(CLI::App& app, const std::string& names, bool& into, const std::string& help) {
    app.add_flag(names, into, help)->disable_flag_override();
}

void LineOptions(CLI::App& app, OptionTexts& t, Command command) {
    // A scan takes its rates with options of its own; the address query has no address.
    const bool scan = command == Command::Scan;
    const bool baud = !scan;
    const bool address = !scan && command != Command::Address;
    const bool poll = command == Command::Poll;
    Text(app, "-p,--port", t.port, "PORT",
         "COM" + std::to_string(FirstPortNumber) + " .. COM" + std::to_string(LastPortNumber) +
             " through the port map, or a device path such as\n/dev/ttyUSB0 (default: the port in comm.set "
             "beside "
             "the program);\ntcp://HOST[:PORT] speaks Modbus TCP (port 502 by default) to a gateway or\na "
             "Modbus "
             "TCP device; rtu+tcp://HOST:PORT sends RTU frames over TCP (an\nEthernet-to-RS-485 converter; "
             "--baud is its serial line's rate)");
    if (baud)
        Text(app, "-b,--baud", t.baud, "RATE",
             RatesText() + " (default: the rate in comm.set, else " + std::to_string(DefaultRate) + ")");
    if (address)
        Text(app, "-a,--address", t.address, poll ? "A[,A...]" : "A",
             std::string(poll ? "the sensors' Modbus addresses, " : "the sensor's Modbus address, ") +
                 Range(FirstSensorAddress, LastSensorAddress) + " (default " +
                 std::to_string(DefaultSensorAddress) + ")" +
                 (poll ? ";\nseveral such as 1,2,5 or 1-4" : ""));
    // A scan asks each address once with a short time-out, unless told otherwise.
    Text(app, "--timeout", t.timeout, "MS",
         "how long a reply may take, " + Range(MinTimeoutMs, MaxTimeoutMs) + " ms (default " +
             (scan ? std::string("a read's line time\nat the rate and 50 ms")
                   : std::to_string(DefaultTimeoutMs)) +
             ")");
    Text(app, "--retries", t.retries, "N",
         "tries again after a time-out or a refused reply (never after an\nexception), " +
             Range(MinRetries, MaxRetries) + " times (default " +
             (scan ? std::string("0") : std::to_string(DefaultRetries)) + ")");
    Text(app, "--gap", t.gap, "MS",
         "extra silence before every frame beyond the bus's 3.5 characters,\n" +
             Range(MinExtraGapMs, MaxExtraGapMs) +
             " ms (default 0), for devices and serial servers that need it");
    Flag(app, "--trace", t.trace,
         "every frame sent and every reply received on standard error:\ntime, direction, hex, verdict");
}

void FormatOption(CLI::App& app, OptionTexts& t) {
    Text(app, "--format", t.format, "FORMAT", "table (default), csv or json (one object a line)");
}

void OwnOptions(CLI::App& app, Command command, OptionTexts& t) {
    switch (command) {
    case Command::Poll:
        Text(app, "--interval", t.interval, "MS",
             "a poll every MS, " + Range(MinPollIntervalMs, MaxPollIntervalMs) + " ms");
        Text(app, "--count", t.count, "N",
             "stop after N polls of every address (default: until Ctrl-C or SIGTERM)");
        Text(app, "--csv", t.csv, "FILE",
             "also write the rows to FILE as CSV (- : standard output); an existing\nFILE with the same "
             "header is continued");
        break;
    case Command::Get:
    case Command::Set:
        Flag(app, "--all-rows", t.allRows,
             "allow the carbon-dioxide rows " + Range(FirstHiddenParameterRow, LastHiddenParameterRow) +
                 " (" + GroupInfo(ParameterGroup::CarbonDioxide).name +
                 ") as well; the\nothers: " + ShownGroupsText());
        if (command == Command::Set)
            Flag(app, "--round", t.round,
                 "send a number with a fraction rounded to a whole one (halves to even)");
        break;
    case Command::SetAddress:
        Flag(app, "--force", t.force, "write the new address even when a device already answers at NEW");
        break;
    case Command::Scan:
        Text(app, "--bauds", t.bauds, "LIST", "the rates to try, such as 9600,19200 (default: all four)");
        Text(app, "-b,--baud", t.baud, "RATE", "one rate to try: the same as --bauds RATE");
        Text(app, "--addresses", t.addresses, "RANGE",
             "the addresses to sweep, such as 1-20 or 1,5,100-110 (default " +
                 std::to_string(FirstSensorAddress) + "-" + std::to_string(LastSensorAddress) + ")");
        Flag(app, "--stop-at-first", t.stopAtFirst, "stop at the first sensor found");
        break;
    default:
        break;
    }
}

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

struct Grammar {
    std::unique_ptr<CLI::App> app;
    OptionTexts texts;
    bool version = false;
};

std::unique_ptr<Grammar> MakeGrammar() {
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
    app.add_flag("--version", g->version, "the version")->disable_flag_override();
    app.allow_extras();
    OptionTexts& t = g->texts;
    for (const CommandEntry& entry : Commands()) {
        CLI::App* sub = app.add_subcommand(entry.name, entry.summary + "\n" + entry.description);
        sub->formatter(app.get_formatter());
        sub->group("Commands");
        sub->set_help_flag("-h,--help", "this text");
        sub->allow_extras();
        sub->fallthrough();
        for (const char* argument : entry.arguments)
            sub->add_option_function<std::string>(
                   argument, [&t](const std::string& v) { t.arguments.push_back(v); }, ArgumentHelp(argument))
                ->type_name("");
        switch (entry.options) {
        case Options::Line:
            LineOptions(*sub, t, entry.command);
            FormatOption(*sub, t);
            break;
        case Options::FormatOnly:
            FormatOption(*sub, t);
            break;
        case Options::None:
            break;
        }
        OwnOptions(*sub, entry.command, t);
    }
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

// An option that takes a value, under this name, in any command.
bool TakesValue(const CLI::App& app, const std::string& word) {
    for (const CLI::App* sub : app.get_subcommands({})) {
        const CLI::Option* option = sub->get_option_no_throw(word);
        if (option && option->get_type_size_min() > 0)
            return true;
    }
    return false;
}

// An option of some command under this name: its long name.
std::optional<std::string> KnownOption(const CLI::App& app, const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    for (const CLI::App* sub : app.get_subcommands({}))
        if (const CLI::Option* option = sub->get_option_no_throw(name))
            return option->get_name();
    return std::nullopt;
}

bool IsNumber(const std::string& word) {
    return word.size() > 1 && (std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// Where the command word is: the first word that is no option and no option's value. -1: none.
int CommandAt(const CLI::App& app, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--")
            return -1;
        if (w.size() > 1 && w[0] == '-' && !IsNumber(w)) {
            if (w.find('=') == std::string::npos && TakesValue(app, w))
                ++i;
            continue;
        }
        return static_cast<int>(i);
    }
    return -1;
}

ParsedArguments Refused(const QString& message, const QString& command = {}) {
    ParsedArguments parsed;
    parsed.text = message;
    parsed.command = command;
    return parsed;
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

// CLI11's word for a malformed option, in this program's.
QString ShapeMessage(const CLI::Error& error) {
    const std::string message = error.what();
    const std::string option = message.substr(0, message.find(':'));
    if (message.find("disallowed flag override") != std::string::npos)
        return QStringLiteral("--%1 takes no value").arg(Q(message.substr(0, message.find(' '))));
    if (message.find("At Most 1 required") != std::string::npos)
        return QStringLiteral("%1 is given twice").arg(Q(option));
    if (message.find("missing") != std::string::npos)
        return QStringLiteral("%1 needs a value").arg(Q(option));
    return Q(message);
}

// The words CLI11 could not place in the command: an unknown option, one of another command, or an
// argument too many.
QString LeftOverMessage(const CLI::App& app, const CommandEntry& entry,
                        const std::vector<std::string>& left) {
    const QString name = QLatin1String(entry.name);
    for (const std::string& word : left) {
        if (word.size() < 2 || word[0] != '-' || IsNumber(word))
            continue;
        if (const auto known = KnownOption(app, word))
            return QStringLiteral("%1 does not take %2").arg(name, Q(*known));
        return QStringLiteral("unknown option %1").arg(Q(word.substr(0, word.find('='))));
    }
    QString wanted;
    for (const char* a : entry.arguments)
        wanted += QLatin1Char(' ') + QLatin1String(a);
    QStringList extra;
    for (const std::string& word : left)
        extra << Q(word);
    return QStringLiteral("%1 takes%2, not \"%3\"")
        .arg(name, wanted.isEmpty() ? QStringLiteral(" no arguments") : wanted, extra.join(QLatin1Char(' ')));
}

ParsedArguments HelpCommand(const std::vector<std::string>& words, std::size_t at) {
    if (at + 1 >= words.size())
        return Help(OverviewHelp());
    const CommandEntry* topic = FindCommand(words[at + 1]);
    if (!topic)
        return Refused(QStringLiteral("no command \"%1\"").arg(Q(words[at + 1])));
    return Help(CommandHelp(topic->command));
}

} // namespace

ParsedArguments ParseArguments(const QStringList& arguments) {
    std::vector<std::string> words;
    for (const QString& a : arguments)
        words.push_back(a.toStdString());
    const std::unique_ptr<Grammar> g = MakeGrammar();
    CLI::App& app = *g->app;

    // The command goes first, so that options typed before it are its own.
    const int at = CommandAt(app, words);
    const CommandEntry* entry = at < 0 ? nullptr : FindCommand(words[static_cast<std::size_t>(at)]);
    if (at >= 0 && words[static_cast<std::size_t>(at)] == "help")
        return HelpCommand(words, static_cast<std::size_t>(at));
    if (at >= 0 && !entry && std::find(words.begin(), words.end(), "--help") == words.end())
        return Refused(QStringLiteral("no command \"%1\"").arg(Q(words[static_cast<std::size_t>(at)])));
    if (at > 0)
        std::rotate(words.begin(), words.begin() + at, words.begin() + at + 1);

    std::vector<std::string> reversed(words.rbegin(), words.rend());
    const QString name = entry ? QLatin1String(entry->name) : QString();
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return Help(entry ? CommandHelp(entry->command) : OverviewHelp());
    } catch (const CLI::Error& error) {
        return Refused(ShapeMessage(error), name);
    }
    if (!entry) {
        if (g->version && app.remaining().empty()) {
            ParsedArguments parsed;
            parsed.kind = ParsedArguments::Kind::Version;
            return parsed;
        }
        if (!app.remaining().empty())
            return Refused(QStringLiteral("unknown option %1").arg(Q(app.remaining().front())));
        return Refused(QStringLiteral("no command given"));
    }
    // Words the command could not place end up with it or, passed up, with the program.
    std::vector<std::string> left = app.get_subcommand(entry->name)->remaining();
    for (const std::string& word : app.remaining())
        left.push_back(word);
    left.erase(std::remove(left.begin(), left.end(), "--"), left.end());
    if (!left.empty())
        return Refused(LeftOverMessage(app, *entry, left), name);
    if (g->version)
        return Refused(QStringLiteral("--version goes alone: t7k5-cli --version"), name);
    if (g->texts.arguments.size() < entry->arguments.size()) {
        QString wanted;
        for (const char* a : entry->arguments)
            wanted += QLatin1Char(' ') + QLatin1String(a);
        return Refused(QStringLiteral("%1 needs%2").arg(name, wanted), name);
    }

    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::Run;
    parsed.invocation.command = entry->command;
    const QString error = TakeOptions(g->texts, parsed.invocation);
    if (!error.isEmpty())
        return Refused(error, name);
    return parsed;
}

QString OverviewHelp() {
    return Q(MakeGrammar()->app->help());
}

QString CommandHelp(Command command) {
    const std::unique_ptr<Grammar> g = MakeGrammar();
    return Q(g->app->get_subcommand(EntryOf(command).name)->help());
}

} // namespace t7k5::cli
