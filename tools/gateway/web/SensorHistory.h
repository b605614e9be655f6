#pragma once

#include "RegisterMap.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace t7k5::web {

// The good readings of one sensor that the gateway keeps in memory for the page's trends and the history API.
//
// Two tiers, by history_minutes:
// - every reading of the last min(history_minutes, 60) minutes, as it came;
// - when history_minutes is above 60, also one reading a minute for the whole history_minutes: the last good
//   reading of each minute (a reading, not an average, so every point is a value the sensor gave).
// A request for the history gets the minute tier before the first reading the fine tier still holds, then
// the fine tier. Readings are kept as their five registers and a time: 24 bytes each.
class SensorHistory {
public:
    struct Point {
        qint64 timeMs = 0; // Unix milliseconds
        std::array<uint16_t, MeasurementCount> raw{};
    };

    // intervalMs bounds the fine tier's length: an hour of readings at that interval, and never more than
    // an hour at ten readings a second.
    SensorHistory(int historyMinutes, int intervalMs);

    void add(qint64 timeMs, const std::array<uint16_t, MeasurementCount>& raw);

    // The points from sinceMs on, oldest first, none older than history_minutes before nowMs.
    std::vector<Point> since(qint64 sinceMs, qint64 nowMs) const;

    // Memory the points take, with the minute ring's reserved slots.
    std::size_t bytes() const;
    std::size_t fineCount() const { return fine_.size(); }
    std::size_t minuteCount() const { return minuteCount_; }

private:
    void pruneFine(qint64 nowMs);

    qint64 historyMs_;
    qint64 fineSpanMs_;
    std::size_t fineCap_;
    std::deque<Point> fine_;
    std::vector<Point> minutes_; // ring, empty when history_minutes is 60 or less
    std::size_t minuteHead_ = 0; // slot of the newest minute
    std::size_t minuteCount_ = 0;
};

} // namespace t7k5::web
