#pragma once

#include "Random.h"
#include "SimulatedSensor.h"

#include <cstdint>
#include <span>
#include <vector>

namespace t7k5::sim {

// The sensors of one line, each at its own address with its own registers and its own drift. A request
// reaches every sensor, as on RS-485; the one at its address answers. Where more than one would answer
// at once — the address query with several sensors on the line, or two sensors given the same address —
// nobody is heard: their replies would collide on the line. A write is still applied by each of them.
class SensorLine : public RequestTaker {
public:
    // One sensor at each address; seed gives each its drift (the first one the drift a lone sensor has).
    SensorLine(std::span<const int> addresses, uint64_t seed);

    std::size_t size() const { return sensors_.size(); }
    SimulatedSensor& sensor(std::size_t i) { return sensors_[i]; }
    const SimulatedSensor& sensor(std::size_t i) const { return sensors_[i]; }

    Addressee classify(std::span<const uint8_t> frame) const override;
    Bytes handle(std::span<const uint8_t> frame) override;

    // One step of every sensor's drift.
    void drift();

private:
    // The sensors that would answer the frame: the one at its address, or all for the address query.
    std::vector<std::size_t> addressed(std::span<const uint8_t> frame) const;

    std::vector<SimulatedSensor> sensors_;
    std::vector<Random> drift_;
};

} // namespace t7k5::sim
