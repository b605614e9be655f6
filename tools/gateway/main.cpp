// t7k5-gateway: owns one serial line, polls its sensors and serves them to the network.
#include "DescriptorLimit.h"
#include "Gateway.h"
#include "GatewayCommandLine.h"
#include "GatewayConfig.h"
#include "Log.h"
#include "PortNames.h"
#include "ProcessSignals.h"
#include "ReadingExport.h"
#include "StatePath.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>

namespace {

using namespace t7k5::gateway;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2; // a usage error or a configuration that does not hold

// Errors go to stderr, one line each, so stdout carries only output that was asked for, such as
// the setup text of a configuration check.
void PrintErrors(const std::vector<ConfigError>& errors) {
    for (const ConfigError& e : errors)
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
}

// --export: the store the configuration names (or the default one) as CSV.
int Export(const GatewayCommandLine& command) {
    // Stays empty when no configuration is given, or when its store section names no path;
    // StoreFilePath then settles on the default file.
    QString storePath;
    if (!command.configPath.isEmpty()) {
        const ConfigResult read = ReadGatewayConfig(command.configPath);
        // The whole configuration must hold, not just its store section: a bad baud rate under
        // [line] also ends the export with code 2.
        if (!read.config) {
            PrintErrors(read.errors);
            return ExitUsage;
        }
        storePath = read.config->store.path;
    }
    // Without --since the bound stays at 0, the start of Unix time in milliseconds.
    qint64 sinceMs = 0;
    if (!command.since.isEmpty()) {
        const std::optional<qint64> since = ExportSinceMs(command.since);
        if (!since) {
            std::fprintf(stderr,
                         "t7k5-gateway: --since takes an ISO 8601 time or Unix milliseconds, not %s\n",
                         command.since.toUtf8().constData());
            return ExitUsage;
        }
        sinceMs = *since;
    }
    QString error;
    const QString file = StoreFilePath(storePath, QProcessEnvironment::systemEnvironment());
    const std::optional<qint64> written =
        ExportReadings(file, command.exportPath, sinceMs, command.sensor, error);
    // A failed export ends with 1, which lets a script tell it from a bad argument or
    // configuration, which ends with 2.
    if (!written) {
        std::fprintf(stderr, "t7k5-gateway: %s\n", error.toUtf8().constData());
        return ExitFailed;
    }
    if (command.exportPath != QLatin1String("-"))
        std::fprintf(stderr, "t7k5-gateway: %lld readings from %s written to %s\n",
                     static_cast<long long>(*written), file.toUtf8().constData(),
                     command.exportPath.toUtf8().constData());
    return ExitDone;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The application object must exist before arguments() is called; mid(1) drops the program's
    // own name.
    const GatewayCommandLine command = ParseGatewayCommandLine(app.arguments().mid(1));
    switch (command.action) {
    case GatewayCommandLine::Action::Help:
    case GatewayCommandLine::Action::Version:
        std::fputs(command.text.toUtf8().constData(), stdout);
        if (!command.text.endsWith(QLatin1Char('\n')))
            std::fputc('\n', stdout);
        return ExitDone;
    case GatewayCommandLine::Action::UsageError:
        std::fprintf(stderr, "t7k5-gateway: %s\nTry 't7k5-gateway --help'.\n",
                     command.text.toUtf8().constData());
        return ExitUsage;
    // Both go on to read the configuration below, so a check fails on the same configuration
    // errors, with the same code, as a real start.
    case GatewayCommandLine::Action::Run:
    case GatewayCommandLine::Action::CheckConfig:
        break;
    case GatewayCommandLine::Action::Export:
        return Export(command);
    }
    const QString configPath = command.configPath;
    const ConfigResult read = ReadGatewayConfig(configPath);
    if (!read.config) {
        PrintErrors(read.errors);
        return ExitUsage;
    }
    // A check ends here, before the signal setup, the descriptor limit and the gateway itself, so
    // it can run beside a working gateway.
    if (command.action == GatewayCommandLine::Action::CheckConfig) {
        std::fputs(EffectiveSetupText(*read.config).toUtf8().constData(), stdout);
        return ExitDone;
    }

    // A store file grown past the process's file size limit is a write that fails (and the store says
    // so), not the end of the gateway.
    std::signal(SIGXFSZ, SIG_IGN);
    // The connection limits, not a low default of the system, decide how many clients the gateway holds.
    LogEvent(QStringLiteral("started with %1").arg(RaiseDescriptorLimit()));
    t7k5::ProcessSignals processSignals(t7k5::ProcessSignals::HangUp::Reloads);
    Gateway gateway(*read.config, t7k5::PortNames::defaultPortMapDir(QCoreApplication::applicationDirPath()));
    QString error;
    // The configuration has already been accepted here, so a failed start ends with 1 rather than
    // 2, and the event loop is never entered.
    if (!gateway.start(error)) {
        LogEvent(error);
        return ExitFailed;
    }
    // Connected only after a successful start, so no reload reaches a gateway that is not running.
    // The gateway is also the context object: the connection goes with it, which keeps the
    // captured reference valid.
    QObject::connect(
        &processSignals, &t7k5::ProcessSignals::reloadRequested, &gateway, [&gateway, configPath] {
            const ConfigResult again = ReadGatewayConfig(configPath);
            // A reload is taken whole or not at all: with nine good changes and one bad key, none
            // of the ten reaches the gateway, and each error gets its own log line.
            if (!again.config) {
                for (const ConfigError& e : again.errors)
                    LogEvent(
                        QStringLiteral("reload refused, the running configuration stays: %1").arg(e.text()));
                return;
            }
            gateway.reload(*again.config);
        });
    // The event loop is ended only from the callback given to stop(), so work that stop() leaves
    // to the loop can still finish; exec() then returns 0.
    QObject::connect(&processSignals, &t7k5::ProcessSignals::stopRequested, &gateway,
                     [&gateway] { gateway.stop([] { QCoreApplication::exit(ExitDone); }); });
    return app.exec();
}
