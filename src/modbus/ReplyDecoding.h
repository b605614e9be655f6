#pragma once

#include "RegisterMap.h"
#include "RequestFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace t7k5 {

// The registers of a read reply, in order: as many as its byte count (byte 2) holds, two bytes each,
// high byte first; only those received whole (an odd count leaves its last byte, a count past the end
// of the reply stops at the last whole register).
std::vector<uint16_t> ReplyRegisters(std::span<const uint8_t> reply);

// The first register of a reply (bytes 3 and 4), its byte count unread; nothing under 5 bytes.
std::optional<uint16_t> FirstRegister(std::span<const uint8_t> reply);

// The device address in an address reply (byte 3); nothing under 4 bytes.
std::optional<uint8_t> AddressInReply(std::span<const uint8_t> reply);

// The address that a reply to an address request leaves the sensor at. The sensor answers an address
// change with the echo of the change frame, whose byte 3 is the register's low byte (0), not an address:
// taking it would send every later request to the broadcast address, so the echo stands for the new
// address the frame carried. Any other reply is read as the address query's, with the address in byte 3.
// sent: the frame that went out, when one did.
std::optional<uint8_t> AddressAfterReply(std::span<const uint8_t> reply,
                                         const std::optional<RequestFrame>& sent);

// The five live values of one reading, as registers, as numbers in their units and as the texts the
// window shows for them.
struct Measurement {
    std::array<uint16_t, MeasurementCount> raw{};
    std::array<double, MeasurementCount> values{};
    std::array<std::string, MeasurementCount> texts;
};
// Registers 0 .. 4 in channel order; nothing when fewer than five are given.
std::optional<Measurement> DecodeMeasurement(std::span<const uint16_t> registers);

// One parameter row's value as read.
struct ParameterReading {
    int row = 0;
    uint16_t registerNumber = 0;
    uint16_t raw = 0;
    int32_t value = 0; // whole, row 23 signed
};
// Registers that start at parameter row firstRow, one row each; registers past row 24 are not rows.
std::vector<ParameterReading> DecodeParameters(std::span<const uint16_t> registers, int firstRow);

} // namespace t7k5
