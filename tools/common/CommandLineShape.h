#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace t7k5 {

// How the programs without a window let CLI11 sort their command lines and then tell the user's slips in
// their own words. An option that takes a value is allowed none and may be given more than once, and a
// switch may be given a value, so that CLI11 takes the whole line; what was given is then judged from
// the options themselves: "--port needs a value", "--port is given twice", "--trace takes no value".

// The checks of one command line's values, each a CLI11 validator that holds its option's range. The
// message a check gives is the whole sentence the user reads ("--com takes 1 to 16, not \"17\""), kept
// here as written: CLI11 puts the option's name in front of it in the error it throws.
class ValueChecks {
public:
    // A check: refusal(value) is the sentence for a value the option does not take, "" for one it takes.
    // A value left out passes, for OptionShapeSlip to tell ("--com needs a value").
    CLI::Validator operator()(std::function<std::string(const std::string&)> refusal) {
        return CLI::Validator(
            [this, refusal = std::move(refusal)](std::string& value) -> std::string {
                if (value.empty())
                    return {};
                std::string message = refusal(value);
                if (!message.empty() && !first_)
                    first_ = message;
                return message;
            },
            "");
    }

    // The sentence of the first value refused.
    const std::optional<std::string>& firstRefusal() const { return first_; }

private:
    std::optional<std::string> first_;
};

// An option that takes one value ("--port P" or "--port=P").
inline CLI::Option* OneValue(CLI::Option* option) {
    return option->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// A switch ("--trace").
inline CLI::Option* Switch(CLI::Option* option) {
    return option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The value given to a OneValue option, none when it was not given (or given without one).
inline std::optional<std::string> ValueOf(const CLI::Option* option) {
    if (option->count() == 0 || option->results().empty() || option->results().front().empty())
        return std::nullopt;
    return option->results().front();
}

// An option's name as the user types it ("--port"), also for an option the help does not show (whose
// get_name() CLI11 leaves empty).
inline std::string OptionName(const CLI::Option* option) {
    if (!option->get_lnames().empty())
        return "--" + option->get_lnames().front();
    if (!option->get_snames().empty())
        return "-" + option->get_snames().front();
    return option->get_name();
}

// The slip in how one option was given, counting every copy of it (an option a program takes both before
// and after its command word); none when it was given rightly or not at all.
inline std::optional<std::string> OptionSlip(std::initializer_list<const CLI::Option*> copies) {
    std::size_t count = 0;
    std::string name;
    bool isSwitch = false;
    for (const CLI::Option* option : copies) {
        if (!option || option->count() == 0)
            continue;
        name = OptionName(option);
        count += option->count();
        isSwitch = option->get_expected_max() == 0;
        for (const std::string& result : option->results()) {
            if (isSwitch && result != "true")
                return name + " takes no value";
            if (!isSwitch && result.empty())
                return name + " needs a value";
        }
    }
    // A switch given twice still says the same.
    if (count > 1 && !isSwitch)
        return name + " is given twice";
    return std::nullopt;
}

// The first slip in how app's own options were given, by the order of the options; none when each was
// given rightly.
inline std::optional<std::string> OptionShapeSlip(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional())
            continue;
        if (std::optional<std::string> slip = OptionSlip({option}))
            return slip;
    }
    return std::nullopt;
}

// What is wrong with a word no option or argument took.
inline std::string LeftOverSlip(const std::string& word) {
    const bool looksLikeOption = word.size() > 1 && word[0] == '-';
    return looksLikeOption ? "unknown option " + word.substr(0, word.find('='))
                           : "unexpected argument " + word;
}

} // namespace t7k5
