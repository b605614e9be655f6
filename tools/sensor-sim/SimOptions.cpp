#include "SimOptions.h"

#include "HelpFormatter.h"
#include "Limits.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace t7k5::sim {

namespace {

constexpr int kLongestMs = 600'000;
constexpr int kLowestBaud = 50;
constexpr int kHighestBaud = 4'000'000;

template <typename Number> std::optional<Number> Whole(const std::string& text, Number low, Number high) {
    Number n{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<double> Chance(const std::string& text) {
    double p = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, p);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(p) || p < 0 || p > 1)
        return std::nullopt;
    return p;
}

// "N:MS", with N in nLow..nHigh and MS in 0..msHigh.
std::optional<std::pair<int, int>> CountAndMs(const std::string& text, int nLow, int nHigh, int msHigh) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const auto n = Whole<int>(text.substr(0, colon), nLow, nHigh);
    const auto ms = Whole<int>(text.substr(colon + 1), 0, msHigh);
    if (!n || !ms)
        return std::nullopt;
    return std::pair{*n, *ms};
}

// "1,7,42": addresses 1..247, each once.
std::optional<std::vector<int>> AddressList(const std::string& text) {
    std::vector<int> addresses;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const auto a = Whole<int>(text.substr(from, comma - from), kLowestAddress, kHighestAddress);
        if (!a || std::find(addresses.begin(), addresses.end(), *a) != addresses.end())
            return std::nullopt;
        addresses.push_back(*a);
        if (comma == std::string::npos)
            return addresses;
        from = comma + 1;
    }
}

// The options as typed; each is turned into its value, or its message, once CLI11 has sorted the line.
struct Texts {
    std::optional<std::string> ports, com, addresses, baud, seed, corrupt, drop, late, split, exception,
        foreign, vanish;
    bool noPacing = false;
    bool strictBaud = false;
    bool version = false;
};

const char* kDescription =
    "A simulated environment sensor, or several on one line: a Modbus RTU slave on a pseudo-terminal,\n"
    "linked into the port map as com<N>. Prints \"ready <device> <link>\" on stdout once it serves; runs\n"
    "until SIGINT or SIGTERM.\n"
    "With several addresses (--address 1,7,42) each sensor has its own registers and drift and answers\n"
    "at its own address. The address query (broadcast 250) is then answered by nobody: on RS-485 the\n"
    "sensors would all answer at once and their replies collide, so the master sees a time-out; find\n"
    "them with a scan. Two sensors that come to share an address (an address change onto a taken one)\n"
    "both take the requests to it and are heard no more.\n";

// The command line's grammar; the texts land in texts.
std::unique_ptr<CLI::App> Grammar(Texts& t) {
    auto app = std::make_unique<CLI::App>(kDescription, "t7k5-sim");
    app->formatter(std::make_shared<HelpFormatter>());
    app->set_help_flag("--help,-h", "this text");
    app->add_flag("--version", t.version, "the version");
    const auto text = [&](const char* name, std::optional<std::string>& into, const char* value,
                          const std::string& help, const char* group = "Options") {
        app->add_option_function<std::string>(
               name, [&into](const std::string& v) { into = v; }, help)
            ->option_text(value)
            ->group(group);
    };
    text("--ports", t.ports, "DIR",
         "port map folder\n(default: $T7K5_PORTS_DIR, else ports/ beside the program)");
    text("--com", t.com, "N",
         "link as com<N>, " + std::to_string(FirstPortNumber) + ".." + std::to_string(LastPortNumber) +
             " (default 4)");
    text("--address", t.addresses, "A[,A...]",
         "Modbus address, " + std::to_string(kLowestAddress) + ".." + std::to_string(kHighestAddress) +
             " (default " + std::to_string(DefaultSensorAddress) +
             ");\nseveral, such as 1,7,42: one sensor at each");
    text("--baud", t.baud, "B", "line rate that paces the replies (default 9600)");
    app->add_flag("--no-pacing", t.noPacing, "write replies at once")->disable_flag_override();
    app->add_flag(
           "--strict-baud", t.strictBaud,
           "answer only a peer whose line is set to --baud\n(a sensor at another rate hears only noise)")
        ->disable_flag_override();
    text("--seed", t.seed, "S", "seed of the faults and of the measurements' drift (default 1)");
    const char* faults = "Faults (P is a chance per reply, 0..1)";
    text("--corrupt-rate", t.corrupt, "P", "change one byte of a reply, so that its CRC fails", faults);
    text("--drop-rate", t.drop, "P", "serve the request but send no reply", faults);
    text("--late-ms", t.late, "MS", "start every reply MS milliseconds late", faults);
    text("--split", t.split, "N:GAPMS", "send every reply in N bursts, GAPMS milliseconds apart", faults);
    text("--exception-rate", t.exception, "P", "refuse the request with exception 04 (device failure)",
         faults);
    text("--foreign-rate", t.foreign, "P",
         "answer from another address (the next one up), with a correct CRC", faults);
    text("--vanish-after", t.vanish, "N:PAUSEMS",
         "after every N replies close the terminal and remove the link,\nwait PAUSEMS, then serve on a new "
         "terminal (a new \"ready\" line)",
         faults);
    return app;
}

// Turns the texts into options; the first bad value gives the message.
std::optional<std::string> Take(const Texts& t, SimOptions& o) {
    const auto bad = [](const char* option, const std::string& wants, const std::string& text) {
        return std::string(option) + " must be " + wants + ", not '" + text + "'";
    };
    if (t.ports) {
        if (t.ports->empty())
            return "--ports needs a folder";
        o.portsDir = *t.ports;
    }
    if (t.com) {
        const auto n = Whole<int>(*t.com, FirstPortNumber, LastPortNumber);
        if (!n)
            return bad("--com",
                       "a port number " + std::to_string(FirstPortNumber) + ".." +
                           std::to_string(LastPortNumber),
                       *t.com);
        o.com = *n;
    }
    if (t.addresses) {
        const auto list = AddressList(*t.addresses);
        if (!list)
            return bad("--address",
                       std::to_string(kLowestAddress) + ".." + std::to_string(kHighestAddress) +
                           ", or a list such as 1,7,42 (each once)",
                       *t.addresses);
        o.addresses = *list;
    }
    if (t.baud) {
        const auto n = Whole<int>(*t.baud, kLowestBaud, kHighestBaud);
        if (!n)
            return bad("--baud",
                       "a rate " + std::to_string(kLowestBaud) + ".." + std::to_string(kHighestBaud),
                       *t.baud);
        o.baud = *n;
    }
    o.pacing = !t.noPacing;
    o.strictBaud = t.strictBaud;
    if (t.seed) {
        const auto n = Whole<uint64_t>(*t.seed, 0, std::numeric_limits<uint64_t>::max());
        if (!n)
            return bad("--seed", "a whole number 0.." + std::to_string(std::numeric_limits<uint64_t>::max()),
                       *t.seed);
        o.seed = *n;
    }
    if (t.late) {
        const auto n = Whole<int>(*t.late, 0, kLongestMs);
        if (!n)
            return bad("--late-ms", "0.." + std::to_string(kLongestMs), *t.late);
        o.faults.lateMs = *n;
    }
    if (t.split) {
        const auto nm = CountAndMs(*t.split, 1, 256, kLongestMs);
        if (!nm)
            return bad("--split", "N:GAPMS with N 1..256", *t.split);
        o.faults.splitBursts = nm->first;
        o.faults.splitGapMs = nm->second;
    }
    if (t.vanish) {
        const auto nm = CountAndMs(*t.vanish, 1, std::numeric_limits<int>::max(), kLongestMs);
        if (!nm)
            return bad("--vanish-after", "N:PAUSEMS with N at least 1", *t.vanish);
        o.faults.vanishAfter = nm->first;
        o.faults.vanishPauseMs = nm->second;
    }
    const std::pair<const char*, const std::optional<std::string>*> chances[] = {
        {"--corrupt-rate", &t.corrupt},
        {"--drop-rate", &t.drop},
        {"--exception-rate", &t.exception},
        {"--foreign-rate", &t.foreign}};
    double* into[] = {&o.faults.corruptRate, &o.faults.dropRate, &o.faults.exceptionRate,
                      &o.faults.foreignRate};
    for (std::size_t i = 0; i < std::size(chances); ++i) {
        const std::optional<std::string>& text = *chances[i].second;
        if (!text)
            continue;
        const auto p = Chance(*text);
        if (!p)
            return bad(chances[i].first, "a chance 0..1", *text);
        *into[i] = *p;
    }
    return std::nullopt;
}

// CLI11's message for what is wrong with the line's shape, in this program's words where it has them.
std::string ShapeMessage(const CLI::Error& error) {
    std::string message = error.what();
    if (const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&error)) {
        (void)extras;
        const std::string prefix = "not expected: ";
        const auto at = message.find(prefix);
        const std::string word = at == std::string::npos ? message : message.substr(at + prefix.size());
        return (word.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + word;
    }
    // "no-pacing was given a disallowed flag override"
    if (const auto at = message.find(" was given a disallowed flag override"); at != std::string::npos)
        return "--" + message.substr(0, at) + " takes no value";
    return message;
}

} // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
    CommandLine result;
    Texts texts;
    const std::unique_ptr<CLI::App> app = Grammar(texts);
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.action = CommandLine::Action::Help;
        return result;
    } catch (const CLI::Error& error) {
        result.action = CommandLine::Action::Invalid;
        result.error = ShapeMessage(error);
        return result;
    }
    if (texts.version) {
        result.action = CommandLine::Action::Version;
        return result;
    }
    if (const std::optional<std::string> message = Take(texts, result.options)) {
        result.action = CommandLine::Action::Invalid;
        result.error = *message;
    }
    return result;
}

std::string UsageText() {
    Texts texts;
    return Grammar(texts)->help();
}

} // namespace t7k5::sim
