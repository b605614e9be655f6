#pragma once

#include "PollCost.h"
#include "PollTiming.h"
#include "RoundTrip.h"
#include "StartUp.h"

#include <QString>
#include <optional>
#include <vector>

namespace t7k5::bench {

struct Figures {
    bool quick = false;
    std::vector<int> bauds;
    std::vector<RoundTripResult> roundTrips; // Line::Sim and Line::BenchLine, each rate
    std::vector<PollTimingResult> pollTimings;
    std::vector<PollCostResult> pollCosts;
    std::optional<StartUpResult> startUp;
    int costSeconds = 0;
    int costIntervalMs = 0;
    QString loadAtStart; // /proc/loadavg when the run began
};

// One markdown table: a row a figure, a column a rate.
QString Table(const Figures& figures);
// The whole results page: the machine, the date, the table, how each figure is taken.
QString ResultsPage(const Figures& figures, const QString& table);

} // namespace t7k5::bench
