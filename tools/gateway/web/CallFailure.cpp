/*
 * Turns the result of a failed sensor call into an HTTP error, with what at the head of the text.
 * The tests run from the particular to the general: first the refusals that have a status of their
 * own, then the state of the exchange, and last a 502 for whatever is left.
 */
#include "CallFailure.h"

#include "RegisterMap.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace t7k5::web {

HttpResponse CallFailure(const SensorResult& result, const QString& what) {
    if (result.refusal == SensorResult::Refusal::AddressTaken)
        return HttpResponse::error(409, QStringLiteral("%1: %2").arg(what, result.failure));
    if (result.refusal == SensorResult::Refusal::LaneFull ||
        result.refusal == SensorResult::Refusal::Cancelled)
        return HttpResponse::error(503, QStringLiteral("%1: %2").arg(what, result.failure));
    // The values can be shown only when the result holds both of them and a parameter to tell the
    // row. Otherwise a mismatch falls through to the tests below, which answer with text alone.
    if (result.refusal == SensorResult::Refusal::ReadBackMismatch && result.written && result.readBack &&
        !result.parameters.empty()) {
        // Both values, as the row reads them, beside the words.
        const int row = result.parameters.front().row;
        // Both values go through the same row, so that the client can compare them directly.
        const QJsonObject body{{"error", QStringLiteral("%1: %2").arg(what, result.failure)},
                               {"written", ParameterValueWritten(row, *result.written)},
                               {"read_back", ParameterValue(row, *result.readBack)}};
        return HttpResponse::json(502, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    if (result.status == ExchangeStatus::Port)
        return HttpResponse::error(503, QStringLiteral("%1: the gateway has lost the line").arg(what));
    if (result.status == ExchangeStatus::Timeout)
        return HttpResponse::error(504, QStringLiteral("%1: the sensor did not answer").arg(what));
    // Reached by refusals not named above and by exchanges that ended neither in a lost port nor
    // in a time-out; result.failure supplies the reason.
    return HttpResponse::error(502, QStringLiteral("%1: %2").arg(what, result.failure));
}

} // namespace t7k5::web
