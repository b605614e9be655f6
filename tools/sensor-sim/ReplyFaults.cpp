/*
 * Decides what goes back on the line for each request frame, with the configured faults worked in.
 * The sensor side classifies the frame first; only a frame that a single sensor would answer goes
 * on to the fault draws, the reply and the split into bursts. The counters are updated along the
 * way, and the summary text is built from them.
 */
#include "ReplyFaults.h"

#include <algorithm>

namespace t7k5::sim {

// The ignored total is the sum of the two reasons in brackets: 3 bad CRCs and 2 frames for other
// addresses read as "ignored 5". Broadcasts and colliding requests are listed apart, because those
// are passed on to the sensors.
std::string SummaryText(const LineCounts& c) {
    auto item = [](const char* name, long n) { return std::string(name) + " " + std::to_string(n); };
    return "t7k5-sim: " + item("requests", c.requests) + ", " + item("replies", c.replies) + ", " +
           item("corrupted", c.corrupted) + ", " + item("dropped", c.dropped) + ", " +
           item("refused (exception 04)", c.exceptions) + ", " + item("foreign", c.foreign) + ", " +
           item("late", c.late) + ", " + item("split", c.split) + ", " + item("vanished", c.vanished) + ", " +
           item("broadcasts", c.broadcasts) + ", " + item("unanswered (replies would collide)", c.collided) +
           ", " + item("ignored", c.garbled + c.foreignTo) + " (" + item("bad CRC", c.garbled) + ", " +
           item("other address", c.foreignTo) + "), " + item("partial-frame bytes discarded", c.partial);
}

std::vector<Bytes> SplitIntoBursts(const Bytes& bytes, int n) {
    std::vector<Bytes> bursts;
    // std::clamp below needs an upper bound of at least 1, so empty input has to leave here.
    if (bytes.empty())
        return bursts;
    const std::size_t count =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(n, 1)), 1, bytes.size());
    const std::size_t base = bytes.size() / count;
    // For 7 bytes in 3 bursts, base is 2 and longer is 1, which gives sizes 3, 2 and 2.
    const std::size_t longer = bytes.size() % count; // the first `longer` bursts carry one byte more
    auto at = bytes.begin();
    for (std::size_t i = 0; i < count; ++i) {
        const auto size = static_cast<std::ptrdiff_t>(base + (i < longer ? 1 : 0));
        bursts.emplace_back(at, at + size);
        at += size;
    }
    return bursts;
}

uint8_t ForeignAddress(uint8_t address) {
    return address == kHighestAddress ? kLowestAddress : static_cast<uint8_t>(address + 1);
}

Responder::Responder(RequestTaker& sensor, const FaultSettings& faults, uint64_t seed)
    : sensor_(sensor), faults_(faults), random_(seed) {}

Transmission Responder::respond(std::span<const uint8_t> frame) {
    ++counts_.frames;
    switch (sensor_.classify(frame)) {
    case Addressee::Garbled:
        ++counts_.garbled;
        return {};
    case Addressee::Other:
        ++counts_.foreignTo;
        return {};
    case Addressee::Broadcast:
        ++counts_.broadcasts;
        // Called for its effect on the registers only; a broadcast gets no reply.
        sensor_.handle(frame);
        return {};
    case Addressee::Crowded:
        ++counts_.collided;
        sensor_.handle(frame);
        return {};
    case Addressee::Sensor:
        break;
    }
    ++counts_.requests;

    // Every chance is drawn for every request, so that one fault's rate does not shift the others' draws.
    const bool drop = random_.chance(faults_.dropRate);
    const bool refuse = random_.chance(faults_.exceptionRate);
    const bool foreign = random_.chance(faults_.foreignRate);
    const bool corrupt = random_.chance(faults_.corruptRate);

    Bytes reply;
    if (refuse) {
        // handle() is skipped here, so a refused write changes no register.
        reply = ExceptionReply(frame[0], frame[1], DeviceFailure);
        ++counts_.exceptions;
    } else {
        reply = sensor_.handle(frame);
    }
    if (reply.empty())
        return {};
    // Tested after handle(), so a write that was not refused stays applied although its reply is
    // lost.
    if (drop) {
        ++counts_.dropped;
        return {};
    }
    if (foreign) {
        // This has to come before the corruption: refreshing the CRC afterwards would make a
        // damaged reply valid again.
        reply[0] = ForeignAddress(reply[0]);
        RefreshCrc(reply);
        ++counts_.foreign;
    }
    if (corrupt) {
        const auto at = random_.below(static_cast<uint32_t>(reply.size()));
        reply[at] ^= static_cast<uint8_t>(1 + random_.below(255)); // never 0: the byte always changes
        ++counts_.corrupted;
    }

    Transmission t;
    t.delayMs = std::max(faults_.lateMs, 0);
    t.gapMs = std::max(faults_.splitGapMs, 0);
    t.bursts = SplitIntoBursts(reply, faults_.splitBursts);
    if (t.delayMs > 0)
        ++counts_.late;
    // Counts the bursts really made, since a reply shorter than splitBursts goes out in fewer.
    if (t.bursts.size() > 1)
        ++counts_.split;
    ++counts_.replies;
    return t;
}

} // namespace t7k5::sim
