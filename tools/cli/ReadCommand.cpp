// read: the five live values once.
#include "Context.h"
#include "ExitCodes.h"
#include "Line.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Rows.h"
#include "SensorRequests.h"

namespace t7k5::cli {

int RunRead(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int address = invocation.line.addresses.front();
    int tries = 0;
    const Exchange exchange =
        line->ask(MeasurementQueryFrame(static_cast<uint8_t>(address), ReadHoldingRegisters,
                                        FirstMeasurementRegister, MeasurementCount),
                  &tries);
    const std::optional<Measurement> values = MeasurementOf(exchange);
    const QString status = StatusOf(exchange, *line);

    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(MeasurementRow(TimeOf(exchange), address, status, values, ResponseMsOf(exchange)));
    writer.finish();
    if (values)
        return ExitDone;
    if (status == QLatin1String("port")) {
        Complain(context, QStringLiteral("%1 went away: %2").arg(line->name(), line->lastError()));
        return ExitPort;
    }
    Complain(context,
             FailureText(exchange, address, invocation.line.timeoutMs.value_or(DefaultTimeoutMs), tries));
    return ExitSensor;
}

} // namespace t7k5::cli
