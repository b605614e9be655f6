// address and set-address: the sensor's bus address.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "Mbap.h"
#include "Rows.h"
#include "SensorRequests.h"
#include "Verdicts.h"

namespace t7k5::cli {

namespace {

// Why the address query gave no address: nobody answered it, or what came was refused.
QString QueryFailureText(const Exchange& exchange, int timeoutMs) {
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
    const Answer<uint8_t> answer = QueryAddress(line->session());
    if (!answer.ok()) {
        Complain(context,
                 QueryFailureText(answer.exchange, line->timeoutMs()) +
                     QStringLiteral(" (only a sensor alone on the line answers it; on a line of several, use "
                                    "scan)"));
        return ExitSensor;
    }
    RowWriter writer(invocation.format, {{"address", QStringLiteral("address"), true, 0}}, context.out);
    writer.row({Field::number(*answer.value)});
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
    // Two devices at one address are lost to each other's replies: the new address must be free. Any
    // answer at NEW, right or not, says that something is there; a gateway's exception (0x0A, 0x0B over
    // tcp://) says that nothing is.
    if (newAddress != address && !invocation.force) {
        const Answer<Measurement> taken = ReadMeasurement(line->session(), newAddress);
        if (!taken.exchange.sent) {
            Complain(context, QStringLiteral("address not changed: %1")
                                  .arg(FailureText(taken.exchange, newAddress, timeoutMs)));
            return ExitSensor;
        }
        const bool gatewaySaysNobody = taken.exchange.judgement.verdict == ReplyVerdict::Exception &&
                                       IsGatewayException(taken.exchange.judgement.exceptionCode);
        if (!taken.exchange.reply.isEmpty() && !gatewaySaysNobody) {
            Complain(context,
                     QStringLiteral("address not changed: a device already answers at %1 (%2); give --force "
                                    "to change it all the same")
                         .arg(newAddress)
                         .arg(StatusWord(taken.exchange)));
            return ExitSensor;
        }
    }
    const Answer<uint8_t> change = ChangeAddress(line->session(), address, newAddress);
    if (!change.exchange.sent || change.exchange.judgement.verdict == ReplyVerdict::Exception) {
        Complain(
            context,
            QStringLiteral("address not changed: %1").arg(FailureText(change.exchange, address, timeoutMs)));
        return ExitSensor;
    }
    // The proof: a measurement read at the new address. It is made even when the echo was lost or
    // damaged, since the sensor may have taken the new address all the same.
    const Answer<Measurement> proof = ReadMeasurement(line->session(), newAddress);
    if (!proof.ok()) {
        QString message = QStringLiteral("the sensor does not answer at %1: %2")
                              .arg(newAddress)
                              .arg(FailureText(proof.exchange, newAddress, timeoutMs));
        if (!change.exchange.right())
            message += QStringLiteral("; the change itself: %1")
                           .arg(FailureText(change.exchange, address, timeoutMs));
        Complain(context, message);
        return ExitSensor;
    }
    if (!change.exchange.right())
        Complain(context, QStringLiteral("warning: the echo of the change was not right (%1), but the sensor "
                                         "answers at %2")
                              .arg(FailureText(change.exchange, address, timeoutMs))
                              .arg(newAddress));
    RowWriter writer(invocation.format, MeasurementColumns(), context.out);
    writer.row(MeasurementRow(TimeOf(proof.exchange), newAddress, StatusWord(proof.exchange), proof.value,
                              ResponseMsOf(proof.exchange)));
    return Finish(context, writer, ExitDone);
}

} // namespace t7k5::cli
