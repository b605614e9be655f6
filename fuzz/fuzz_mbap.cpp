// The Modbus TCP frame reader on any stream of bytes, as a gateway's client may send it, the gateway's
// routing of each frame read, and the conversion of RTU frames to Modbus TCP frames and back.
//
// Input: the bytes of a stream, read frame after frame as the server reads a client's connection.
//
// What must hold:
// - nothing is read beyond the bytes (AddressSanitizer sees them as a buffer of their own size);
// - a frame is told exactly when the protocol id is 0, the length is 2 .. 254 and 6 + length bytes
//   are there; it consumes exactly those bytes, and its transaction id, unit id and PDU are theirs;
// - a wrong protocol id is told from the fourth byte on, a wrong length from the sixth, never later;
// - a frame written again gives back the bytes it was read from;
// - under every routing rule (sensors configured or any unit, writes on or off, the line up or down)
//   a frame goes to the line only as the RTU frame of its unit and PDU, only with the line up, only
//   for a unit the rules reach, only for the functions the sensor speaks, and a write only with writes
//   on; anything else is answered with one exception PDU of the frame's function;
// - the same bytes read as an RTU frame convert to a Modbus TCP frame exactly when their CRC is
//   right and they hold an address and a function code at least, and the conversion back gives them.
#include "GatewayRequests.h"
#include "Mbap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

using namespace t7k5;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// CRC-16/MODBUS written out here again, so that the conversion is measured against a CRC that is not
// its own.
bool CrcCloses(std::span<const uint8_t> message) {
    if (message.size() < 3)
        return false;
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : message.first(message.size() - 2)) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return message[message.size() - 2] == (crc & 0xFF) && message[message.size() - 1] == (crc >> 8);
}

// One read from the front of rest, held against the header read here byte by byte; how many bytes it
// consumed (0: the stream ends here, wanting more or given up).
void CheckRouting(const MbapFrame& frame) {
    const std::vector<int> sensors{7, 42};
    for (int rule = 0; rule < 16; ++rule) {
        t7k5::gateway::RoutingRules rules;
        if (rule & 1)
            rules.sensorAddresses = sensors;
        rules.forwardAny = (rule & 2) != 0;
        rules.writes = (rule & 4) != 0;
        const bool lineUp = (rule & 8) != 0;
        const auto route = t7k5::gateway::RouteRequest(frame.unitId, frame.pdu, rules, lineUp);
        const uint8_t function = frame.pdu[0];
        if (!route.frame) {
            check(route.answer.size() == 2 && route.answer[0] == (function | 0x80),
                  "a request not carried is answered with an exception of its function");
            const uint8_t code = route.answer[1];
            check(code == 0x01 || code == 0x03 || code == 0x0A, "the gateway answers 01, 03 or 0A itself");
            continue;
        }
        const RequestFrame& f = *route.frame;
        check(route.answer.empty(), "a request carried is not answered at once");
        check(lineUp, "nothing goes to a line that is down");
        check(frame.pdu.size() == 5 && f[0] == frame.unitId &&
                  std::equal(frame.pdu.begin(), frame.pdu.end(), f.begin() + 1) && CrcCloses(f),
              "the line gets the unit's RTU frame of the PDU, CRC completed");
        check(function == 3 || function == 4 || function == 6 || function == 0x25,
              "only the sensor's functions");
        check(function != 6 || rules.writes, "a write only with writes on");
        const bool configured =
            std::find(sensors.begin(), sensors.end(), frame.unitId) != sensors.end() && (rule & 1);
        const bool addressQuery =
            frame.unitId == 250 && function == 0x25 && f[2] == 0x02 && f[3] == 0 && f[4] == 0 && f[5] == 1;
        check(addressQuery ? rules.forwardAny
                           : (frame.unitId >= 1 && frame.unitId <= 247 && (configured || rules.forwardAny)),
              "only a unit the rules reach, and the address query only to 250 with forward_any");
    }
}

std::size_t CheckOneRead(std::span<const uint8_t> rest) {
    const MbapDecoded d = DecodeMbap(rest);
    const bool protocolKnown = rest.size() >= 4;
    const bool wrongProtocol = protocolKnown && (rest[2] != 0 || rest[3] != 0);
    if (wrongProtocol) {
        check(d.status == MbapStatus::WrongProtocol, "a protocol id other than 0 is told at once");
        return 0;
    }
    check(d.status != MbapStatus::WrongProtocol, "protocol id 0 is never refused");
    if (rest.size() < 6) {
        check(d.status == MbapStatus::NeedMore, "fewer than six bytes want more");
        return 0;
    }
    const std::size_t length = std::size_t{rest[4]} * 256 + rest[5];
    if (length < 2 || length > 254) {
        check(d.status == MbapStatus::WrongLength, "a length outside 2 .. 254 is told at once");
        return 0;
    }
    check(d.status != MbapStatus::WrongLength, "a length in 2 .. 254 is never refused");
    if (rest.size() < 6 + length) {
        check(d.status == MbapStatus::NeedMore && d.consumed == 0, "a frame cut short wants more");
        return 0;
    }
    check(d.status == MbapStatus::Frame, "a whole frame is read");
    check(d.consumed == 6 + length, "a frame consumes its header and PDU, nothing more");
    check(d.frame.transactionId == rest[0] * 256 + rest[1], "the transaction id is bytes 0 and 1");
    check(d.frame.unitId == rest[6], "the unit id is byte 6");
    check(d.frame.pdu.size() == length - 1, "the PDU is length - 1 bytes");
    check(std::equal(d.frame.pdu.begin(), d.frame.pdu.end(), rest.begin() + 7),
          "the PDU is the bytes after the unit id");
    const std::vector<uint8_t> again = EncodeMbap(d.frame);
    check(again.size() == d.consumed && std::equal(again.begin(), again.end(), rest.begin()),
          "a frame written again gives back its bytes");
    CheckRouting(d.frame);
    return d.consumed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A buffer of exactly the input's size, so that any read past its end is caught.
    std::unique_ptr<uint8_t[]> owned(new uint8_t[size > 0 ? size : 1]);
    std::copy(data, data + size, owned.get());
    const std::span<const uint8_t> bytes(owned.get(), size);

    std::span<const uint8_t> rest = bytes;
    for (;;) {
        const std::size_t consumed = CheckOneRead(rest);
        if (consumed == 0)
            break;
        rest = rest.subspan(consumed);
    }

    const auto tcp = RtuToMbap(bytes, 0x4242);
    const bool convertible = bytes.size() >= 4 && bytes.size() <= 1 + 253 + 2 && CrcCloses(bytes);
    check(tcp.has_value() == convertible, "an RTU frame converts exactly when its CRC is right and it fits");
    if (tcp) {
        check(tcp->unitId == bytes[0] && tcp->pdu.size() == bytes.size() - 3,
              "the address becomes the unit id");
        const std::vector<uint8_t> back = MbapToRtu(*tcp);
        check(back.size() == bytes.size() && std::equal(back.begin(), back.end(), bytes.begin()),
              "the RTU frame comes back with its CRC");
    }
    return 0;
}
