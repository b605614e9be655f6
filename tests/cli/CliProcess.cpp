/*
 * Runs the command-line tool as a child process for the tests and reads what it and mbpoll print.
 * Both ways of starting it build their environment in one helper, so the port map folder and the
 * missing display are the same for each. RunCli waits for the end and returns exit code and output
 * together; StartCli returns at once and leaves waiting, signalling and reading to the caller, who
 * owns the QProcess.
 */
#include "CliProcess.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace t7k5::test {

namespace {

// The port map folder the test gives (none: ports/ beside the program), and no display: the tool must
// not need one.
QProcessEnvironment CliEnvironment(const QString& portMap) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A T7K5_PORTS_DIR inherited from the shell that runs the tests would otherwise reach the tool
    // and hide ports/ beside the program.
    if (portMap.isEmpty())
        env.remove(QStringLiteral("T7K5_PORTS_DIR"));
    else
        env.insert(QStringLiteral("T7K5_PORTS_DIR"), portMap);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

} // namespace

// Lines of another form are skipped, and text after the value's digits is ignored. If a number
// comes twice, the later value stays.
std::map<int, int> MbpollRegisters(const QString& out) {
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    std::map<int, int> registers;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        registers[m.captured(1).toInt()] = m.captured(2).toInt();
    }
    return registers;
}

void StartCli(QProcess& process, const QStringList& arguments, const QString& portMap) {
    process.setProcessEnvironment(CliEnvironment(portMap));
    process.start(QStringLiteral(T7K5_CLI_PATH), arguments);
}

CliResult RunCli(const QStringList& arguments, const QString& portMap, int timeoutMs,
                 const QString& program) {
    QProcess process;
    process.setProcessEnvironment(CliEnvironment(portMap));
    process.start(program, arguments);
    // A program that does not start within 5 s gives this untouched: exit code -1 and both outputs
    // empty.
    CliResult result;
    if (!process.waitForStarted(5000))
        return result;
    // qWaitFor keeps handling events, where waitForFinished would block this thread and starve a
    // peer living in it.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        // The exit code stays -1 after a kill, but what the tool had printed so far is still read
        // below and helps to explain the hang.
        process.kill();
        process.waitForFinished(3000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace t7k5::test
