/*
 * Tallies readings by status and answered ones by response time as well: 30 ms raises the 0.05
 * bucket and every later one, not 0.02.
 */
#include "PollStatistics.h"

#include "Reading.h"

namespace t7k5::gateway {

void PollStatistics::add(const Reading& reading) {
    ++byStatus_[reading.status];
    if (!reading.responseMs)
        return;
    const double seconds = *reading.responseMs / 1000.0;
    ++answered_;
    responseSecondsSum_ += seconds;
    for (std::size_t k = 0; k < BucketBounds.size(); ++k)
        if (seconds <= BucketBounds[k])
            ++buckets_[k];
}

} // namespace t7k5::gateway
