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
    for (const QString& note : invocation.valueNotes)
        Complain(context, note);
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
    // The register's 16 bits are compared, so that the signed row's -40 is the FFD8 written for it.
    if (reading->raw != invocation.registerValue) {
        const auto hex = [](uint16_t v) {
            return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
        };
        Complain(context, QStringLiteral("row %1 reads back %2 (%3), not the %4 written for %5")
                              .arg(invocation.row)
                              .arg(reading->value)
                              .arg(hex(reading->raw), hex(invocation.registerValue), invocation.valueText));
        return ExitSensor;
    }
    return ExitDone;
}

} // namespace t7k5::cli
