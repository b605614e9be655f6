// t7k5-cli: the sensor from a terminal and from scripts. Qt Core and Serial Port only: it starts with
// no display.
#include "CommandLine.h"
#include "Context.h"
#include "ExitCodes.h"
#include "PortNames.h"
#include "ProcessSignals.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <cstdio>

using namespace t7k5::cli;

namespace {

// The switch has a case for each command it can run and no default; a value outside them ends as a
// usage error.
int Run(const Invocation& invocation, const Context& context) {
    switch (invocation.command) {
    case Command::Read:
        return RunRead(invocation, context);
    case Command::Poll:
        return RunPoll(invocation, context);
    case Command::Params:
        return RunParams(invocation, context);
    case Command::Get:
        return RunGet(invocation, context);
    case Command::Set:
        return RunSet(invocation, context);
    case Command::Address:
        return RunAddress(invocation, context);
    case Command::SetAddress:
        return RunSetAddress(invocation, context);
    case Command::Scan:
        return RunScan(invocation, context);
    case Command::Ports:
        return RunPorts(invocation, context);
    case Command::Link:
        return RunLink(invocation, context);
    case Command::Unlink:
        return RunUnlink(invocation, context);
    }
    return ExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the arguments and the program's folder are asked for below.
    QCoreApplication app(argc, argv);
    // The first argument is the program's own name, which the parser is not given.
    const ParsedArguments parsed = ParseArguments(QCoreApplication::arguments().mid(1));
    switch (parsed.kind) {
    case ParsedArguments::Kind::Help:
        // Help that was asked for goes to standard output with a status of success, so it can be
        // piped; a usage error goes to standard error with ExitUsage.
        std::fputs(parsed.text.toUtf8().constData(), stdout);
        return ExitDone;
    case ParsedArguments::Kind::Version:
        std::fputs("t7k5-cli " T7K5_VERSION "\n", stdout);
        return ExitDone;
    case ParsedArguments::Kind::UsageError: {
        // Points to the nearest help: a slip after "scan" suggests "t7k5-cli scan --help", and one
        // with no command known suggests the general help.
        const QString more = parsed.command.isEmpty()
                                 ? QStringLiteral("t7k5-cli --help")
                                 : QStringLiteral("t7k5-cli %1 --help").arg(parsed.command);
        std::fprintf(stderr, "t7k5-cli: %s\nTry '%s'.\n", parsed.text.toUtf8().constData(),
                     more.toUtf8().constData());
        return ExitUsage;
    }
    case ParsedArguments::Kind::Run:
        break;
    }
    // Reached only when there is a command to run, so help, version and usage errors never look
    // for the settings.
    const t7k5::SettingsPlace place = t7k5::FindSettingsPlace(QCoreApplication::applicationDirPath());
    t7k5::ProcessSignals stop;
    Context context;
    context.settingsPath = place.startPath;
    context.settingsFolder = place.folder;
    context.portMapDir = t7k5::PortNames::defaultPortMapDir(place.folder);
    // The context holds only a pointer, so the object must live until Run returns; as a local of
    // main it does.
    context.stop = &stop;
    return Run(parsed.invocation, context);
}
