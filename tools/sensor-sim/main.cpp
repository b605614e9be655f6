// t7k5-sim: the simulated environment sensor, a Modbus RTU slave on a pseudo-terminal.
#include "SimOptions.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include "PtyServer.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace t7k5::sim;

namespace {

#ifdef Q_OS_UNIX
// The write end of the pipe through which the signal handler wakes the event loop; the only state that a
// signal handler may touch.
volatile std::sig_atomic_t signalPipeWriteEnd = -1;

extern "C" void OnStopSignal(int signo) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (signalPipeWriteEnd >= 0) {
        const ssize_t n = ::write(signalPipeWriteEnd, &b, 1);
        (void)n; // a full pipe already holds a wake-up
    }
    errno = saved;
}

bool InstallStopSignals(int (&pipeEnds)[2]) {
    if (::pipe(pipeEnds) != 0)
        return false;
    for (int fd : pipeEnds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    signalPipeWriteEnd = pipeEnds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signo, &action, nullptr);
    // A reader of our stdout that went away must not kill us before we remove the link.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

QString PortsDir(const SimOptions& options) {
    if (!options.portsDir.empty())
        return QString::fromStdString(options.portsDir);
    const QByteArray fromEnvironment = qgetenv("T7K5_PORTS_DIR");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ports"));
}
#endif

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
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    const SimOptions& options = command.options;

#ifdef Q_OS_UNIX
    int pipeEnds[2] = {-1, -1};
    if (!InstallStopSignals(pipeEnds)) {
        std::perror("t7k5-sim: cannot set up signal handling");
        return 1;
    }
    QSocketNotifier stopNotifier(pipeEnds[0], QSocketNotifier::Read);

    const QString link =
        QDir::cleanPath(QDir(PortsDir(options)).absoluteFilePath(QStringLiteral("com%1").arg(options.com)));
    PtyServer server(options, link);
    QObject::connect(&server, &PtyServer::serving, [&](const QString& device, const QString& linkPath) {
        std::printf("ready %s %s\n", qPrintable(device), qPrintable(linkPath));
        std::fflush(stdout);
        std::fprintf(stderr, "t7k5-sim: sensor at address %d on %s (linked as %s), %d baud%s\n",
                     static_cast<int>(options.address), qPrintable(device), qPrintable(linkPath),
                     options.baud, options.pacing ? "" : ", not paced");
    });
    QObject::connect(&server, &PtyServer::failed, [&](const QString& message) {
        std::fprintf(stderr, "t7k5-sim: %s\n", qPrintable(message));
        app.exit(1);
    });
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
        unsigned char b[16];
        while (::read(pipeEnds[0], b, sizeof b) > 0) {
        }
        app.exit(0);
    });

    QString error;
    if (!server.start(error)) {
        std::fprintf(stderr, "t7k5-sim: %s\n", qPrintable(error));
        return 1;
    }
    const int code = app.exec();
    server.stop();
    std::fprintf(stderr, "%s\n", SummaryText(server.counts()).c_str());
    return code;
#else
    (void)options;
    std::fputs("t7k5-sim: serves on a pseudo-terminal, which this system does not have\n", stderr);
    return 1;
#endif
}
