// address and set-address: the sensor's bus address.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "Rows.h"
#include "Verdicts.h"

namespace t7k5::cli {

namespace {

// Why the address query gave no address: nobody answered it, or what came was refused.
QString QueryFailureText(const SensorResult& result, int timeoutMs) {
    const Exchange& exchange = result.exchange;
    if (result.refusal == SensorResult::Refusal::Cancelled || exchange.cancelled)
        return QStringLiteral("stopped (Ctrl-C or SIGTERM) before the address query was answered");
    if (!exchange.sent)
        return QStringLiteral("the port is closed: nothing was sent");
    const QString times =
        exchange.tries > 1 ? QStringLiteral(" (tried %1 times)").arg(exchange.tries) : QString();
    if (exchange.judgement.verdict == ReplyVerdict::NoReply)
        return QStringLiteral("the address query (broadcast 250) got no answer within %1 ms%2")
            .arg(timeoutMs)
            .arg(times);
    return QStringLiteral("the answer to the address query (broadcast 250) was refused: %1%2")
        .arg(VerdictText(exchange.judgement), times);
}

} // namespace

int RunAddress(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const SensorResult r = line->wait(
        [](SensorClient& client, SensorClient::Done done) { return client.queryAddress(std::move(done)); });
    if (!r.ok() || !r.address) {
        Complain(context,
                 QueryFailureText(r, line->timeoutMs()) +
                     QStringLiteral(" (only a sensor alone on the line answers it; on a line of several, use "
                                    "scan)"));
        return ExitSensor;
    }
    RowWriter writer(invocation.format, {{"address", QStringLiteral("address"), true, 0}}, context.out);
    writer.row({Field::number(*r.address)});
    return Finish(context, writer, ExitDone);
}

int RunSetAddress(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    const int timeoutMs = line->timeoutMs();
    const auto address = static_cast<uint8_t>(invocation.line.addresses.front());
    const auto newAddress = static_cast<uint8_t>(invocation.newAddress);
    // Two devices at one address are lost to each other's replies: the client first reads at NEW and
    // refuses when anything answers there (a gateway's exception, 0x0A or 0x0B over tcp://, says that
    // nothing is), unless forced. Then the change, then a measurement read at NEW that proves it, made
    // even when the echo was lost or damaged, since the sensor may have taken the new address all the same.
    const SensorResult r = line->wait([&](SensorClient& client, SensorClient::Done done) {
        return client.changeAddress(address, newAddress, invocation.force, std::move(done));
    });
    if (r.refusal == SensorResult::Refusal::AddressTaken) {
        Complain(context,
                 QStringLiteral("address not changed: a device already answers at %1 (%2); give --force "
                                "to change it all the same")
                     .arg(newAddress)
                     .arg(r.statusWord()));
        return ExitSensor;
    }
    // The steps that went out: the read at NEW (when one was made), the change, the proof.
    const std::size_t changeStep = (!invocation.force && newAddress != address) ? 1 : 0;
    if (r.steps.size() <= changeStep) {
        Complain(context,
                 QStringLiteral("address not changed: %1").arg(FailureText(r, newAddress, timeoutMs)));
        return ExitSensor;
    }
    if (r.steps.size() == changeStep + 1) {
        Complain(context, QStringLiteral("address not changed: %1").arg(FailureText(r, address, timeoutMs)));
        return ExitSensor;
    }
    const Exchange& change = r.steps[changeStep];
    SensorResult changeOnly;
    changeOnly.exchange = change;
    if (!r.ok()) {
        QString message = QStringLiteral("the sensor does not answer at %1: %2")
                              .arg(newAddress)
                              .arg(FailureText(r, newAddress, timeoutMs));
        if (!change.right())
            message +=
                QStringLiteral("; the change itself: %1").arg(FailureText(changeOnly, address, timeoutMs));
        Complain(context, message);
        return ExitSensor;
    }
    if (!change.right())
        Complain(context, QStringLiteral("warning: the echo of the change was not right (%1), but the sensor "
                                         "answers at %2")
                              .arg(FailureText(changeOnly, address, timeoutMs))
                              .arg(newAddress));
    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(MeasurementRow(r.time, newAddress, r.statusWord(), r.measurement, r.responseMs));
    return Finish(context, writer, ExitDone);
}

} // namespace t7k5::cli
