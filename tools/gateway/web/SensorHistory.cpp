/*
 * Keeps one sensor's good readings in a deque of recent readings and, for histories above 60
 * minutes, a ring with one slot a minute. add() feeds both, and since() joins them into one list,
 * taking ring points only from before the deque's first reading so that no reading appears twice.
 */
#include "SensorHistory.h"

#include <algorithm>

namespace t7k5::web {

namespace {
constexpr qint64 MinuteMs = 60'000;
constexpr qint64 HourMs = 60 * MinuteMs;
constexpr std::size_t MostFineReadings = 36'000; // an hour at ten readings a second
} // namespace

SensorHistory::SensorHistory(int historyMinutes, int intervalMs)
    : historyMs_(std::max(1, historyMinutes) * MinuteMs), fineSpanMs_(std::min(historyMs_, HourMs)) {
    const qint64 interval = std::max(1, intervalMs);
    // At 1000 ms over an hour this gives 3,600,000 / 1000 + 2 = 3602 readings; at 50 ms the cap of
    // 36,000 applies.
    fineCap_ = static_cast<std::size_t>(std::min<qint64>(MostFineReadings, fineSpanMs_ / interval + 2));
    if (historyMinutes > 60)
        minutes_.resize(static_cast<std::size_t>(historyMinutes));
}

void SensorHistory::pruneFine(qint64 nowMs) {
    while (!fine_.empty() && (fine_.front().timeMs < nowMs - fineSpanMs_ || fine_.size() > fineCap_))
        fine_.pop_front();
}

void SensorHistory::add(qint64 timeMs, const std::array<uint16_t, MeasurementCount>& raw) {
    fine_.push_back({timeMs, raw});
    pruneFine(timeMs);
    if (minutes_.empty())
        return;
    // A later reading in the same minute replaces the slot, so it ends up holding the minute's
    // last one.
    if (minuteCount_ > 0 && minutes_[minuteHead_].timeMs / MinuteMs == timeMs / MinuteMs) {
        minutes_[minuteHead_] = {timeMs, raw};
        return;
    }
    minuteHead_ = minuteCount_ == 0 ? 0 : (minuteHead_ + 1) % minutes_.size();
    minutes_[minuteHead_] = {timeMs, raw};
    minuteCount_ = std::min(minuteCount_ + 1, minutes_.size());
}

std::vector<SensorHistory::Point> SensorHistory::since(qint64 sinceMs, qint64 nowMs) const {
    const qint64 from = std::max(sinceMs, nowMs - historyMs_);
    const qint64 fineFrom = fine_.empty() ? nowMs + 1 : fine_.front().timeMs;
    std::vector<Point> points;
    // The minute ring, oldest first, up to where the fine tier begins.
    for (std::size_t k = minuteCount_; k > 0; --k) {
        // k - 1 counts back from the newest slot: with 120 full slots and head 5, k = 120 gives
        // slot 6, the oldest.
        const Point& p = minutes_[(minuteHead_ + minutes_.size() - (k - 1)) % minutes_.size()];
        if (p.timeMs >= from && p.timeMs < fineFrom)
            points.push_back(p);
    }
    for (const Point& p : fine_)
        if (p.timeMs >= from)
            points.push_back(p);
    return points;
}

std::size_t SensorHistory::bytes() const {
    return sizeof(*this) + (fine_.size() + minutes_.capacity()) * sizeof(Point);
}

} // namespace t7k5::web
