#pragma once

#include "Exchange.h"
#include "ReplyDecoding.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5 {

// The values a right reply carries; nothing for any other exchange.
std::optional<Measurement> MeasurementOf(const Exchange& exchange);
std::optional<std::vector<ParameterReading>> ParametersOf(const Exchange& exchange, int firstRow);
std::optional<uint8_t> AddressOf(const Exchange& exchange);

} // namespace t7k5
