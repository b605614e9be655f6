#pragma once

#include <QString>
#include <QStringList>

namespace t7k5::gateway {

// What t7k5-gateway's command line asks for.
struct GatewayCommandLine {
    enum class Action { Run, CheckConfig, Help, Version, UsageError };
    Action action = Action::UsageError;
    QString configPath; // Run, CheckConfig
    QString text;       // Help, Version: the text to print; UsageError: the message, one line
};

// Reads the arguments after the program name (CLI11): --config FILE (or --config=FILE) and
// --check-config; --help and --version come before anything else.
GatewayCommandLine ParseGatewayCommandLine(const QStringList& arguments);

} // namespace t7k5::gateway
