#pragma once

#include "Exchange.h"
#include "RequestFrame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace t7k5::gateway {

// Which client requests the gateway carries to the line.
struct RoutingRules {
    std::vector<int> sensorAddresses; // the sensors of the configuration
    bool writes = false;              // function 6 (parameter writes and the address change)
    bool forwardAny = false;          // any unit id 1 .. 247, and the address query to 250
};

// A client's request as the line is to carry it, or the answer the gateway gives at once.
struct Route {
    std::optional<RequestFrame> frame; // to the line, through the queue
    std::vector<uint8_t> answer;       // an exception PDU, when the request does not go to the line
};

// The functions this sensor family speaks, and so the only ones the gateway carries: reads (3, 4) of 1 ..
// 125 registers, the single write (6, only with writes) and the address query (0x25, to unit 250 only,
// only with forward_any). Unit ids the line cannot reach, or the line down: exception 0x0A. Another
// function, or a write while writes are off: exception 01 (illegal function: the gateway does not offer
// it; 02 or 03 would read as the sensor's own answer about the register or the value). A PDU too short
// or too long for its function, or a read count outside 1 .. 125: exception 03.
Route RouteRequest(uint8_t unitId, std::span<const uint8_t> pdu, const RoutingRules& rules, bool lineUp);

// The reply PDU to give the client for what came of its request on the line: the sensor's answer
// (a right reply or its exception) without address and CRC; exception 0x0B when the sensor did not
// answer rightly (no reply, or only damaged or foreign ones, after the retries); 0x0A when the line was
// closed and nothing went out, or it closed (or the gateway stopped) before the reply came.
std::vector<uint8_t> ReplyPduOf(const Exchange& exchange);

} // namespace t7k5::gateway
