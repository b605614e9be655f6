/*
 * The steps that commands share around their own work: reporting an error, getting an open line,
 * and ending the output. OpenLine goes from the options to a port choice, a port and an open
 * connection, and gives up at the first step that fails, with the message already printed.
 */
#include "Context.h"

#include "Connection.h"
#include "ExitCodes.h"
#include "PortLine.h"
#include "RowWriter.h"

namespace t7k5::cli {

void Complain(const Context& context, const QString& message) {
    std::fputs(QStringLiteral("t7k5-cli: %1\n").arg(message).toUtf8().constData(), context.err);
    std::fflush(context.err);
}

std::unique_ptr<Connection> OpenLine(const Invocation& invocation, const Context& context, int& exitCode) {
    QString message;
    const std::optional<PortChoice> choice = ChoosePort(invocation.line, context.settingsPath, message);
    if (!choice) {
        Complain(context, message);
        exitCode = ExitUsage;
        return nullptr;
    }
    std::unique_ptr<ToolPort> port = MakeToolPort(*choice, context.portMapDir, message);
    if (!port) {
        Complain(context, message);
        exitCode = ExitUsage;
        return nullptr;
    }
    auto line = std::make_unique<Connection>(std::move(port), *choice, invocation.line, context.stop);
    // open() sets the exit status itself, so it is not overwritten here.
    if (!line->open(message, exitCode)) {
        Complain(context, message);
        return nullptr;
    }
    exitCode = ExitDone;
    return line;
}

int Finish(const Context& context, RowWriter& writer, int code) {
    // The rows are ended first, so that a failure in the last write is seen too.
    writer.finish();
    if (!writer.failed())
        return code;
    Complain(context, QStringLiteral("cannot write to standard output: %1").arg(writer.error()));
    return ExitOutput;
}

} // namespace t7k5::cli
