#include "GatewayRequests.h"

#include "Limits.h"
#include "LineBytes.h"
#include "Mbap.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"

#include <algorithm>

namespace t7k5::gateway {

namespace {

constexpr uint8_t ReadInput = 0x04;
constexpr int MaxReadCount = 125; // what fits in one reply PDU
constexpr std::size_t RequestPduSize = 5;

Route Answer(uint8_t function, uint8_t code) {
    return {std::nullopt, ExceptionPdu(function, code)};
}

bool Reachable(uint8_t unit, const RoutingRules& rules) {
    if (unit == AddressQueryAddress)
        return rules.forwardAny;
    if (!IsSensorAddress(unit))
        return false;
    return rules.forwardAny || std::find(rules.sensorAddresses.begin(), rules.sensorAddresses.end(), unit) !=
                                   rules.sensorAddresses.end();
}

} // namespace

Route RouteRequest(uint8_t unitId, std::span<const uint8_t> pdu, const RoutingRules& rules, bool lineUp) {
    if (pdu.empty())
        return Answer(0, IllegalDataValue);
    const uint8_t function = pdu[0];
    if (!Reachable(unitId, rules))
        return Answer(function, GatewayPathUnavailable);
    const bool known = function == ReadHoldingRegisters || function == ReadInput ||
                       function == WriteSingleRegister || function == AddressQueryFunction;
    // The address query goes only to its own unit, and that unit takes nothing else.
    if (!known || (function == AddressQueryFunction) != (unitId == AddressQueryAddress))
        return Answer(function, IllegalFunction);
    if (pdu.size() != RequestPduSize)
        return Answer(function, IllegalDataValue);
    const auto frame = RequestFrameOf(unitId, pdu);
    if (function == ReadHoldingRegisters || function == ReadInput) {
        const int count = FrameCountOrValue(*frame);
        if (count < 1 || count > MaxReadCount)
            return Answer(function, IllegalDataValue);
    }
    if (function == AddressQueryFunction && !IsAddressQuery(*frame))
        return Answer(function, IllegalDataValue);
    if (function == WriteSingleRegister && !rules.writes)
        return Answer(function, IllegalFunction);
    if (!lineUp)
        return Answer(function, GatewayPathUnavailable);
    return {frame, {}};
}

std::vector<uint8_t> ReplyPduOf(const Exchange& exchange) {
    const uint8_t function = exchange.request[1];
    // Nothing went out, or the line went away (or the gateway stopped) before the reply: no path.
    if (!exchange.sent || exchange.lineClosed || exchange.cancelled)
        return ExceptionPdu(function, GatewayPathUnavailable);
    const ReplyVerdict verdict = exchange.judgement.verdict;
    if (verdict == ReplyVerdict::Right || verdict == ReplyVerdict::Exception) {
        // A judged reply is whole with its CRC right: only the address and the CRC go.
        if (const auto frame = RtuToMbap(BytesOf(exchange.reply), 0))
            return frame->pdu;
    }
    return ExceptionPdu(function, GatewayTargetFailedToRespond);
}

} // namespace t7k5::gateway
