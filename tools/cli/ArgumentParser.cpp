/*
 * Turns the words of a command line into one of four results: a checked invocation to run, a help
 * text, a request for the version, or a refusal with one message. ParseArguments has Sort split
 * the words into options and arguments, finds the command, and checks the options and the number
 * of arguments against the command's table entry. Only then do TakeOptions and TakeArguments
 * convert the texts to values in the invocation. TakeArguments has to come last: it indexes the
 * arguments without a size check and reads allRows, which TakeOptions sets. Between these helpers
 * an empty message means success.
 */
#include "ArgumentParser.h"

#include "CommandTable.h"
#include "NumberText.h"
#include "OptionValues.h"

#include <algorithm>
#include <map>

namespace t7k5::cli {

namespace {

constexpr int MaxTimeoutMs = 60000;
constexpr int MinTimeoutMs = 10;
constexpr int MaxRetries = 10;
constexpr int MinIntervalMs = 50;
constexpr int MaxIntervalMs = 60000;
constexpr long long MaxCount = 1'000'000'000;
constexpr int PortMapSize = 16;

// The command stays empty when the refusal comes before a command was recognised.
ParsedArguments Refused(const QString& message, const QString& command = {}) {
    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::UsageError;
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

// Keeps a negative number from being taken for an option: -25 and -.5 become arguments. Only the
// second character is looked at, so -5x passes too and is judged later as a value.
bool LooksLikeValue(const QString& argument) {
    return argument.size() > 1 && (argument[1].isDigit() || argument[1] == QLatin1Char('.'));
}

// The words of the command line, sorted into options and arguments.
struct Words {
    // An option without a value is stored with an empty text, so presence in the map is what
    // counts.
    std::map<Option, QString> options;
    QStringList arguments;
    bool help = false;
    bool version = false;
    QString error; // the first thing that was wrong
};

// Goes on to the last word even after an error, so that a --help further along is still seen and
// can win over the error.
Words Sort(const QStringList& list) {
    Words words;
    const auto fail = [&words](const QString& message) {
        if (words.error.isEmpty())
            words.error = message;
    };
    // Set by a bare "--"; from then on every word is an argument, even one that starts with a
    // dash.
    bool optionsEnded = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& word = list[i];
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-") ||
            LooksLikeValue(word)) {
            words.arguments << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            words.help = true;
            continue;
        }
        if (word == QLatin1String("--version")) {
            words.version = true;
            continue;
        }
        if (!word.startsWith(QLatin1String("--"))) {
            fail(QStringLiteral("unknown option %1").arg(word));
            continue;
        }
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        // For --baud=9600 equals is 6, so mid(2, 4) gives "baud"; without a "=" the length -1
        // takes the rest of the word. Only the first "=" splits, so a value may contain others.
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        const OptionEntry* entry = FindOption(name);
        if (!entry) {
            fail(QStringLiteral("unknown option --%1").arg(name));
            continue;
        }
        QString value;
        // entry->value is the name of the value for the message, or null when the option takes
        // none.
        if (entry->value) {
            if (equals >= 0) {
                value = word.mid(equals + 1);
            } else if (i + 1 < list.size()) {
                // The next word is the value whatever it looks like, even when it starts with a
                // dash. Moving i on keeps the loop from sorting that word a second time.
                value = list[++i];
            } else {
                fail(QStringLiteral("--%1 needs a value (%2)").arg(name, QLatin1String(entry->value)));
                continue;
            }
        } else if (equals >= 0) {
            fail(QStringLiteral("--%1 takes no value").arg(name));
            continue;
        }
        // Checked after the value was consumed, so the value of a repeated option does not turn up
        // as an argument.
        if (words.options.count(entry->option)) {
            fail(QStringLiteral("--%1 is given twice").arg(name));
            continue;
        }
        words.options[entry->option] = value;
    }
    return words;
}

// Fills the invocation from the checked options; the first bad value gives the message.
QString TakeOptions(const Words& words, Invocation& inv) {
    const auto has = [&](Option o) { return words.options.count(o) > 0; };
    // at() throws for an option that is not there, so has() must be asked first.
    const auto value = [&](Option o) { return words.options.at(o); };
    LineOptions& line = inv.line;

    if (has(Option::Port)) {
        const QString port = value(Option::Port);
        line.port = port;
        line.portNumber = ComPortNumber(port);
#if defined(Q_OS_WIN)
        if (!line.portNumber)
            return QStringLiteral("--port takes COM1 to COM16, not \"%1\"").arg(port);
#else
        // A device path leaves portNumber unset, and line.port alone carries it. Whether the
        // device exists is not checked here.
        if (!line.portNumber && !port.startsWith(QLatin1Char('/')))
            return QStringLiteral(
                       "--port takes COM1 to COM16 or a device path such as /dev/ttyUSB0, not \"%1\"")
                .arg(port);
#endif
    }
    if (has(Option::Baud)) {
        line.baud = BaudValue(value(Option::Baud));
        if (!line.baud)
            return QStringLiteral("--baud takes 4800, 9600, 14400 or 19200, not \"%1\"")
                .arg(value(Option::Baud));
    }
    // Set before the option is looked at, so that without --address the list still holds one
    // address; RunSetAddress takes front() without asking.
    line.addresses = {DefaultAddress};
    if (has(Option::Address)) {
        const QString text = value(Option::Address);
        // Poll alone takes a list here; the other commands work on a single address.
        if (inv.command == Command::Poll) {
            const auto list = WholeList(text, 1, 247);
            if (!list)
                return QStringLiteral(
                           "--address takes addresses from 1 to 247, each once, such as 5 or 1,2,5 or "
                           "1-4, not \"%1\"")
                    .arg(text);
            line.addresses = *list;
        } else {
            const auto address = AddressValue(text);
            if (!address)
                return QStringLiteral("--address takes one address from 1 to 247, not \"%1\"").arg(text);
            line.addresses = {*address};
        }
    }
    if (has(Option::Timeout)) {
        line.timeoutMs = WholeIn(value(Option::Timeout), MinTimeoutMs, MaxTimeoutMs);
        // The typed text goes in by the last arg call: a later call would replace a marker such as
        // %1 inside it.
        if (!line.timeoutMs)
            return QStringLiteral("--timeout takes %1 to %2 ms, not \"%3\"")
                .arg(MinTimeoutMs)
                .arg(MaxTimeoutMs)
                .arg(value(Option::Timeout));
    }
    if (has(Option::Retries)) {
        line.retries = WholeIn(value(Option::Retries), 0, MaxRetries);
        // Asks whether a number was found, not whether it is nonzero, so --retries 0 passes.
        if (!line.retries)
            return QStringLiteral("--retries takes 0 to %1, not \"%2\"")
                .arg(MaxRetries)
                .arg(value(Option::Retries));
    }
    line.trace = has(Option::Trace);
    if (has(Option::Format)) {
        const QString format = value(Option::Format);
        if (format == QLatin1String("table"))
            inv.format = Format::Table;
        else if (format == QLatin1String("csv"))
            inv.format = Format::Csv;
        else if (format == QLatin1String("json"))
            inv.format = Format::Json;
        else
            return QStringLiteral("--format takes table, csv or json, not \"%1\"").arg(format);
    }
    // The interval has no default: poll is refused without one.
    if (inv.command == Command::Poll) {
        if (!has(Option::Interval))
            return QStringLiteral("poll needs --interval MS (%1 to %2)")
                .arg(MinIntervalMs)
                .arg(MaxIntervalMs);
        const auto interval = WholeIn(value(Option::Interval), MinIntervalMs, MaxIntervalMs);
        if (!interval)
            return QStringLiteral("--interval takes %1 to %2 ms, not \"%3\"")
                .arg(MinIntervalMs)
                .arg(MaxIntervalMs)
                .arg(value(Option::Interval));
        inv.intervalMs = *interval;
    }
    if (has(Option::Count)) {
        inv.count = WholeIn(value(Option::Count), 1LL, MaxCount);
        if (!inv.count)
            return QStringLiteral("--count takes 1 to %1, not \"%2\"")
                .arg(MaxCount)
                .arg(value(Option::Count));
    }
    if (has(Option::Csv)) {
        inv.csvPath = value(Option::Csv);
        // Reached by "--csv=", which Sort accepts with an empty value.
        if (inv.csvPath.isEmpty())
            return QStringLiteral("--csv needs a file name");
    }
    inv.allRows = has(Option::AllRows);
    inv.bauds = SensorBauds;
    if (has(Option::Bauds)) {
        // These bounds only serve to read the list; the comparison with SensorBauds decides.
        // 9600,9601 reads as a list but is refused for 9601.
        const auto list = WholeList(value(Option::Bauds), 1, 1'000'000);
        const bool sensorRates =
            list && std::all_of(list->begin(), list->end(), [](int b) {
                return std::find(SensorBauds.begin(), SensorBauds.end(), b) != SensorBauds.end();
            });
        if (!sensorRates)
            return QStringLiteral("--bauds takes rates from 4800, 9600, 14400 and 19200, each once, such as "
                                  "9600,19200, not \"%1\"")
                .arg(value(Option::Bauds));
        inv.bauds = *list;
    }
    // Starts from an empty list so that the default is exactly 1 to 247, each once; --addresses
    // then replaces it as a whole.
    inv.scanAddresses.clear();
    for (int a = 1; a <= 247; ++a)
        inv.scanAddresses.push_back(a);
    if (has(Option::Addresses)) {
        const auto list = WholeList(value(Option::Addresses), 1, 247);
        if (!list)
            return QStringLiteral("--addresses takes addresses from 1 to 247, each once, such as 1-20 or "
                                  "1,5,100-110, not \"%1\"")
                .arg(value(Option::Addresses));
        inv.scanAddresses = *list;
    }
    return {};
}

// Fills the invocation from the command's arguments.
QString TakeArguments(const QStringList& args, Invocation& inv) {
    // ParseArguments has already compared the number of arguments with the command table, which is
    // what makes args[0] and args[1] valid here.
    switch (inv.command) {
    case Command::Get:
    case Command::Set: {
        // Row 3 is refused without --all-rows and accepted with it.
        const int low = inv.allRows ? 0 : 7;
        const auto row = WholeIn(args[0], low, 24);
        if (!row)
            return inv.allRows ? QStringLiteral("ROW takes 0 to 24, not \"%1\"").arg(args[0])
                               : QStringLiteral("ROW takes 7 to 24 (0 to 6 with --all-rows), not \"%1\"")
                                     .arg(args[0]);
        inv.row = *row;
        if (inv.command == Command::Set) {
            inv.valueText = args[1];
            const std::optional<double> number = ParseNumber(args[1].toStdString());
            // Text that is no number and a number that fits no register both end as nullopt, so
            // one message covers them.
            const std::optional<uint16_t> registerValue =
                number ? ParameterRegisterValue(*number) : std::nullopt;
            if (!registerValue)
                return QStringLiteral("VALUE takes a number from -65535 to 65535, not \"%1\"").arg(args[1]);
            inv.registerValue = *registerValue;
        }
        return {};
    }
    case Command::SetAddress: {
        const auto address = AddressValue(args[0]);
        if (!address)
            return QStringLiteral("NEW takes an address from 1 to 247, not \"%1\"").arg(args[0]);
        // RunSetAddress narrows this to uint8_t, which the limit of 247 fits.
        inv.newAddress = *address;
        return {};
    }
    case Command::Link:
    case Command::Unlink: {
        const auto number = WholeIn(args[0], 1, PortMapSize);
        // The marker %1 stands twice in the message, and the first arg call fills both places.
        if (!number)
            return QStringLiteral("N takes 1 to %1 (for COM1 to COM%1), not \"%2\"")
                .arg(PortMapSize)
                .arg(args[0]);
        inv.linkNumber = *number;
        if (inv.command == Command::Link) {
            inv.linkDevice = args[1];
            // Only an empty text is refused; unlike --port, the device need not start with a
            // slash.
            if (inv.linkDevice.isEmpty())
                return QStringLiteral("DEVICE needs a device path such as /dev/ttyUSB0");
        }
        return {};
    }
    default:
        return {};
    }
}

} // namespace

ParsedArguments ParseArguments(const QStringList& arguments) {
    const Words words = Sort(arguments);
    // The command is the first argument, not the first word: in "--baud 9600 get 7" Sort has taken
    // 9600 as a value, so the command is get.
    const CommandEntry* entry = words.arguments.isEmpty() ? nullptr : FindCommand(words.arguments.first());
    const bool helpCommand = !words.arguments.isEmpty() && words.arguments.first() == QLatin1String("help");

    // Help and the version come first, whatever else is on the line.
    if (helpCommand) {
        if (words.arguments.size() < 2)
            return Help(OverviewHelp());
        // Words after the topic are ignored.
        const CommandEntry* topic = FindCommand(words.arguments[1]);
        if (!topic)
            return Refused(QStringLiteral("no command \"%1\"").arg(words.arguments[1]));
        return Help(CommandHelp(*topic));
    }
    // An unknown command together with --help gives the overview, since entry is null.
    if (words.help)
        return Help(entry ? CommandHelp(*entry) : OverviewHelp());
    // Bad or extra options do not stop the version, but a command beside it does, further down.
    if (words.version && words.arguments.isEmpty()) {
        ParsedArguments parsed;
        parsed.kind = ParsedArguments::Kind::Version;
        return parsed;
    }
    // A bad option is named rather than the lack of a command, as it was found first.
    if (words.arguments.isEmpty())
        return Refused(words.error.isEmpty() ? QStringLiteral("no command given") : words.error);
    if (!entry)
        return Refused(QStringLiteral("no command \"%1\"").arg(words.arguments.first()));
    const QString name = QLatin1String(entry->name);
    if (!words.error.isEmpty())
        return Refused(words.error, name);
    if (words.version)
        return Refused(QStringLiteral("--version goes alone: t7k5-cli --version"), name);
    // The map runs in the order of the Option enum, so of several unsuitable options the one named
    // need not be the first typed.
    for (const auto& [option, value] : words.options) {
        if (std::find(entry->options.begin(), entry->options.end(), option) == entry->options.end())
            return Refused(
                QStringLiteral("%1 does not take --%2").arg(name, QLatin1String(EntryOf(option).name)), name);
    }
    const QStringList args = words.arguments.mid(1);
    if (args.size() != static_cast<qsizetype>(entry->arguments.size())) {
        QString wanted;
        // Each name brings its own leading blank, which is why the messages have none before %2:
        // ROW and VALUE give " ROW VALUE".
        for (const char* a : entry->arguments)
            wanted += QLatin1Char(' ') + QLatin1String(a);
        // One arg call with all three texts replaces the markers in a single pass, so a %1 typed
        // by the user stays as it is.
        if (args.size() > static_cast<qsizetype>(entry->arguments.size()))
            return Refused(QStringLiteral("%1 takes%2, not \"%3\"")
                               .arg(name, wanted.isEmpty() ? QStringLiteral(" no arguments") : wanted,
                                    args.join(QLatin1Char(' '))),
                           name);
        return Refused(QStringLiteral("%1 needs%2").arg(name, wanted), name);
    }

    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::Run;
    // Must be set before the two calls below, since both choose their checks by the command.
    parsed.invocation.command = entry->command;
    QString error = TakeOptions(words, parsed.invocation);
    if (error.isEmpty())
        error = TakeArguments(args, parsed.invocation);
    // Refused builds a new result, so a half-filled invocation never reaches the caller.
    if (!error.isEmpty())
        return Refused(error, name);
    return parsed;
}

} // namespace t7k5::cli
