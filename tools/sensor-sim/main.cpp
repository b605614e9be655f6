// t7k5-sim: the simulated environment sensor, a Modbus RTU slave on a pseudo-terminal.
#include "SimOptions.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include "ProcessSignals.h"
#include "PtyServer.h"

#include <csignal>
#endif

using namespace t7k5::sim;

namespace {

#ifdef Q_OS_UNIX
// A variable that is set but empty counts as unset and falls through to the program's directory.
// That last step needs the QCoreApplication object to exist, so call this only after main has
// created it.
QString PortsDir(const SimOptions& options) {
    if (!options.portsDir.empty())
        return QString::fromStdString(options.portsDir);
    const QByteArray fromEnvironment = qgetenv("T7K5_PORTS_DIR");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ports"));
}
#endif

// The separator goes in front of every address but the first: {4, 17} gives "4, 17", and an empty
// list gives an empty string.
std::string AddressesText(const std::vector<int>& addresses) {
    std::string text;
    for (const int a : addresses)
        text += (text.empty() ? "" : ", ") + std::to_string(a);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const CommandLine command = ParseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::puts("t7k5-sim " T7K5_VERSION);
        return 0;
    case CommandLine::Action::Invalid:
        std::fprintf(stderr, "t7k5-sim: %s\nTry 't7k5-sim --help'.\n", command.error.c_str());
        // Exit status 2 is kept for a bad command line; failures to start or to serve give 1.
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    const SimOptions& options = command.options;

#ifdef Q_OS_UNIX
    t7k5::ProcessSignals stop;
    // perror reads errno, so put no call between the setup and this report that could overwrite
    // it.
    if (!stop.watching()) {
        std::perror("t7k5-sim: cannot set up signal handling");
        return 1;
    }
    // A reader of our stdout that went away must not kill us before we remove the link.
    std::signal(SIGPIPE, SIG_IGN);

    // A relative directory is resolved against the working directory, then "." and ".." are folded
    // away: "../ports" with com 4, started in /home/sim, gives /home/ports/com4.
    const QString link =
        QDir::cleanPath(QDir(PortsDir(options)).absoluteFilePath(QStringLiteral("com%1").arg(options.com)));
    PtyServer server(options, link);
    // The handlers are connected before start so that a signal emitted during it is not lost.
    QObject::connect(&server, &PtyServer::serving, [&](const QString& device, const QString& linkPath) {
        std::printf("ready %s %s\n", qPrintable(device), qPrintable(linkPath));
        // Stdout is block-buffered when it is a pipe, so without the flush a program waiting for
        // the ready line could wait until exit.
        std::fflush(stdout);
        std::fprintf(stderr, "t7k5-sim: %s %s on %s (linked as %s), %d baud%s\n",
                     options.addresses.size() > 1 ? "sensors at addresses" : "sensor at address",
                     AddressesText(options.addresses).c_str(), qPrintable(device), qPrintable(linkPath),
                     options.baud, options.pacing ? "" : ", not paced");
    });
    QObject::connect(&server, &PtyServer::failed, [&](const QString& message) {
        std::fprintf(stderr, "t7k5-sim: %s\n", qPrintable(message));
        app.exit(1);
    });
    QObject::connect(&stop, &t7k5::ProcessSignals::stopRequested, [&] { app.exit(0); });

    QString error;
    // app.exit has no effect before exec runs, so a failed start is taken from the return value.
    if (!server.start(error)) {
        std::fprintf(stderr, "t7k5-sim: %s\n", qPrintable(error));
        return 1;
    }
    const int code = app.exec();
    server.stop();
    // Printed after a requested stop and after a failure while serving alike; the exit code is
    // held in code meanwhile.
    std::fprintf(stderr, "%s\n", SummaryText(server.counts()).c_str());
    return code;
#else
    (void)options;
    // Only Run gets here, so help, version and argument errors work on such systems too.
    std::fputs("t7k5-sim: serves on a pseudo-terminal, which this system does not have\n", stderr);
    return 1;
#endif
}
