// read: the five live values once.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "Rows.h"
#include "SensorRequests.h"
#include "Session.h"
#include "Verdicts.h"

namespace t7k5::cli {

int RunRead(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int address = invocation.line.addresses.front();
    const Answer<Measurement> answer = ReadMeasurement(line->session(), static_cast<uint8_t>(address));
    const Exchange& exchange = answer.exchange;

    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(MeasurementRow(TimeOf(exchange), address, StatusWord(exchange), answer.value,
                              ResponseMsOf(exchange)));
    if (answer.ok())
        return Finish(context, writer, ExitDone);
    if (StatusOf(exchange) == ExchangeStatus::Port) {
        Complain(context, QStringLiteral("%1 went away: %2").arg(line->name(), line->lastError()));
        return Finish(context, writer, ExitPort);
    }
    Complain(context, FailureText(exchange, address, line->timeoutMs()));
    return Finish(context, writer, ExitSensor);
}

} // namespace t7k5::cli
