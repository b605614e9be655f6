#include "SimulatedSensor.h"

#include "Crc16.h"
#include "RequestFrames.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace t7k5::sim {

namespace {

// One measurement: its usual value, how far one drift step may move it, the band it stays in, and the
// factor that turns it into a register (hundredths, or whole units).
struct Channel {
    double usual;
    double step;
    double low;
    double high;
    double scale;
};

constexpr std::array<Channel, kMeasurementCount> kChannels{{
    {23.0, 0.04, 15.0, 32.0, 100.0},  // air temperature, degrees Celsius, in hundredths
    {56.0, 0.15, 35.0, 80.0, 100.0},  // air humidity, %Rh, in hundredths
    {850.0, 6.0, 400.0, 1400.0, 1.0}, // illuminance, whole units of 10 lux
    {18.5, 0.02, 10.0, 26.0, 100.0},  // soil temperature, degrees Celsius, in hundredths
    {32.1, 0.08, 15.0, 50.0, 100.0},  // soil moisture, %, signed hundredths
}};

// How strongly a drift step pulls a measurement back towards its usual value.
constexpr double kPullBack = 0.02;

// The calibration parameters as the sensor leaves the factory, by row. Row 23, the soil temperature's
// lower range limit, is negative: -40 degrees Celsius.
constexpr std::array<int, kParameterCount> kFactoryParameters{
    0,    10000, 0, 0, 5000, 0,   5000, // carbon dioxide: voltage, scaling (1.0000), offset, low, high, range
    0,    0,                            // temperature and humidity offsets
    10,   0,                            // illuminance range scaling and offset
    2500, 100,   0, 0, 2500, 0,   100,  // soil moisture: voltage, scaling, offset, low, high, range 0..100
    2500, 100,   0, 0, 2500, -40, 80, // soil temperature: voltage, scaling, offset, low, high, range -40..80
};

// A signed value as a 16-bit register, in two's complement.
constexpr uint16_t AsRegister(long value) {
    return static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
}

uint16_t Word(std::span<const uint8_t> frame, std::size_t at) {
    return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

} // namespace

bool IsAddressQuery(std::span<const uint8_t> frame) {
    const RequestFrame query = AddressQueryFrame();
    return std::equal(frame.begin(), frame.end(), query.begin(), query.end());
}

SimulatedSensor::SimulatedSensor(uint8_t address) : address_(address) {
    for (int k = 0; k < kMeasurementCount; ++k)
        measured_[static_cast<std::size_t>(k)] = kChannels[static_cast<std::size_t>(k)].usual;
    for (int row = 0; row < kParameterCount; ++row)
        parameters_[static_cast<std::size_t>(row)] =
            AsRegister(kFactoryParameters[static_cast<std::size_t>(row)]);
}

uint16_t SimulatedSensor::reg(int number) const {
    if (number >= 0 && number < kMeasurementCount) {
        const auto k = static_cast<std::size_t>(number);
        return AsRegister(std::lround(measured_[k] * kChannels[k].scale));
    }
    if (const std::optional<int> row = ParameterRowOfRegister(number))
        return parameters_[static_cast<std::size_t>(*row)];
    return 0; // register 5 is spare
}

Addressee SimulatedSensor::classify(std::span<const uint8_t> frame) const {
    if (frame.size() != 8 || !HasValidCrc(frame))
        return Addressee::Garbled;
    if (IsAddressQuery(frame) || frame[0] == address_)
        return Addressee::Sensor;
    if (frame[0] == BroadcastAddress)
        return Addressee::Broadcast;
    return Addressee::Other;
}

Bytes SimulatedSensor::handle(std::span<const uint8_t> frame) {
    const Addressee to = classify(frame);
    if (to != Addressee::Sensor && to != Addressee::Broadcast)
        return {};
    if (IsAddressQuery(frame))
        return AddressQueryReply(address_);

    const bool broadcast = to == Addressee::Broadcast;
    Bytes reply;
    switch (frame[1]) {
    case ReadHoldingRegisters:
        // Reads are never broadcast: there would be nobody to take the answer.
        if (!broadcast)
            reply = readRegisters(frame);
        break;
    case WriteSingleRegister:
        reply = writeRegister(frame);
        break;
    default:
        reply = ExceptionReply(frame[0], frame[1], IllegalFunction);
        break;
    }
    if (broadcast)
        return {};
    return reply;
}

Bytes SimulatedSensor::readRegisters(std::span<const uint8_t> frame) const {
    const int first = Word(frame, 2);
    const int count = Word(frame, 4);
    if (count < 1 || count > kMaxReadCount)
        return ExceptionReply(frame[0], frame[1], IllegalDataValue);
    if (first + count > kRegisterCount)
        return ExceptionReply(frame[0], frame[1], IllegalDataAddress);
    std::vector<uint16_t> registers;
    for (int r = first; r < first + count; ++r)
        registers.push_back(reg(r));
    return RegistersReply(frame[0], frame[1], registers);
}

Bytes SimulatedSensor::writeRegister(std::span<const uint8_t> frame) {
    const uint16_t target = Word(frame, 2);
    const uint16_t value = Word(frame, 4);
    const Bytes echo(frame.begin(), frame.end());
    if (const std::optional<int> row = ParameterRowOfWriteRegister(target)) {
        parameters_[static_cast<std::size_t>(*row)] = value;
        return echo;
    }
    if (target == AddressRegister) {
        if (value < kLowestAddress || value > kHighestAddress)
            return ExceptionReply(frame[0], frame[1], IllegalDataValue);
        // The echo still carries the old address; the new one holds from the next request on.
        address_ = static_cast<uint8_t>(value);
        return echo;
    }
    return ExceptionReply(frame[0], frame[1], IllegalDataAddress);
}

void SimulatedSensor::drift(Random& random) {
    for (std::size_t k = 0; k < measured_.size(); ++k) {
        const Channel& c = kChannels[k];
        double v = measured_[k];
        v += (c.usual - v) * kPullBack + c.step * random.between(-1.0, 1.0);
        measured_[k] = std::clamp(v, c.low, c.high);
    }
}

} // namespace t7k5::sim
