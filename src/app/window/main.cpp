#include "CallersConsole.h"
#include "MainWindow.h"
#include "SerialPort.h"
#include "SettingsFile.h"
#include "TrafficLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

struct TextOptions {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption log;
};

// The one line for a start where no display can be had.
constexpr const char* NoDisplayText =
    "t7k5: needs a display to show its window, and there is none here; on a terminal, t7k5-cli does the same "
    "work (t7k5-cli --help)\n";

// The program's own options: --help, --version and --log.
TextOptions DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Sets up and watches a T7K5 combined environment sensor over a serial line (Modbus RTU).\n"
        "The port and baud rate are kept in comm.set beside the program, or, when the program's folder\n"
        "cannot be written, in the user's configuration folder (~/.config/t7k5, %APPDATA%\\t7k5).\n"
        "On Linux, COMn is the link comn in the port map folder: $T7K5_PORTS_DIR when set, else ports/\n"
        "in the folder comm.set is kept in.\n"
        "Without a display, t7k5-cli serves a terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Appends every frame sent and every batch of bytes received, with the verdict on each "
                       "reply, to <file>: the lines t7k5-cli --trace writes."),
        QStringLiteral("file"));
    parser.addOption(log);
    return {help, version, log};
}

// True when the window toolkit will find no display: on X11 and Wayland systems, no platform asked for
// (QT_QPA_PLATFORM, -platform) and neither DISPLAY nor WAYLAND_DISPLAY set, as over SSH or on a console.
bool NoDisplay(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 || std::strncmp(argv[i], "--platform=", 11) == 0)
            return false;
    }
    return true;
#else
    (void)argc;
    (void)argv;
    return false;
#endif
}

// True when the command line asks only for the help or the version text. Those are answered without a
// display, so they work on a terminal with no window system; any other command line (including Qt's own
// options, which only QApplication knows) goes through QApplication as before.
bool AsksForTextOnly(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const TextOptions options = DescribeOptions(parser);
    return parser.parse(arguments) &&
           (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all")) ||
            parser.isSet(options.version));
}

// Answers the command line: the exit code when the program ends here (help, version, a refused argument),
// nothing when the window is to run.
std::optional<int> AnswerCommandLine() {
    QCoreApplication::setApplicationName(QStringLiteral("t7k5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(T7K5_VERSION));
    QCommandLineParser parser;
    const TextOptions options = DescribeOptions(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        t7k5::UseCallersConsole();
        std::fprintf(stderr, "t7k5: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all"))) {
        t7k5::UseCallersConsole();
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(options.version)) {
        t7k5::UseCallersConsole();
        std::fputs("t7k5 " T7K5_VERSION "\n", stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        t7k5::UseCallersConsole();
        std::fprintf(stderr, "t7k5: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (parser.isSet(options.log) && parser.value(options.log).isEmpty()) {
        t7k5::UseCallersConsole();
        std::fputs("t7k5: --log needs a file name\n", stderr);
        return 2;
    }
    return std::nullopt;
}

// The file that --log names, or nothing; the command line has been answered before.
QString LogPath() {
    QCommandLineParser parser;
    const TextOptions options = DescribeOptions(parser);
    parser.parse(QCoreApplication::arguments());
    return parser.isSet(options.log) ? parser.value(options.log) : QString();
}

// While the toolkit starts: a display it cannot reach (a DISPLAY that leads nowhere) ends the program
// with the toolkit's fatal message about its platform plugin; say the one line instead, without the
// platform's warnings that lead up to it.
void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platform = context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0;
    if (type == QtFatalMsg && (platform || message.contains(QLatin1String("platform plugin")))) {
        std::fputs(NoDisplayText, stderr);
        std::_Exit(1);
    }
    if (!platform || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
}

// With no display the toolkit only reads the command line: its warnings about where it runs are not
// for the user, who gets the one line.
void OnNoDisplayMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg)
        OnStartMessage(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
    if (AsksForTextOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        return AnswerCommandLine().value_or(0);
    }

    // The classic style draws the groups as the window was designed: the caption on the frame line.
    // A style asked for on the command line (which QApplication takes out of argv) or in the environment
    // is kept.
    bool styleAsked = qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE");
    for (int i = 1; i < argc; ++i)
        styleAsked =
            styleAsked || std::strncmp(argv[i], "-style", 6) == 0 || std::strncmp(argv[i], "--style", 7) == 0;
    // With no display the toolkit starts on its offscreen platform, only so that it reads the command
    // line as it always does: unknown options are refused first, as with a display; then the one line.
    const bool noDisplay = NoDisplay(argc, argv);
    if (noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QtMessageHandler previousHandler =
        qInstallMessageHandler(noDisplay ? OnNoDisplayMessage : OnStartMessage);
    QApplication app(argc, argv);
    if (!noDisplay)
        qInstallMessageHandler(previousHandler);
    if (!styleAsked)
        QApplication::setStyle(QStringLiteral("Windows"));
    if (const std::optional<int> code = AnswerCommandLine())
        return *code;
    if (noDisplay) {
        std::fputs(NoDisplayText, stderr);
        return 1;
    }

    // The traffic log: appended to, each line written at once, so that a user can send it as it is.
    QFile logFile(LogPath());
    if (!logFile.fileName().isEmpty() &&
        !logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        t7k5::UseCallersConsole();
        std::fprintf(stderr, "t7k5: cannot open the log %s: %s\n", qPrintable(logFile.fileName()),
                     qPrintable(logFile.errorString()));
        return 2;
    }

    const t7k5::WindowConfig config =
        t7k5::WindowConfigFor(t7k5::FindSettingsPlace(QCoreApplication::applicationDirPath()));

    t7k5::MainWindow window(config);
    // It only listens to the serial component's traffic: nothing the window shows or does changes.
    std::unique_ptr<t7k5::TrafficLog> log;
    if (logFile.isOpen()) {
        log = std::make_unique<t7k5::TrafficLog>(window.serialPort().line(), logFile);
        QObject::connect(&window, &t7k5::MainWindow::requestSent, log.get(), &t7k5::TrafficLog::requestSent);
        log->note(QStringLiteral("t7k5 " T7K5_VERSION " started"));
    }
    window.centreOnScreen();
    window.load();
    window.show();
    return QApplication::exec();
}
