#include "MainWindow.h"
#include "PortNames.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

struct TextOptions {
    QCommandLineOption help;
    QCommandLineOption version;
};

// The program's own options: --help and --version.
TextOptions DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Sets up and watches a T7K5 combined environment sensor over a serial line (Modbus RTU).\n"
        "The port and baud rate are kept in comm.set beside the program. On Linux, COMn is the link\n"
        "comn in the port map folder: $T7K5_PORTS_DIR when set, else ports/ beside the program."));
    return {parser.addHelpOption(), parser.addVersionOption()};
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
        std::fprintf(stderr, "t7k5: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(options.help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(options.version)) {
        std::fputs("t7k5 " T7K5_VERSION "\n", stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "t7k5: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    return std::nullopt;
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
    QApplication app(argc, argv);
    if (!styleAsked)
        QApplication::setStyle(QStringLiteral("Windows"));
    if (const std::optional<int> code = AnswerCommandLine())
        return *code;

    const QString programDir = QCoreApplication::applicationDirPath();
    t7k5::WindowConfig config;
    config.settingsFilePath = QDir(programDir).filePath(QStringLiteral("comm.set"));
    config.portMapDir = t7k5::PortNames::defaultPortMapDir(programDir);

    t7k5::MainWindow window(config);
    window.centreOnScreen();
    window.load();
    window.show();
    return QApplication::exec();
}
