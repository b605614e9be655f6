#pragma once

#include "Paths.h"

#include "EventProbe.h"

#include <QStringList>
#include <array>
#include <utility>
#include <vector>

namespace t7k5::bench {

// What one polling process reported about itself.
struct PollCost {
    double cpuMs = 0;    // CPU time (user + system) spent while polling
    double seconds = 0;  // how long it polled
    int polls = 0;       // requests sent
    int replies = 0;     // replies taken
    long rssStartKb = 0; // resident when polling started
    long rssEndKb = 0;   // resident when polling ended
    long peakKb = 0;     // peak resident over the whole process (VmHWM)
    bool ok = false;
    // The window only: its thread's time by kind of event, and its paint events by widget (ms).
    std::array<double, BusyKinds> busyMs{};
    std::vector<std::pair<QString, double>> paintMs; // most expensive first
};

struct PollCostResult {
    int baud = 0;
    int intervalMs = 0;
    PollCost window;  // on the offscreen platform
    PollCost windowX; // under an X server (Xvfb)
    PollCost modbus;
    QStringList errors;
};

// For each rate: a t7k5-like process (the window, "循环" at intervalMs) on the offscreen platform, the
// same under an X server of the bench's own (Xvfb), and a libmodbus loop at the same rate, each against
// a simulated sensor of its own, all run side by side.
std::vector<PollCostResult> RunPollCost(const Paths& paths, const std::vector<int>& bauds, int intervalMs,
                                        int seconds);

} // namespace t7k5::bench
