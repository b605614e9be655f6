#include "SimOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace t7k5::sim {

namespace {

template <typename Number> std::optional<Number> Whole(const std::string& text, Number low, Number high) {
    Number n{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end || n < low || n > high)
        return std::nullopt;
    return n;
}

std::optional<double> Rate(const std::string& text) {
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

constexpr int kLongestMs = 600'000;

} // namespace

CommandLine ParseCommandLine(std::span<const std::string> arguments) {
    CommandLine result;
    SimOptions& o = result.options;
    auto invalid = [&](std::string message) {
        result.action = CommandLine::Action::Invalid;
        result.error = std::move(message);
        return result;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto flag = [&]() { return !inlineValue.has_value(); };
        // The option's value: after '=' or the next argument.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };

        if (name == "--help" || name == "-h") {
            if (!flag())
                return invalid(name + " takes no value");
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (name == "--version") {
            if (!flag())
                return invalid(name + " takes no value");
            result.action = CommandLine::Action::Version;
            return result;
        }
        if (name == "--no-pacing") {
            if (!flag())
                return invalid(name + " takes no value");
            o.pacing = false;
            continue;
        }
        if (name == "--strict-baud") {
            if (!flag())
                return invalid(name + " takes no value");
            o.strictBaud = true;
            continue;
        }

        const bool known = name == "--ports" || name == "--com" || name == "--address" || name == "--baud" ||
                           name == "--seed" || name == "--corrupt-rate" || name == "--drop-rate" ||
                           name == "--late-ms" || name == "--split" || name == "--exception-rate" ||
                           name == "--foreign-rate" || name == "--vanish-after";
        if (!known)
            return invalid(name.rfind("-", 0) == 0 ? "unknown option " + name
                                                   : "unexpected argument " + name);
        const auto text = value();
        if (!text)
            return invalid(name + " needs a value");

        if (name == "--ports") {
            if (text->empty())
                return invalid("--ports needs a folder");
            o.portsDir = *text;
        } else if (name == "--com") {
            const auto n = Whole<int>(*text, 1, 16);
            if (!n)
                return invalid("--com must be a port number 1..16, not '" + *text + "'");
            o.com = *n;
        } else if (name == "--address") {
            const auto n = Whole<int>(*text, kLowestAddress, kHighestAddress);
            if (!n)
                return invalid("--address must be 1..247, not '" + *text + "'");
            o.address = *n;
        } else if (name == "--baud") {
            const auto n = Whole<int>(*text, 50, 4'000'000);
            if (!n)
                return invalid("--baud must be a rate 50..4000000, not '" + *text + "'");
            o.baud = *n;
        } else if (name == "--seed") {
            const auto n = Whole<uint64_t>(*text, 0, std::numeric_limits<uint64_t>::max());
            if (!n)
                return invalid("--seed must be a whole number 0.." +
                               std::to_string(std::numeric_limits<uint64_t>::max()) + ", not '" + *text +
                               "'");
            o.seed = *n;
        } else if (name == "--late-ms") {
            const auto n = Whole<int>(*text, 0, kLongestMs);
            if (!n)
                return invalid("--late-ms must be 0.." + std::to_string(kLongestMs) + ", not '" + *text +
                               "'");
            o.faults.lateMs = *n;
        } else if (name == "--split") {
            const auto nm = CountAndMs(*text, 1, 256, kLongestMs);
            if (!nm)
                return invalid("--split must be N:GAPMS with N 1..256, not '" + *text + "'");
            o.faults.splitBursts = nm->first;
            o.faults.splitGapMs = nm->second;
        } else if (name == "--vanish-after") {
            const auto nm = CountAndMs(*text, 1, std::numeric_limits<int>::max(), kLongestMs);
            if (!nm)
                return invalid("--vanish-after must be N:PAUSEMS with N at least 1, not '" + *text + "'");
            o.faults.vanishAfter = nm->first;
            o.faults.vanishPauseMs = nm->second;
        } else {
            const auto p = Rate(*text);
            if (!p)
                return invalid(name + " must be a chance 0..1, not '" + *text + "'");
            if (name == "--corrupt-rate")
                o.faults.corruptRate = *p;
            else if (name == "--drop-rate")
                o.faults.dropRate = *p;
            else if (name == "--exception-rate")
                o.faults.exceptionRate = *p;
            else
                o.faults.foreignRate = *p;
        }
    }
    return result;
}

std::string UsageText() {
    return R"(Usage: t7k5-sim [options]
A simulated environment sensor: a Modbus RTU slave on a pseudo-terminal, linked into the port map as
com<N>. Prints "ready <device> <link>" on stdout once it serves; runs until SIGINT or SIGTERM.

  --ports DIR           port map folder (default: $T7K5_PORTS_DIR, else ports/ beside the program)
  --com N               link as com<N>, 1..16 (default 4)
  --address A           Modbus address, 1..247 (default 100)
  --baud B              line rate that paces the replies (default 9600)
  --no-pacing           write replies at once
  --strict-baud         answer only a peer whose line is set to --baud, as a sensor at another rate
                        hears only noise
  --seed S              seed of the faults and of the measurements' drift (default 1)
  --help                this text
  --version             the version

Faults (P is a chance per reply, 0..1):
  --corrupt-rate P      change one byte of a reply, so that its CRC fails
  --drop-rate P         serve the request but send no reply
  --late-ms MS          start every reply MS milliseconds late
  --split N:GAPMS       send every reply in N bursts, GAPMS milliseconds apart
  --exception-rate P    refuse the request with exception 04 (device failure)
  --foreign-rate P      answer from another address (the next one up), with a correct CRC
  --vanish-after N:PAUSEMS
                        after every N replies close the terminal and remove the link, wait PAUSEMS,
                        then serve on a new terminal (a new "ready" line)
)";
}

} // namespace t7k5::sim
