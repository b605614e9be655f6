/*
 * Turns the command line into simulator options, or into a request for help, the version or an
 * error message. A CLI11 grammar is built for each parse, and each option that needs it carries a
 * check made from the small text parsers at the top. Once the whole line is accepted, the same
 * parsers run again to convert the texts into values. The checks and the conversion must therefore
 * agree on their bounds.
 */
#include "SimOptions.h"

#include "CommandLineShape.h"
#include "HelpFormatter.h"
#include "Limits.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>

namespace t7k5::sim {

namespace {

// Ten minutes, the upper bound for the late start, the gap between bursts and the pause after
// vanishing.
constexpr int kLongestMs = 600'000;
constexpr int kLowestBaud = 50;
constexpr int kHighestBaud = 4'000'000;

// Accepts the text only if all of it is one number within low..high. std::from_chars skips no
// blanks and takes no plus sign, and it reports overflow through ec. Comparing ptr with end
// refuses trailing characters, so "9600x" fails although 9600 was read. For an unsigned type a
// minus sign is refused as well, so "-1" cannot wrap round to a huge seed.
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
    // std::from_chars also reads "nan" and "inf". NaN compares false with both bounds, so without
    // the isfinite test it would pass as a chance.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(p) || p < 0 || p > 1)
        return std::nullopt;
    return p;
}

// "N:MS", with N in nLow..nHigh and MS in 0..msHigh.
std::optional<std::pair<int, int>> CountAndMs(const std::string& text, int nLow, int nHigh, int msHigh) {
    // Splits at the first colon: "3:20" gives 3 and 20. In "3:20:5" the second part is "20:5",
    // which Whole refuses, and a missing number on either side is refused as empty text.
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
        // For the last item comma is npos, and the huge count that results makes substr take the
        // rest of the text. An empty item, as in "1,,7" or after a trailing comma, is refused by
        // Whole. In "1,7,1" the second 1 is found in the list and refuses the whole text.
        const auto a = Whole<int>(text.substr(from, comma - from), kLowestAddress, kHighestAddress);
        if (!a || std::find(addresses.begin(), addresses.end(), *a) != addresses.end())
            return std::nullopt;
        addresses.push_back(*a);
        if (comma == std::string::npos)
            return addresses;
        from = comma + 1;
    }
}

// Builds the refusal shown to the user, such as "--com must be a port number ..., not 'x'". It is
// never empty, which matters because an empty string from a check means that the value is
// accepted.
std::string Bad(const char* option, const std::string& wants, const std::string& text) {
    return std::string(option) + " must be " + wants + ", not '" + text + "'";
}

const char* kDescription =
    "A simulated environment sensor, or several on one line: a Modbus RTU slave on a pseudo-terminal,\n"
    "linked into the port map as com<N>. Prints \"ready <device> <link>\" on stdout once it serves; runs\n"
    "until SIGINT or SIGTERM.\n"
    "With several addresses (--address 1,7,42) each sensor has its own registers and drift and answers\n"
    "at its own address. The address query (broadcast 250) is then answered by nobody: on RS-485 the\n"
    "sensors would all answer at once and their replies collide, so the master sees a time-out; find\n"
    "them with a scan. Two sensors that come to share an address (an address change onto a taken one)\n"
    "both take the requests to it and are heard no more.\n";

// The command line's grammar: each option with the check of its value.
struct Grammar {
    // Declared before app and so destroyed after it, which keeps it alive as long as the options
    // whose checks were made from it. It also holds the first refusal, which is read once parsing
    // has failed.
    ValueChecks checks;
    std::unique_ptr<CLI::App> app = std::make_unique<CLI::App>(kDescription, "t7k5-sim");
    // Owned by app, so these pointers are valid only while the Grammar lives.
    CLI::Option *ports, *com, *addresses, *baud, *noPacing, *strictBaud, *seed, *corrupt, *drop, *late,
        *split, *exception, *foreign, *vanish, *version;
};

std::unique_ptr<Grammar> MakeGrammar() {
    auto g = std::make_unique<Grammar>();
    CLI::App& app = *g->app;
    app.formatter(std::make_shared<HelpFormatter>());
    // Words that no option takes do not make the parse throw; they gather in remaining(), where
    // ParseCommandLine finds them and words its own error.
    app.allow_extras();
    app.set_help_flag("--help,-h", "this text");
    g->version = Switch(app.add_flag("--version"))->description("the version");
    // Adds an option that takes one value. refusal returns an empty string for a good value and
    // the error message otherwise; a null refusal, as for --ports, leaves the value unchecked
    // here.
    const auto value = [&](const char* name, const char* valueName, const std::string& help,
                           std::function<std::string(const std::string&)> refusal,
                           const char* group = "Options") {
        CLI::Option* option =
            OneValue(app.add_option(name))->description(help)->option_text(valueName)->group(group);
        if (refusal)
            option->check(g->checks(std::move(refusal)));
        return option;
    };
    // These makers return checks that run only during the parse, after MakeGrammar has returned.
    // The inner lambdas therefore capture by value; references to the parameters would dangle by
    // then.
    const auto whole = [](const char* option, int low, int high, const std::string& wants) {
        return [=](const std::string& text) {
            return Whole<int>(text, low, high) ? std::string() : Bad(option, wants, text);
        };
    };
    const auto chance = [](const char* option) {
        return [=](const std::string& text) {
            return Chance(text) ? std::string() : Bad(option, "a chance 0..1", text);
        };
    };
    // N starts at 1 and the milliseconds at 0, so "1:0" is the smallest value accepted.
    const auto countAndMs = [](const char* option, int nHigh, const std::string& wants) {
        return [=](const std::string& text) {
            return CountAndMs(text, 1, nHigh, kLongestMs) ? std::string() : Bad(option, wants, text);
        };
    };
    const std::string ports = std::to_string(FirstPortNumber) + ".." + std::to_string(LastPortNumber);
    const std::string addresses = std::to_string(kLowestAddress) + ".." + std::to_string(kHighestAddress);
    g->ports = value("--ports", "DIR",
                     "port map folder\n(default: $T7K5_PORTS_DIR, else ports/ beside the program)", nullptr);
    g->com = value("--com", "N", "link as com<N>, " + ports + " (default 4)",
                   whole("--com", FirstPortNumber, LastPortNumber, "a port number " + ports));
    g->addresses =
        value("--address", "A[,A...]",
              "Modbus address, " + addresses + " (default " + std::to_string(DefaultSensorAddress) +
                  ");\nseveral, such as 1,7,42: one sensor at each",
              [addresses](const std::string& text) {
                  // The list is parsed here only to judge it; Take parses it again to get the
                  // numbers.
                  return AddressList(text)
                             ? std::string()
                             : Bad("--address", addresses + ", or a list such as 1,7,42 (each once)", text);
              });
    g->baud = value("--baud", "B", "line rate that paces the replies (default 9600)",
                    whole("--baud", kLowestBaud, kHighestBaud,
                          "a rate " + std::to_string(kLowestBaud) + ".." + std::to_string(kHighestBaud)));
    g->noPacing = Switch(app.add_flag("--no-pacing"))->description("write replies at once");
    g->strictBaud =
        Switch(app.add_flag("--strict-baud"))
            ->description("answer only a peer whose line is set to --baud\n(a sensor at another rate "
                          "hears only noise)");
    g->seed = value("--seed", "S", "seed of the faults and of the measurements' drift (default 1)",
                    [](const std::string& text) {
                        constexpr uint64_t highest = std::numeric_limits<uint64_t>::max();
                        return Whole<uint64_t>(text, 0, highest)
                                   ? std::string()
                                   : Bad("--seed", "a whole number 0.." + std::to_string(highest), text);
                    });
    const char* faults = "Faults (P is a chance per reply, 0..1)";
    g->corrupt = value("--corrupt-rate", "P", "change one byte of a reply, so that its CRC fails",
                       chance("--corrupt-rate"), faults);
    g->drop = value("--drop-rate", "P", "serve the request but send no reply", chance("--drop-rate"), faults);
    g->late = value("--late-ms", "MS", "start every reply MS milliseconds late",
                    whole("--late-ms", 0, kLongestMs, "0.." + std::to_string(kLongestMs)), faults);
    g->split = value("--split", "N:GAPMS", "send every reply in N bursts, GAPMS milliseconds apart",
                     countAndMs("--split", 256, "N:GAPMS with N 1..256"), faults);
    g->exception = value("--exception-rate", "P", "refuse the request with exception 04 (device failure)",
                         chance("--exception-rate"), faults);
    g->foreign =
        value("--foreign-rate", "P", "answer from another address (the next one up), with a correct CRC",
              chance("--foreign-rate"), faults);
    // N may go up to the largest int because vanishAfter is stored as one; a larger number is
    // refused as an overflow. Leaving the option out keeps the default 0, which means never
    // vanishing.
    g->vanish = value(
        "--vanish-after", "N:PAUSEMS",
        "after every N replies close the terminal and remove the link,\nwait PAUSEMS, then serve on a "
        "new terminal (a new \"ready\" line)",
        countAndMs("--vanish-after", std::numeric_limits<int>::max(), "N:PAUSEMS with N at least 1"), faults);
    return g;
}

// The checked values into the options.
void Take(const Grammar& g, SimOptions& o) {
    // An option that was not given leaves the default in SimOptions untouched. The parsed values
    // below are dereferenced without a test, since the option's check has already accepted the
    // same text with the same bounds. Widening a bound in MakeGrammar alone would let an empty
    // optional be dereferenced here.
    if (const auto ports = ValueOf(g.ports))
        o.portsDir = *ports;
    if (const auto com = ValueOf(g.com))
        o.com = *Whole<int>(*com, FirstPortNumber, LastPortNumber);
    if (const auto addresses = ValueOf(g.addresses))
        o.addresses = *AddressList(*addresses);
    if (const auto baud = ValueOf(g.baud))
        o.baud = *Whole<int>(*baud, kLowestBaud, kHighestBaud);
    // The flag is negative and the option positive, so pacing stays on unless --no-pacing appears.
    o.pacing = g.noPacing->count() == 0;
    o.strictBaud = g.strictBaud->count() > 0;
    if (const auto seed = ValueOf(g.seed))
        o.seed = *Whole<uint64_t>(*seed, 0, std::numeric_limits<uint64_t>::max());
    if (const auto late = ValueOf(g.late))
        o.faults.lateMs = *Whole<int>(*late, 0, kLongestMs);
    if (const auto split = ValueOf(g.split))
        std::tie(o.faults.splitBursts, o.faults.splitGapMs) = *CountAndMs(*split, 1, 256, kLongestMs);
    if (const auto vanish = ValueOf(g.vanish))
        std::tie(o.faults.vanishAfter, o.faults.vanishPauseMs) =
            *CountAndMs(*vanish, 1, std::numeric_limits<int>::max(), kLongestMs);
    // The four rates share one conversion; a new rate needs a row here besides its option in the
    // grammar.
    const std::pair<const CLI::Option*, double*> chances[] = {{g.corrupt, &o.faults.corruptRate},
                                                              {g.drop, &o.faults.dropRate},
                                                              {g.exception, &o.faults.exceptionRate},
                                                              {g.foreign, &o.faults.foreignRate}};
    for (const auto& [option, into] : chances)
        if (const auto p = ValueOf(option))
            *into = *Chance(*p);
}

} // namespace

// Settles the outcome in a fixed order: help, a refused value or other parse error, a misshapen
// option, a leftover word, the version, and only then the options. The options in the result are
// filled in only when the whole line was accepted, so with any other outcome they keep their
// defaults.
CommandLine ParseCommandLine(std::span<const std::string> arguments) {
    CommandLine result;
    const std::unique_ptr<Grammar> g = MakeGrammar();
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // Fills in the shared result and returns a copy, so that each error path can end in a single
    // return.
    const auto invalid = [&result](const std::string& message) {
        result.action = CommandLine::Action::Invalid;
        result.error = message;
        return result;
    };
    try {
        g->app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.action = CommandLine::Action::Help;
        return result;
    } catch (const CLI::ValidationError& error) {
        // Help comes first, even after a value that is refused.
        if (g->app->get_help_ptr()->count() > 0) {
            result.action = CommandLine::Action::Help;
            return result;
        }
        // Prefers the wording that the check itself gave over CLI11's own message, which serves as
        // the fallback.
        return invalid(g->checks.firstRefusal().value_or(error.what()));
    } catch (const CLI::ParseError& error) {
        // ValidationError and CallForHelp both derive from ParseError, so this general handler has
        // to stand after theirs.
        return invalid(error.what());
    }
    if (const std::optional<std::string> slip = OptionShapeSlip(*g->app))
        return invalid(*slip);
    if (!g->app->remaining().empty())
        return invalid(LeftOverSlip(g->app->remaining().front()));
    // Looked at after the error checks, so --version beside a leftover word still reports the
    // error.
    if (g->version->count() > 0) {
        result.action = CommandLine::Action::Version;
        return result;
    }
    Take(*g, result.options);
    return result;
}

// The temporary grammar lives until the end of the return expression, long enough for help() to
// build its string.
std::string UsageText() {
    return MakeGrammar()->app->help();
}

} // namespace t7k5::sim
