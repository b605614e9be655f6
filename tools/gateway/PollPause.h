#pragma once

#include <QtGlobal>
#include <algorithm>

namespace t7k5::gateway {

// The longest pause between two polls of a sensor that has stopped answering, unless its own interval is
// longer: a dead sensor is still asked now and then, and takes little of the line.
inline constexpr qint64 LongestBackOffMs = 60'000;

// The pause before a sensor's next poll, after `missed` polls in a row without a right reply: its interval
// while it has missed fewer than offlineAfter; from the miss that makes it offline on, the interval doubled
// for every miss (twice after that miss, four times after the next), up to a minute, or the interval when
// that is longer. Its first answer brings missed, and so the pause, back.
constexpr qint64 PollPauseMs(qint64 intervalMs, int missed, int offlineAfter) {
    const int over = missed - offlineAfter;
    if (over < 0)
        return intervalMs;
    const qint64 longest = std::max(intervalMs, LongestBackOffMs);
    // Shifted no further than 20 places: past a minute long before, and no overflow however long it lasts.
    return std::min(longest, intervalMs << std::min(over + 1, 20));
}

} // namespace t7k5::gateway
