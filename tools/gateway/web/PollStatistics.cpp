#include "PollStatistics.h"

#include "Verdicts.h"
#include "WebSource.h"

namespace t7k5::web {

bool IsAnswered(const QString& status) {
    // A time-out waited for nothing and a closed port sent nothing: neither is a response time.
    return status != QLatin1String("timeout") && status != QLatin1String(PortStatus);
}

void PollStatistics::add(const SensorReading& reading) {
    ++byStatus_[reading.status];
    if (reading.good())
        lastGood_ = reading.time;
    if (!IsAnswered(reading.status))
        return;
    const double seconds = reading.responseMs / 1000.0;
    ++answered_;
    responseSecondsSum_ += seconds;
    for (std::size_t k = 0; k < BucketBounds.size(); ++k)
        if (seconds <= BucketBounds[k])
            ++buckets_[k];
}

} // namespace t7k5::web
