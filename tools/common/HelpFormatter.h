#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace t7k5 {

// The help texts of the programs without a window, as CLI11 writes them but with the usage line first
// ("Usage: t7k5-cli set ROW VALUE [options]"), so that a script or a person sees at once how to call it.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(26); }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub)
            return make_expanded(app);
        return make_usage(app, name) + make_description(app) + make_positionals(app) +
               shownGroups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = "Usage: " + FullName(app, name);
        if (!app->get_subcommands({}).empty())
            usage += " COMMAND";
        for (const CLI::Option* positional :
             app->get_options([](const CLI::Option* o) { return o->get_positional(); }))
            usage += " " + positional->get_name();
        return usage + " [options]\n";
    }

    // The option groups, each after a blank line; a group without a name (options a program takes but
    // does not show) is left out.
    std::string shownGroups(const CLI::App* app, CLI::AppFormatMode mode) const {
        std::string out;
        for (const std::string& group : app->get_groups()) {
            if (group.empty())
                continue;
            const std::vector<const CLI::Option*> options = app->get_options([&](const CLI::Option* o) {
                return o->get_group() == group && o->nonpositional() &&
                       (mode != CLI::AppFormatMode::Sub || app->get_help_ptr() != o);
            });
            if (options.empty())
                continue;
            if (!out.empty())
                out += "\n";
            out += make_group(group, false, options);
        }
        return out;
    }

    // A command in the overview: its name and the first line of its description.
    std::string make_subcommand(const CLI::App* sub) const override {
        const std::string& description = sub->get_description();
        std::string line = "  " + sub->get_name();
        line.resize(std::max<std::size_t>(line.size() + 1, get_column_width()), ' ');
        return line + description.substr(0, description.find('\n')) + "\n";
    }

private:
    static std::string FullName(const CLI::App* app, const std::string& name) {
        std::string full = name.empty() ? app->get_name() : name;
        for (const CLI::App* up = app->get_parent(); up; up = up->get_parent())
            full = up->get_name() + " " + full;
        return full;
    }
};

} // namespace t7k5
