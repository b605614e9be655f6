#include "MainWindow.h"
#include "PortNames.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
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
    QApplication::setApplicationName(QStringLiteral("t7k5"));
    QApplication::setApplicationVersion(QStringLiteral(T7K5_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets up and watches a T7K5 combined environment sensor over a serial line (Modbus RTU).\n"
        "The port and baud rate are kept in comm.set beside the program. On Linux, COMn is the link\n"
        "comn in the port map folder: $T7K5_PORTS_DIR when set, else ports/ beside the program."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "t7k5: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::fputs("t7k5 " T7K5_VERSION "\n", stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "t7k5: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }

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
