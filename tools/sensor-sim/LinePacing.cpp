/*
 * Turns a baud rate into microsecond timings, then uses them to give each byte of a reply its due
 * time; nothing here waits or sends.
 */
#include "LinePacing.h"

#include <algorithm>

namespace t7k5::sim {

namespace {
constexpr int64_t kMicroseconds = 1'000'000;
constexpr int64_t kBitsPerByte = 10;
constexpr int64_t kMinimumSilenceUs = 5'000;
constexpr int64_t kMinimumTurnaroundUs = 3'000;
} // namespace

LineTiming TimingForBaud(int baud, bool paced) {
    // Keeps the divisions below from dividing by zero.
    const int64_t rate = std::max(baud, 1);
    // 3.5 character times, the silence that ends a Modbus RTU frame.
    const int64_t threeAndHalfCharsUs = 35 * kMicroseconds / rate;
    LineTiming t;
    // At 9600 baud, 3645 us gives way to the 5000 us minimum; at 1200, 29166 us stands.
    t.silenceUs = std::max(threeAndHalfCharsUs, kMinimumSilenceUs);
    if (paced) {
        t.byteUs = kBitsPerByte * kMicroseconds / rate;
        t.turnaroundUs = std::max(threeAndHalfCharsUs, kMinimumTurnaroundUs);
    }
    return t;
}

std::vector<TimedByte> ScheduleReply(const Transmission& reply, const LineTiming& timing, int64_t startUs) {
    std::vector<TimedByte> bytes;
    int64_t at = startUs + timing.turnaroundUs + int64_t{reply.delayMs} * 1000;
    for (std::size_t b = 0; b < reply.bursts.size(); ++b) {
        if (b > 0)
            at += int64_t{reply.gapMs} * 1000;
        for (uint8_t byte : reply.bursts[b]) {
            at += timing.byteUs; // due once its last bit is on the line
            bytes.push_back({at, byte, false});
        }
    }
    // A reply without bytes has no last one to mark, and back() would be undefined.
    if (!bytes.empty())
        bytes.back().endsReply = true;
    return bytes;
}

} // namespace t7k5::sim
