#pragma once

#include "Support.h"

#include <QStringList>

namespace t7k5::bench {

struct PollTimingResult {
    int baud = 0;
    int intervalMs = 0;
    int periods = 0;          // request-to-request periods measured
    Summary deviation;        // ms, period - interval (signed)
    Summary absDeviation;     // ms, |period - interval|
    Summary tickAbsDeviation; // ms, |period - interval| of the ticks, taken as each tick's handler returns
    Summary sendLatency;      // ms, tick handler returned -> the request read from the line
    int replies = 0;          // replies the window received (receive events)
    QStringList errors;
};

// "循环" at intervalMs against the bench's own sensor on a pseudo-terminal, which timestamps each
// request as it reaches the line; ticks + 1 requests give ticks periods.
PollTimingResult RunPollTiming(int baud, int intervalMs, int ticks);

} // namespace t7k5::bench
