#pragma once

#include "Exchange.h"
#include "ReplyDecoding.h"

#include <cstdint>
#include <vector>

namespace t7k5 {

class Session;

// The values a right reply carries; nothing for any other exchange.
std::optional<Measurement> MeasurementOf(const Exchange& exchange);
std::optional<std::vector<ParameterReading>> ParametersOf(const Exchange& exchange, int firstRow);
std::optional<uint8_t> AddressOf(const Exchange& exchange);

// The sensor's requests made through a session, each waiting for its reply (reads use function 3).
// The five live values.
Answer<Measurement> ReadMeasurement(Session& session, uint8_t address);
// All 25 parameter rows in one batch read.
Answer<std::vector<ParameterReading>> ReadParameters(Session& session, uint8_t address);
// One parameter row.
Answer<ParameterReading> ReadParameter(Session& session, uint8_t address, int row);
// Writes a register value into a row; the value is the one its echo confirms.
Answer<uint16_t> WriteParameter(Session& session, uint8_t address, int row, uint16_t value);
// The address query, which a single sensor on the line answers whatever its address.
Answer<uint8_t> QueryAddress(Session& session);
// Gives the sensor at address the new address; the value is the new address its echo confirms.
Answer<uint8_t> ChangeAddress(Session& session, uint8_t address, uint8_t newAddress);

} // namespace t7k5
