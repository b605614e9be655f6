#include "Context.h"

#include "ExitCodes.h"
#include "Line.h"
#include "TraceText.h"
#include "Verdicts.h"

namespace t7k5::cli {

void Complain(const Context& context, const QString& message) {
    std::fputs(QStringLiteral("t7k5-cli: %1\n").arg(message).toUtf8().constData(), context.err);
    std::fflush(context.err);
}

std::unique_ptr<Line> OpenLine(const Invocation& invocation, const Context& context, int& exitCode) {
    QString message;
    const std::optional<PortChoice> choice = ChoosePort(invocation.line, context.settingsPath, message);
    if (!choice) {
        Complain(context, message);
        exitCode = ExitUsage;
        return nullptr;
    }
    auto line = std::make_unique<Line>(*choice, context.portMapDir, invocation.line, context.stop);
    exitCode = line->open(message);
    if (exitCode != ExitDone) {
        Complain(context, message);
        return nullptr;
    }
    return line;
}

QString StatusOf(const Exchange& exchange, const Line& line) {
    if (!exchange.sent || (!exchange.right() && !line.isOpen()))
        return QLatin1String(PortStatus);
    return StatusName(exchange.judgement);
}

std::optional<double> ResponseMsOf(const Exchange& exchange) {
    if (!exchange.sent || exchange.reply.isEmpty())
        return std::nullopt;
    return exchange.responseMs();
}

QDateTime TimeOf(const Exchange& exchange) {
    return exchange.sent ? WallTimeOf(exchange.sentNs) : QDateTime::currentDateTime();
}

} // namespace t7k5::cli
