// params, get and set: the calibration parameter rows.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "OptionChecks.h"
#include "Rows.h"
#include "SensorRequests.h"

namespace t7k5::cli {

namespace {

uint8_t AddressOf(const Invocation& invocation) {
    return static_cast<uint8_t>(invocation.line.addresses.front());
}

// Reads one row; nothing, with the reason given, when the sensor does not answer it rightly.
std::optional<ParameterReading> ReadRow(Connection& line, const Invocation& invocation,
                                        const Context& context) {
    const Answer<ParameterReading> answer =
        ReadParameter(line.session(), AddressOf(invocation), invocation.row);
    if (!answer.ok())
        Complain(context, FailureText(answer.exchange, AddressOf(invocation), line.timeoutMs()));
    return answer.value;
}

int PrintRows(const Invocation& invocation, const Context& context, const std::vector<ParameterReading>& rows,
              int code) {
    RowWriter writer(invocation.format, ParameterColumns(), context.out);
    for (const ParameterReading& reading : rows)
        writer.row(ParameterRow(reading));
    return Finish(context, writer, code);
}

} // namespace

int RunParams(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const Answer<std::vector<ParameterReading>> answer =
        ReadParameters(line->session(), AddressOf(invocation));
    if (!answer.ok()) {
        Complain(context, FailureText(answer.exchange, AddressOf(invocation), line->timeoutMs()));
        return ExitSensor;
    }
    return PrintRows(invocation, context, *answer.value, ExitDone);
}

int RunGet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const std::optional<ParameterReading> reading = ReadRow(*line, invocation, context);
    if (!reading)
        return ExitSensor;
    return PrintRows(invocation, context, {*reading}, ExitDone);
}

int RunSet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    for (const QString& note : invocation.valueNotes)
        Complain(context, note);
    const Answer<uint16_t> written =
        WriteParameter(line->session(), AddressOf(invocation), invocation.row, invocation.registerValue);
    if (!written.ok()) {
        Complain(context, QStringLiteral("row %1 not written: %2")
                              .arg(invocation.row)
                              .arg(FailureText(written.exchange, AddressOf(invocation), line->timeoutMs())));
        return ExitSensor;
    }
    // The echo says the sensor took the frame; the read says what it holds now.
    const std::optional<ParameterReading> reading = ReadRow(*line, invocation, context);
    if (!reading) {
        Complain(context, QStringLiteral("row %1 was written (the echo is right) but could not be read back")
                              .arg(invocation.row));
        return ExitSensor;
    }
    // The register's 16 bits are compared, so that the signed row's -40 is the FFD8 written for it.
    if (reading->raw != invocation.registerValue) {
        Complain(context, QStringLiteral("row %1 reads back %2 (%3), not the %4 written for %5")
                              .arg(invocation.row)
                              .arg(reading->value)
                              .arg(RegisterHex(reading->raw), RegisterHex(invocation.registerValue),
                                   invocation.valueText));
        return PrintRows(invocation, context, {*reading}, ExitSensor);
    }
    return PrintRows(invocation, context, {*reading}, ExitDone);
}

} // namespace t7k5::cli
