#pragma once

#include <QString>
#include <QStringList>

namespace t7k5::gateway {

// What t7k5-gateway's command line asks for.
struct GatewayCommandLine {
    enum class Action { Run, CheckConfig, Export, Help, Version, UsageError };
    Action action = Action::UsageError;
    QString configPath; // Run, CheckConfig; Export: where the store is (empty: the default place)
    QString exportPath; // Export: the CSV file, "-" for standard output
    QString since;      // Export: the first time wanted, as given (empty: all)
    QString sensor;     // Export: one sensor's readings (empty: every sensor's)
    QString text;       // Help, Version: the text to print; UsageError: the message, one line
};

// Reads the arguments after the program name (CLI11): --config FILE (or --config=FILE) and
// --check-config, or --export CSV_FILE with --since T and --sensor NAME (and --config for the store's
// path); --help and --version come before anything else.
GatewayCommandLine ParseGatewayCommandLine(const QStringList& arguments);

} // namespace t7k5::gateway
