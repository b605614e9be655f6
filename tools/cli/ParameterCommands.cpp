// params, get and set: the calibration parameter rows.
#include "Context.h"
#include "ExitCodes.h"
#include "Line.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Rows.h"
#include "SensorRequests.h"

namespace t7k5::cli {

namespace {

int TimeoutOf(const Invocation& invocation) {
    return invocation.line.timeoutMs.value_or(DefaultTimeoutMs);
}

// Reads one row; nothing, with the reason given, when the sensor does not answer it rightly.
std::optional<ParameterReading> ReadRow(Line& line, const Invocation& invocation, const Context& context) {
    const int address = invocation.line.addresses.front();
    int tries = 0;
    const Exchange exchange = line.ask(
        SingleReadFrame(static_cast<uint8_t>(address), ReadHoldingRegisters, invocation.row), &tries);
    const auto rows = ParametersOf(exchange, invocation.row);
    if (rows && !rows->empty())
        return rows->front();
    Complain(context, FailureText(exchange, address, TimeoutOf(invocation), tries));
    return std::nullopt;
}

void PrintRows(const Invocation& invocation, const Context& context,
               const std::vector<ParameterReading>& rows) {
    RowWriter writer(invocation.format, ParameterColumns(), context.out);
    for (const ParameterReading& reading : rows)
        writer.row(ParameterRow(reading));
    writer.finish();
}

} // namespace

int RunParams(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int address = invocation.line.addresses.front();
    int tries = 0;
    const Exchange exchange =
        line->ask(BatchReadFrame(static_cast<uint8_t>(address), ReadHoldingRegisters), &tries);
    const auto rows = ParametersOf(exchange, 0);
    if (!rows) {
        Complain(context, FailureText(exchange, address, TimeoutOf(invocation), tries));
        return ExitSensor;
    }
    PrintRows(invocation, context, *rows);
    return ExitDone;
}

int RunGet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const std::optional<ParameterReading> reading = ReadRow(*line, invocation, context);
    if (!reading)
        return ExitSensor;
    PrintRows(invocation, context, {*reading});
    return ExitDone;
}

int RunSet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int address = invocation.line.addresses.front();
    int tries = 0;
    const Exchange written = line->ask(
        ParameterWriteFrame(static_cast<uint8_t>(address), invocation.row, invocation.registerValue), &tries);
    if (!written.right()) {
        Complain(context, QStringLiteral("row %1 not written: %2")
                              .arg(invocation.row)
                              .arg(FailureText(written, address, TimeoutOf(invocation), tries)));
        return ExitSensor;
    }
    // The echo says the sensor took the frame; the read says what it holds now.
    const std::optional<ParameterReading> reading = ReadRow(*line, invocation, context);
    if (!reading) {
        Complain(context, QStringLiteral("row %1 was written (the echo is right) but could not be read back")
                              .arg(invocation.row));
        return ExitSensor;
    }
    PrintRows(invocation, context, {*reading});
    if (reading->raw != invocation.registerValue) {
        Complain(context,
                 QStringLiteral("row %1 reads back %2 (register value %3), not the %4 written for %5")
                     .arg(invocation.row)
                     .arg(reading->value)
                     .arg(reading->raw)
                     .arg(invocation.registerValue)
                     .arg(invocation.valueText));
        return ExitSensor;
    }
    return ExitDone;
}

} // namespace t7k5::cli
