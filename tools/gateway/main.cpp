// t7k5-gateway: owns one serial line, polls its sensors and serves them to the network.
#include "Gateway.h"
#include "GatewayConfig.h"
#include "Log.h"
#include "PortNames.h"
#include "ReloadSignal.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

using namespace t7k5::gateway;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2; // a usage error or a configuration that does not hold

const char* const HelpText =
    "Usage: t7k5-gateway --config FILE [--check-config]\n"
    "Owns one serial line of T7K5 sensors: polls each sensor, publishes its readings over MQTT and\n"
    "serves the line to the network, as the configuration file (TOML) says. Runs until SIGTERM or\n"
    "SIGINT; SIGHUP reads the file again.\n"
    "\n"
    "  --config FILE   the configuration (the package's is /etc/t7k5/gateway.toml)\n"
    "  --check-config  checks the file and prints the setup it gives, opening nothing\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 done; 1 a part could not start; 2 a usage error or a fault in the file (each\n"
    "fault on standard error with the file, the line and the key).\n";

void PrintErrors(const std::vector<ConfigError>& errors) {
    for (const ConfigError& e : errors)
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString configPath;
    bool check = false;
    for (int k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        if (a == QLatin1String("--help")) {
            std::fputs(HelpText, stdout);
            return ExitDone;
        }
        if (a == QLatin1String("--version")) {
            std::printf("t7k5-gateway %s\n", T7K5_VERSION);
            return ExitDone;
        }
        if (a == QLatin1String("--check-config")) {
            check = true;
        } else if (a == QLatin1String("--config") && k + 1 < args.size()) {
            configPath = args[++k];
        } else if (a.startsWith(QLatin1String("--config="))) {
            configPath = a.mid(9);
        } else {
            std::fprintf(stderr, "t7k5-gateway: unknown argument %s; see --help\n", a.toUtf8().constData());
            return ExitUsage;
        }
    }
    if (configPath.isEmpty()) {
        std::fprintf(stderr, "t7k5-gateway: give --config FILE; see --help\n");
        return ExitUsage;
    }
    const ConfigResult read = ReadGatewayConfig(configPath);
    if (!read.config) {
        PrintErrors(read.errors);
        return ExitUsage;
    }
    if (check) {
        std::fputs(EffectiveSetupText(*read.config).toUtf8().constData(), stdout);
        return ExitDone;
    }

    t7k5::StopSignals stop;
    ReloadSignal reload; // after StopSignals: SIGHUP reloads instead of stopping
    Gateway gateway(*read.config, t7k5::PortNames::defaultPortMapDir(QCoreApplication::applicationDirPath()));
    QString error;
    if (!gateway.start(error)) {
        LogEvent(error);
        return ExitFailed;
    }
    QObject::connect(&reload, &ReloadSignal::reloadRequested, &gateway, [&gateway, configPath] {
        const ConfigResult again = ReadGatewayConfig(configPath);
        if (!again.config) {
            for (const ConfigError& e : again.errors)
                LogEvent(QStringLiteral("reload refused, the running configuration stays: %1").arg(e.text()));
            return;
        }
        gateway.reload(*again.config);
    });
    QObject::connect(&stop, &t7k5::StopSignals::stopRequested, &gateway,
                     [&gateway] { gateway.stop([] { QCoreApplication::exit(ExitDone); }); });
    return app.exec();
}
