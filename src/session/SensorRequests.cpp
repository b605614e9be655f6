/*
 * Turns each sensor request into one exchange on a session and the typed value its reply carries.
 * The request functions build a frame and hand it to Ask with a decoder; Ask returns the exchange
 * and the decoded value together, so a caller left without a value can look for the reason in the
 * exchange. The decoders keep no state and give nothing unless the exchange is right.
 */
#include "SensorRequests.h"

#include "LineBytes.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Session.h"

namespace t7k5 {

namespace {

// The decoder runs whatever the exchange came to, so it must check right() itself before it reads
// the reply bytes.
template <typename T, typename Decode>
Answer<T> Ask(Session& session, const RequestFrame& frame, Decode decode) {
    Answer<T> answer;
    answer.exchange = session.exchange(frame);
    answer.value = decode(answer.exchange);
    return answer;
}

} // namespace

std::optional<Measurement> MeasurementOf(const Exchange& exchange) {
    if (!exchange.right())
        return std::nullopt;
    const std::vector<uint16_t> registers = ReplyRegisters(BytesOf(exchange.reply));
    return DecodeMeasurement(registers);
}

// firstRow is the row the reply's first register belongs to: 0 for the batch read, the requested
// row for a single one.
std::optional<std::vector<ParameterReading>> ParametersOf(const Exchange& exchange, int firstRow) {
    if (!exchange.right())
        return std::nullopt;
    const std::vector<uint16_t> registers = ReplyRegisters(BytesOf(exchange.reply));
    return DecodeParameters(registers, firstRow);
}

std::optional<uint8_t> AddressOf(const Exchange& exchange) {
    if (!exchange.right())
        return std::nullopt;
    return AddressAfterReply(BytesOf(exchange.reply), exchange.request);
}

Answer<Measurement> ReadMeasurement(Session& session, uint8_t address) {
    return Ask<Measurement>(
        session,
        MeasurementQueryFrame(address, ReadHoldingRegisters, FirstMeasurementRegister, MeasurementCount),
        MeasurementOf);
}

Answer<std::vector<ParameterReading>> ReadParameters(Session& session, uint8_t address) {
    return Ask<std::vector<ParameterReading>>(session, BatchReadFrame(address, ReadHoldingRegisters),
                                              [](const Exchange& e) { return ParametersOf(e, 0); });
}

Answer<ParameterReading> ReadParameter(Session& session, uint8_t address, int row) {
    return Ask<ParameterReading>(session, SingleReadFrame(address, ReadHoldingRegisters, row),
                                 [row](const Exchange& e) -> std::optional<ParameterReading> {
                                     const auto rows = ParametersOf(e, row);
                                     // A right reply that decodes to no rows gives no value
                                     // either; front() on an empty vector would be undefined.
                                     if (!rows || rows->empty())
                                         return std::nullopt;
                                     return rows->front();
                                 });
}

Answer<uint16_t> WriteParameter(Session& session, uint8_t address, int row, uint16_t value) {
    return Ask<uint16_t>(session, ParameterWriteFrame(address, row, value),
                         [](const Exchange& e) -> std::optional<uint16_t> {
                             if (!e.right())
                                 return std::nullopt;
                             // Taken from the request, not the reply: an echo that differs has its
                             // own verdict, WrongEcho, and is not right.
                             return FrameCountOrValue(e.request);
                         });
}

Answer<uint8_t> QueryAddress(Session& session) {
    return Ask<uint8_t>(session, AddressQueryFrame(), AddressOf);
}

Answer<uint8_t> ChangeAddress(Session& session, uint8_t address, uint8_t newAddress) {
    return Ask<uint8_t>(session, AddressChangeFrame(address, newAddress), AddressOf);
}

} // namespace t7k5
