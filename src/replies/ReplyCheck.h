#pragma once

#include "RequestFrame.h"

#include <cstdint>
#include <span>

namespace t7k5 {

// A read reply (function 3 style) is decoded only when it answers the request that was sent:
// CRC right, same address and function code, byte count 2 x the registers asked for, and exactly
// that many bytes.
bool AnswersReadRequest(std::span<const uint8_t> reply, const RequestFrame& sent);

// The sensor's echo of an address change frame: function 6 to register 0x0B00, its first six bytes
// equal to what was sent.
bool IsAddressChangeEcho(std::span<const uint8_t> reply, const RequestFrame& sent);

} // namespace t7k5
