/*
 * Turns the program's arguments into one GatewayCommandLine. MakeGrammar() describes the options
 * to CLI11, and ParseGatewayCommandLine() parses with it, checks the shape and the combination of
 * what was given, and fills in the action. Faults in the arguments are returned as text, not
 * thrown or printed: the result starts as a usage error, and only a path that ends well changes
 * its action.
 */
#include "GatewayCommandLine.h"

#include "CommandLineShape.h"
#include "HelpFormatter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace t7k5::gateway {

namespace {

const char* const Description =
    "Owns one serial line of T7K5 sensors: polls each sensor, publishes its readings over MQTT and\n"
    "serves the line to the network, as the configuration file (TOML) says. Runs until SIGTERM or\n"
    "SIGINT; SIGHUP reads the file again.";

const char* const Footer =
    "Exit status: 0 done; 1 a part could not start; 2 a usage error or a fault in the file (each\n"
    "fault on standard error with the file, the line and the key).\n";

// The option pointers belong to app, so they are good only as long as this Grammar lives.
struct Grammar {
    std::unique_ptr<CLI::App> app = std::make_unique<CLI::App>(Description, "t7k5-gateway");
    CLI::Option* config = nullptr;
    CLI::Option* check = nullptr;
    CLI::Option* exportTo = nullptr;
    CLI::Option* since = nullptr;
    CLI::Option* sensor = nullptr;
};

std::unique_ptr<Grammar> MakeGrammar() {
    auto g = std::make_unique<Grammar>();
    CLI::App& app = *g->app;
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(Footer);
    // Words that fit no option are collected instead of ending the parse, so that
    // ParseGatewayCommandLine() can word that fault itself.
    app.allow_extras();
    app.set_help_flag("--help,-h", "this text");
    g->config = OneValue(app.add_option("--config"))
                    ->description("the configuration (the package's is\n/etc/t7k5/gateway.toml)")
                    ->option_text("FILE");
    g->check = Switch(app.add_flag("--check-config"))
                   ->description("checks the file and prints the setup it gives,\nopening nothing");
    g->exportTo = OneValue(app.add_option("--export"))
                      ->description("writes the stored readings as the CSV t7k5-cli poll\n--csv writes ('-': "
                                    "standard output), and ends")
                      ->option_text("CSV_FILE");
    g->since = OneValue(app.add_option("--since"))
                   ->description("with --export: from this time on (ISO 8601 or\nUnix milliseconds)")
                   ->option_text("T");
    g->sensor = OneValue(app.add_option("--sensor"))
                    ->description("with --export: this sensor's readings only")
                    ->option_text("NAME");
    // T7K5_VERSION has to be a string literal, since it is joined to the text before it at compile
    // time.
    app.set_version_flag("--version", "t7k5-gateway " T7K5_VERSION, "the version");
    return g;
}

} // namespace

GatewayCommandLine ParseGatewayCommandLine(const QStringList& arguments) {
    GatewayCommandLine result;
    const std::unique_ptr<Grammar> g = MakeGrammar();
    // For "--config a.toml" this holds "a.toml", then "--config".
    std::vector<std::string> words;
    // CLI11 takes the words last first.
    for (auto word = arguments.crbegin(); word != arguments.crend(); ++word)
        words.push_back(word->toStdString());
    // Help and version also arrive as exceptions, and CLI11 derives both from ParseError, so their
    // handlers have to stand before the general one.
    try {
        g->app->parse(words);
    } catch (const CLI::CallForHelp&) {
        result.action = GatewayCommandLine::Action::Help;
        result.text = QString::fromStdString(g->app->help());
        return result;
    } catch (const CLI::CallForVersion& version) {
        result.action = GatewayCommandLine::Action::Version;
        result.text = QString::fromStdString(version.what());
        return result;
    } catch (const CLI::ParseError& error) {
        result.text = QString::fromStdString(error.what());
        return result;
    }
    if (const std::optional<std::string> slip = OptionShapeSlip(*g->app)) {
        result.text = QString::fromStdString(*slip);
        return result;
    }
    // One left-over word is enough for the message, so only the first is named.
    if (!g->app->remaining().empty()) {
        result.text = QString::fromStdString(LeftOverSlip(g->app->remaining().front()));
        return result;
    }
    const std::optional<std::string> config = ValueOf(g->config);
    const std::optional<std::string> exportTo = ValueOf(g->exportTo);
    // Handled before the tests below because an export may go without --config, while a run or a
    // check may not.
    if (exportTo) {
        if (g->check->count() > 0) {
            result.text = QStringLiteral("--export and --check-config do not go together");
            return result;
        }
        result.action = GatewayCommandLine::Action::Export;
        result.configPath = config ? QString::fromStdString(*config) : QString();
        result.exportPath = QString::fromStdString(*exportTo);
        // A missing option becomes an empty string, so it cannot be told from one given empty. The
        // time is passed on without being checked here.
        result.since = QString::fromStdString(ValueOf(g->since).value_or(std::string()));
        result.sensor = QString::fromStdString(ValueOf(g->sensor).value_or(std::string()));
        return result;
    }
    // Only reached without --export, so either option here has nothing to act on.
    if (g->since->count() > 0 || g->sensor->count() > 0) {
        result.text = QStringLiteral("--since and --sensor go with --export");
        return result;
    }
    if (!config) {
        result.text = QStringLiteral("give --config FILE");
        return result;
    }
    result.configPath = QString::fromStdString(*config);
    result.action =
        g->check->count() > 0 ? GatewayCommandLine::Action::CheckConfig : GatewayCommandLine::Action::Run;
    return result;
}

} // namespace t7k5::gateway
