/*
 * Turns reply bytes into values in two steps: ReplyRegisters pulls out the 16-bit registers, and
 * DecodeMeasurement or DecodeParameters gives them meaning by position. No CRC is checked here, so
 * a reply should be judged first. Input that is too short gives an empty result instead of a read
 * past the end.
 */
#include "ReplyDecoding.h"

#include "ReplyCheck.h"

namespace t7k5 {

namespace {

constexpr std::size_t ByteCountAt = 2;
constexpr std::size_t FirstRegisterAt = 3;
constexpr std::size_t AddressAt = 3;

// The caller must make sure that high + 1 is within the bytes. 0x01 followed by 0x2C gives 300.
uint16_t RegisterAt(std::span<const uint8_t> bytes, std::size_t high) {
    return static_cast<uint16_t>(bytes[high] << 8 | bytes[high + 1]);
}

} // namespace

std::vector<uint16_t> ReplyRegisters(std::span<const uint8_t> reply) {
    std::vector<uint16_t> registers;
    if (reply.size() <= ByteCountAt)
        return registers;
    const std::size_t count = reply[ByteCountAt] / 2;
    for (std::size_t k = 0; k < count; ++k) {
        // Register 0 sits in bytes 3 and 4, register 1 in bytes 5 and 6.
        const std::size_t high = FirstRegisterAt + 2 * k;
        if (high + 1 >= reply.size())
            break; // the byte count reaches past what was received: only whole registers count
        registers.push_back(RegisterAt(reply, high));
    }
    return registers;
}

std::optional<uint16_t> FirstRegister(std::span<const uint8_t> reply) {
    if (reply.size() < FirstRegisterAt + 2)
        return std::nullopt;
    return RegisterAt(reply, FirstRegisterAt);
}

std::optional<uint8_t> AddressInReply(std::span<const uint8_t> reply) {
    if (reply.size() <= AddressAt)
        return std::nullopt;
    return reply[AddressAt];
}

std::optional<uint8_t> AddressAfterReply(std::span<const uint8_t> reply,
                                         const std::optional<RequestFrame>& sent) {
    // Byte 5 is the low byte of the frame's value, where AddressChangeFrame puts the new address.
    if (sent && IsAddressChangeEcho(reply, *sent))
        return (*sent)[5];
    return AddressInReply(reply);
}

std::optional<Measurement> DecodeMeasurement(std::span<const uint16_t> registers) {
    // Registers beyond the measurement count are ignored; too few give no measurement at all
    // rather than a partly filled one.
    if (registers.size() < MeasurementCount)
        return std::nullopt;
    Measurement m;
    for (std::size_t k = 0; k < MeasurementCount; ++k) {
        const auto channel = static_cast<MeasurementChannel>(k);
        m.raw[k] = registers[k];
        m.values[k] = MeasurementValue(channel, registers[k]);
        m.texts[k] = MeasurementText(channel, registers[k]);
    }
    return m;
}

std::vector<ParameterReading> DecodeParameters(std::span<const uint16_t> registers, int firstRow) {
    std::vector<ParameterReading> rows;
    for (std::size_t k = 0; k < registers.size(); ++k) {
        // The row follows from the position, so the registers must be consecutive. Starting at row
        // 23, three registers give rows 23 and 24, and the third is skipped.
        const int row = firstRow + static_cast<int>(k);
        if (!IsParameterRow(row))
            continue;
        rows.push_back({row, ParameterReadRegister(row), registers[k], ParameterValue(row, registers[k])});
    }
    return rows;
}

} // namespace t7k5
