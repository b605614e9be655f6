// read: the five live values once.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "Rows.h"

namespace t7k5::cli {

// Prints one row whether or not the sensor answered, with the outcome in its status word; only the
// exit status and the message on failure differ.
int RunRead(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    // The list must hold at least one address here, and a further one is not read.
    const int address = invocation.line.addresses.front();
    const SensorResult r = line->wait([address](SensorClient& client, SensorClient::Done done) {
        return client.readMeasurement(static_cast<uint8_t>(address), std::move(done));
    });

    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(MeasurementRow(r.time, address, r.statusWord(), r.measurement, r.responseMs));
    if (r.ok())
        return Finish(context, writer, ExitDone);
    // With no refusal, a Port status means the line itself was lost, so the reason comes from the
    // connection. A refused request falls through to the sensor's failure text.
    if (r.status == ExchangeStatus::Port && r.refusal == SensorResult::Refusal::None) {
        Complain(context, QStringLiteral("%1 went away: %2").arg(line->name(), line->lastError()));
        return Finish(context, writer, ExitPort);
    }
    Complain(context, FailureText(r, address, line->timeoutMs()));
    return Finish(context, writer, ExitSensor);
}

} // namespace t7k5::cli
