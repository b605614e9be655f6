#include "SensorLine.h"

namespace t7k5::sim {

namespace {

// The drift of a lone sensor: the seed's, set apart from the faults' draws.
constexpr uint64_t kDriftSalt = 0x9E3779B97F4A7C15ull;
// A sensor after the first starts this many drift steps into its own wander, so that the sensors of one
// line show different values from the first read on.
constexpr int kHeadStartSteps = 60;

} // namespace

SensorLine::SensorLine(std::span<const int> addresses, uint64_t seed) {
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        sensors_.emplace_back(static_cast<uint8_t>(addresses[i]));
        drift_.emplace_back(seed ^ kDriftSalt ^ (i * 0xD1B54A32D192ED03ull));
        for (std::size_t step = 0; step < i * kHeadStartSteps; ++step)
            sensors_.back().drift(drift_.back());
    }
}

std::vector<std::size_t> SensorLine::addressed(std::span<const uint8_t> frame) const {
    std::vector<std::size_t> who;
    const bool query = IsAddressQuery(frame);
    for (std::size_t i = 0; i < sensors_.size(); ++i)
        if (query || frame[0] == sensors_[i].address())
            who.push_back(i);
    return who;
}

Addressee SensorLine::classify(std::span<const uint8_t> frame) const {
    if (sensors_.empty())
        return Addressee::Other;
    const Addressee first = sensors_.front().classify(frame);
    if (first == Addressee::Garbled || first == Addressee::Broadcast)
        return first;
    const std::size_t answering = addressed(frame).size();
    if (answering == 0)
        return Addressee::Other;
    return answering == 1 ? Addressee::Sensor : Addressee::Crowded;
}

Bytes SensorLine::handle(std::span<const uint8_t> frame) {
    switch (classify(frame)) {
    case Addressee::Garbled:
    case Addressee::Other:
        return {};
    case Addressee::Broadcast:
        for (SimulatedSensor& s : sensors_)
            s.handle(frame);
        return {};
    case Addressee::Crowded:
        // Each of them takes the request (a write is applied), but the replies collide: nothing is heard.
        if (!IsAddressQuery(frame))
            for (const std::size_t i : addressed(frame))
                sensors_[i].handle(frame);
        return {};
    case Addressee::Sensor:
        break;
    }
    return sensors_[addressed(frame).front()].handle(frame);
}

void SensorLine::drift() {
    for (std::size_t i = 0; i < sensors_.size(); ++i)
        sensors_[i].drift(drift_[i]);
}

} // namespace t7k5::sim
