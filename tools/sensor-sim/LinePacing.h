#pragma once

#include "ReplyFaults.h"

#include <cstdint>
#include <vector>

namespace t7k5::sim {

// The line's timing at a baud rate: a byte takes 10 bit times (start, 8 data bits, stop).
struct LineTiming {
    int64_t byteUs = 0;       // time on the line of one byte; 0 when not paced
    int64_t turnaroundUs = 0; // silence between the request and the reply; 0 when not paced
    int64_t silenceUs = 0;    // a gap this long inside a request ends it (at least a few ms)
};

LineTiming TimingForBaud(int baud, bool paced);

// One byte of a reply and the moment it is due on the line.
struct TimedByte {
    int64_t dueUs = 0;
    uint8_t byte = 0;
    bool endsReply = false; // the reply's last byte
};

// When each byte of a reply goes out if the reply may start at startUs: after the turnaround and the
// reply's own delay, one byte time after the other, with the gap between bursts. Not paced, every byte of
// a burst is due at the burst's start.
std::vector<TimedByte> ScheduleReply(const Transmission& reply, const LineTiming& timing, int64_t startUs);

} // namespace t7k5::sim
