#pragma once

#include <cstddef>
#include <vector>

namespace t7k5::bench {

// Order statistics of a sample, in the sample's unit: the one way every benchmark program takes its
// medians and tails. The median is the middle value (the mean of the two middle ones for an even count);
// p99 is the nearest-rank 99th percentile.
struct Summary {
    std::size_t count = 0;
    double min = 0, median = 0, p99 = 0, max = 0, mean = 0;
};
Summary Summarize(std::vector<double> values);

} // namespace t7k5::bench
