/*
 * Decodes the reply of an exchange into a measurement, parameter rows or an address, and gives
 * nothing unless the exchange is right.
 */
#include "ReplyValues.h"

#include "LineBytes.h"

namespace t7k5 {

std::optional<Measurement> MeasurementOf(const Exchange& exchange) {
    if (!exchange.right())
        return std::nullopt;
    const std::vector<uint16_t> registers = ReplyRegisters(BytesOf(exchange.reply));
    return DecodeMeasurement(registers);
}

std::optional<std::vector<ParameterReading>> ParametersOf(const Exchange& exchange, int firstRow) {
    if (!exchange.right())
        return std::nullopt;
    const std::vector<uint16_t> registers = ReplyRegisters(BytesOf(exchange.reply));
    // firstRow ties the registers to their rows: 0 for a batch read, the row asked for in a single
    // read.
    return DecodeParameters(registers, firstRow);
}

std::optional<uint8_t> AddressOf(const Exchange& exchange) {
    if (!exchange.right())
        return std::nullopt;
    return AddressAfterReply(BytesOf(exchange.reply), exchange.request);
}

} // namespace t7k5
