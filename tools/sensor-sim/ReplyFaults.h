#pragma once

#include "Random.h"
#include "SimulatedSensor.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace t7k5::sim {

// What may go wrong with the sensor's replies, for tests and demonstrations. Rates are chances per reply
// (0 never, 1 always).
struct FaultSettings {
    double corruptRate = 0;   // one byte of the reply changed, so its CRC fails
    double dropRate = 0;      // the request is served but its reply is lost
    double exceptionRate = 0; // the request is refused with exception 04 (device failure), nothing applied
    double foreignRate = 0;   // the reply comes from another address (with a correct CRC)
    int lateMs = 0;           // every reply starts this much later
    int splitBursts = 1;      // every reply goes out in this many bursts ...
    int splitGapMs = 0;       // ... with this much silence between them
    int vanishAfter = 0;      // after every this many replies the terminal disappears (0: never) ...
    int vanishPauseMs = 0;    // ... for this long
};

// One reply as it goes on the line: bursts of bytes, the first after delayMs, the others gapMs apart.
// No bursts: nothing is sent.
struct Transmission {
    int delayMs = 0;
    int gapMs = 0;
    std::vector<Bytes> bursts;

    bool empty() const { return bursts.empty(); }
};

// What the line has seen, for the summary at exit.
struct LineCounts {
    long frames = 0;     // 8-byte frames taken off the line
    long garbled = 0;    // ... of them ignored for a wrong CRC
    long foreignTo = 0;  // ... ignored as meant for another address
    long broadcasts = 0; // ... applied without a reply
    long requests = 0;   // ... meant for this sensor
    long collided = 0;   // ... that several sensors would answer at once: taken, but not answered
    long replies = 0;    // replies put on the line
    long dropped = 0;
    long corrupted = 0;
    long exceptions = 0;
    long foreign = 0;
    long late = 0;
    long split = 0;
    long vanished = 0;
    long partial = 0; // bytes of broken-off frames thrown away
};

std::string SummaryText(const LineCounts& counts);

// Splits bytes into n bursts as equal as the length allows (never an empty burst).
std::vector<Bytes> SplitIntoBursts(const Bytes& bytes, int n);
// The address that a foreign reply comes from: the next one up, 247 wrapping to 1.
uint8_t ForeignAddress(uint8_t address);

// The sensor (or the sensors of one line) behind a line with faults: turns each request frame into what goes
// back on the line.
class Responder {
public:
    Responder(RequestTaker& sensor, const FaultSettings& faults, uint64_t seed);

    Transmission respond(std::span<const uint8_t> frame);

    LineCounts& counts() { return counts_; }
    const LineCounts& counts() const { return counts_; }

private:
    RequestTaker& sensor_;
    FaultSettings faults_;
    Random random_;
    LineCounts counts_;
};

} // namespace t7k5::sim
