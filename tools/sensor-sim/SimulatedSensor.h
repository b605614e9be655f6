#pragma once

#include "Limits.h"
#include "Random.h"
#include "RegisterMap.h"
#include "ReplyFrames.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace t7k5::sim {

using Bytes = ReplyBytes;
// The sensor's replies are built as the protocol has them.
using t7k5::DeviceFailure;
using t7k5::ExceptionReply;
using t7k5::IllegalDataAddress;
using t7k5::IllegalDataValue;
using t7k5::IllegalFunction;
using t7k5::RefreshCrc;
using t7k5::WithCrc;

// The sensor holds the registers of the register map: 0..4 the live measurements, 5 spare, 6..30 the
// calibration parameters.
inline constexpr int kRegisterCount = RegisterCount;
inline constexpr int kMeasurementCount = MeasurementCount;
inline constexpr int kParameterCount = ParameterRowCount;
// The most registers one read may ask for, as Modbus allows.
inline constexpr int kMaxReadCount = 125;
// The addresses a sensor may be given.
inline constexpr int kLowestAddress = FirstSensorAddress;
inline constexpr int kHighestAddress = LastSensorAddress;

// Whom a received 8-byte frame concerns, as the sensor sees it.
enum class Addressee {
    Garbled,   // not 8 bytes, or its CRC is wrong: ignored
    Other,     // another device's address: ignored
    Sensor,    // this sensor's address, or the address query: answered
    Broadcast, // address 0: a write is applied, nothing is answered
    Crowded,   // several sensors on the line would answer at once: on RS-485 their replies collide
};

// The address query, FA 25 02 00 00 01 99 FE, which a sensor answers whatever its address.
bool IsAddressQuery(std::span<const uint8_t> frame);

// What takes the request frames off a line: one sensor, or the several sensors of one line.
class RequestTaker {
public:
    virtual ~RequestTaker() = default;
    virtual Addressee classify(std::span<const uint8_t> frame) const = 0;
    // Serves one request frame and returns the reply; empty when nothing is answered.
    virtual Bytes handle(std::span<const uint8_t> frame) = 0;
};

// The Modbus side of the simulated sensor: its address, its registers and what it answers to a request.
// Pure: no clock, no line; the drift is stepped by the caller.
class SimulatedSensor : public RequestTaker {
public:
    explicit SimulatedSensor(uint8_t address = 100);

    uint8_t address() const { return address_; }
    // Register 0..30 as it would go on the line; 0 outside that range.
    uint16_t reg(int number) const;

    Addressee classify(std::span<const uint8_t> frame) const override;
    // Serves one request frame: applies a parameter write or an address change and returns the reply.
    // The reply is empty when nothing is answered: a garbled frame, another address, a broadcast.
    Bytes handle(std::span<const uint8_t> frame) override;

    // One step of the measurements' slow wander around their usual values, never leaving a plausible band.
    void drift(Random& random);

private:
    Bytes readRegisters(std::span<const uint8_t> frame) const;
    Bytes writeRegister(std::span<const uint8_t> frame);

    uint8_t address_;
    std::array<double, kMeasurementCount> measured_;
    std::array<uint16_t, ParameterRowCount> parameters_;
};

} // namespace t7k5::sim
