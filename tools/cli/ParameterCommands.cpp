// params, get and set: the calibration parameter rows.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "OptionChecks.h"
#include "Rows.h"

namespace t7k5::cli {

namespace {

// The parameter commands talk to one sensor, so the first address counts and later ones are
// ignored. front() needs a list that is not empty.
uint8_t AddressOf(const Invocation& invocation) {
    return static_cast<uint8_t>(invocation.line.addresses.front());
}

// The exit code comes from the caller, so that RunSet() can show the row it read back and still
// report a failure.
int PrintRows(const Invocation& invocation, const Context& context, const std::vector<ParameterReading>& rows,
              int code) {
    RowWriter writer(invocation.format, ParameterColumns(), context.out);
    for (const ParameterReading& reading : rows)
        writer.row(ParameterRow(reading));
    return Finish(context, writer, code);
}

} // namespace

// Opens the line, waits for one request to end, then prints the rows or the reason there are none.
// RunGet() and RunSet() take the same path. Without a connection the exit code is the one
// OpenLine() left in exitCode.
int RunParams(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const SensorResult r = line->wait([&](SensorClient& client, SensorClient::Done done) {
        return client.readParameters(AddressOf(invocation), std::move(done));
    });
    // A reply that is ok but holds no rows counts as a failure too, so an empty table is not
    // passed off as success.
    if (!r.ok() || r.parameters.empty()) {
        Complain(context, FailureText(r, AddressOf(invocation), line->timeoutMs()));
        return ExitSensor;
    }
    return PrintRows(invocation, context, r.parameters, ExitDone);
}

int RunGet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const SensorResult r = line->wait([&](SensorClient& client, SensorClient::Done done) {
        return client.readParameter(AddressOf(invocation), invocation.row, std::move(done));
    });
    if (!r.ok() || r.parameters.empty()) {
        Complain(context, FailureText(r, AddressOf(invocation), line->timeoutMs()));
        return ExitSensor;
    }
    // front() relies on the empty check above. The single reading goes in as a list of one, to
    // share PrintRows() with RunParams().
    return PrintRows(invocation, context, {r.parameters.front()}, ExitDone);
}

// Writes one row and judges the result in three steps: was it written, could it be read back, and
// does it hold what was sent. A failure at any step ends in ExitSensor, each with its own message.
int RunSet(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    // The notes come once the line is open and before the write, so they are seen even when the
    // write then fails.
    for (const QString& note : invocation.valueNotes)
        Complain(context, note);
    // The echo says the sensor took the frame; the read-back says what it holds now.
    const SensorResult r = line->wait([&](SensorClient& client, SensorClient::Done done) {
        return client.writeParameter(AddressOf(invocation), invocation.row, invocation.registerValue,
                                     std::move(done));
    });
    if (!r.written) {
        Complain(context, QStringLiteral("row %1 not written: %2")
                              .arg(invocation.row)
                              .arg(FailureText(r, AddressOf(invocation), line->timeoutMs())));
        return ExitSensor;
    }
    // From here on the sensor has taken the value, so the second message says so: the user must
    // not think that the old value still stands. The tests ask for written and readBack rather
    // than ok(), which leaves a mismatch to its own branch below.
    if (!r.readBack || r.parameters.empty()) {
        Complain(context, FailureText(r, AddressOf(invocation), line->timeoutMs()));
        Complain(context, QStringLiteral("row %1 was written (the echo is right) but could not be read back")
                              .arg(invocation.row));
        return ExitSensor;
    }
    // The client compares the register's 16 bits, so that the signed row's -40 is the FFD8 written for it.
    const ParameterReading& reading = r.parameters.front();
    if (r.refusal == SensorResult::Refusal::ReadBackMismatch) {
        Complain(context, QStringLiteral("row %1 reads back %2 (%3), not the %4 written for %5")
                              .arg(invocation.row)
                              .arg(reading.value)
                              .arg(RegisterHex(*r.readBack), RegisterHex(invocation.registerValue),
                                   invocation.valueText));
        // The row is printed in spite of the mismatch, as it shows what the sensor holds now; the
        // exit code carries the failure.
        return PrintRows(invocation, context, {reading}, ExitSensor);
    }
    return PrintRows(invocation, context, {reading}, ExitDone);
}

} // namespace t7k5::cli
