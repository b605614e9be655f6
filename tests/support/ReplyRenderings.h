#pragma once

// What the decoders' tests and fuzz target hold the decoders' texts against: the register map's
// renderings as box texts, and the address query's reply as the window places it.
#include "RegisterMap.h"
#include "ReplyDecoders.h"
#include "ReplyDecoding.h"

#include <QString>
#include <cstdint>
#include <span>

namespace t7k5::test {

// "#0.00" hundredths, as the measurement boxes show them.
inline QString Hundredths(int32_t value) {
    return QString::fromStdString(HundredthsText(value));
}

// The signed reading of a register (above 32768: minus 65536).
inline int32_t Signed(int32_t value) {
    return SignedRegister(value);
}

// Reply to the address query: byte 3 into txtSetID(0) and txtStationID.
inline DecodedReply DecodeAddressReply(std::span<const uint8_t> bytes) {
    return AddressInBoxes(AddressInReply(bytes));
}

} // namespace t7k5::test
