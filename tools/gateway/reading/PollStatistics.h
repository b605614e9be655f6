#pragma once

#include <QMap>
#include <QString>
#include <array>

namespace t7k5::gateway {

struct Reading;

// What the polls of one sensor came to: how many ended with each status word and how long the answered
// ones took. Fed with every reading the board takes; /metrics shows it.
class PollStatistics {
public:
    // Upper bounds of the response-time buckets, in seconds (Prometheus's "le"); one more counts all.
    static constexpr std::array<double, 10> BucketBounds{0.005, 0.01, 0.02, 0.05, 0.1,
                                                         0.2,   0.5,  1.0,  2.0,  5.0};

    void add(const Reading& reading);

    const QMap<QString, quint64>& byStatus() const { return byStatus_; }
    // Cumulative counts: bucket k holds the answered polls that took at most BucketBounds[k].
    const std::array<quint64, BucketBounds.size()>& buckets() const { return buckets_; }
    quint64 answered() const { return answered_; }
    double responseSecondsSum() const { return responseSecondsSum_; }

private:
    QMap<QString, quint64> byStatus_;
    std::array<quint64, BucketBounds.size()> buckets_{};
    quint64 answered_ = 0;
    double responseSecondsSum_ = 0.0;
};

} // namespace t7k5::gateway
