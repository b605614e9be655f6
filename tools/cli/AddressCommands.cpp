// address and set-address: the sensor's bus address.
#include "Context.h"
#include "ExitCodes.h"
#include "Line.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Rows.h"
#include "SensorRequests.h"

namespace t7k5::cli {

namespace {

// The address query's reply comes from address 250, the query's own.
constexpr int QueryAddressByte = 0xFA;

} // namespace

int RunAddress(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    int tries = 0;
    const Exchange exchange = line->ask(AddressQueryFrame(), &tries);
    const std::optional<uint8_t> address = AddressOf(exchange);
    if (!address) {
        Complain(context,
                 FailureText(exchange, QueryAddressByte, invocation.line.timeoutMs.value_or(DefaultTimeoutMs),
                             tries) +
                     QStringLiteral(" (the address query is answered only when one sensor is on the line)"));
        return ExitSensor;
    }
    RowWriter writer(invocation.format, {{"address", QStringLiteral("address"), true, 0}}, context.out);
    writer.row({Field::number(*address)});
    writer.finish();
    return ExitDone;
}

int RunSetAddress(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int timeoutMs = invocation.line.timeoutMs.value_or(DefaultTimeoutMs);
    const int address = invocation.line.addresses.front();
    const int newAddress = invocation.newAddress;
    int tries = 0;
    const Exchange change = line->ask(
        AddressChangeFrame(static_cast<uint8_t>(address), static_cast<uint8_t>(newAddress)), &tries);
    if (!change.sent || change.judgement.verdict == ReplyVerdict::Exception) {
        Complain(
            context,
            QStringLiteral("address not changed: %1").arg(FailureText(change, address, timeoutMs, tries)));
        return ExitSensor;
    }
    // The proof: a measurement read at the new address. It is made even when the echo was lost or
    // damaged, since the sensor may have taken the new address all the same.
    int proofTries = 0;
    const Exchange proof =
        line->ask(MeasurementQueryFrame(static_cast<uint8_t>(newAddress), ReadHoldingRegisters,
                                        FirstMeasurementRegister, MeasurementCount),
                  &proofTries);
    const std::optional<Measurement> values = MeasurementOf(proof);
    if (!values) {
        QString message = QStringLiteral("the sensor does not answer at %1: %2")
                              .arg(newAddress)
                              .arg(FailureText(proof, newAddress, timeoutMs, proofTries));
        if (!change.right())
            message +=
                QStringLiteral("; the change itself: %1").arg(FailureText(change, address, timeoutMs, tries));
        Complain(context, message);
        return ExitSensor;
    }
    if (!change.right())
        Complain(context, QStringLiteral("warning: the echo of the change was not right (%1), but the sensor "
                                         "answers at %2")
                              .arg(FailureText(change, address, timeoutMs, tries))
                              .arg(newAddress));
    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(
        MeasurementRow(TimeOf(proof), newAddress, StatusOf(proof, *line), values, ResponseMsOf(proof)));
    writer.finish();
    return ExitDone;
}

} // namespace t7k5::cli
