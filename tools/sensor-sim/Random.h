#pragma once

#include <cstdint>
#include <random>

namespace t7k5::sim {

// A seeded source of chance for the faults and the drift. std::mt19937_64 is fully specified and the
// conversions below are our own, so one seed gives the same run on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    // True with probability p: never for p <= 0, always for p >= 1.
    bool chance(double p) { return uniform() < p; }
    // Uniform in [low, high).
    double between(double low, double high) { return low + (high - low) * uniform(); }
    // Uniform in 0 .. n-1; n must be at least 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(uniform() * n); }

private:
    std::mt19937_64 engine_;
};

} // namespace t7k5::sim
