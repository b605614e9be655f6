#pragma once

#include "Random.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace t7k5::sim {

using Bytes = std::vector<uint8_t>;

// The sensor's holding registers 0..30: 0..4 the live measurements, 5 and 6 spare, 6..30 the
// calibration parameters (register 6 + row; register 6 is row 0).
inline constexpr int kRegisterCount = 31;
inline constexpr int kMeasurementCount = 5;
inline constexpr int kFirstParameterRegister = 6;
inline constexpr int kParameterCount = 25;
inline constexpr int kMaxReadCount = 125;

inline constexpr uint8_t kBroadcastAddress = 0;
inline constexpr uint8_t kReadHoldingRegisters = 0x03;
inline constexpr uint8_t kWriteSingleRegister = 0x06;
// Parameter row r is written through register 0x0A00 + 6 + r.
inline constexpr uint16_t kParameterWriteBase = 0x0A00;
inline constexpr uint16_t kAddressRegister = 0x0B00;
inline constexpr int kLowestAddress = 1;
inline constexpr int kHighestAddress = 247;

// The fixed address query. It goes to address 0xFA with function 0x25, and the sensor answers it whatever
// its own address is.
inline constexpr std::array<uint8_t, 8> kAddressQuery{0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};

enum ExceptionCode : uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    DeviceFailure = 0x04,
};

// The body followed by its CRC-16, low-order byte first.
Bytes WithCrc(Bytes body);
// Recomputes the last two bytes of a reply from the bytes before them.
void RefreshCrc(Bytes& reply);
// address, function | 0x80, code, CRC.
Bytes ExceptionReply(uint8_t address, uint8_t function, uint8_t code);

// Whom a received 8-byte frame concerns, as the sensor sees it.
enum class Addressee {
    Garbled,   // not 8 bytes, or its CRC is wrong: ignored
    Other,     // another device's address: ignored
    Sensor,    // this sensor's address, or the address query: answered
    Broadcast, // address 0: a write is applied, nothing is answered
};

// The Modbus side of the simulated sensor: its address, its registers and what it answers to a request.
// Pure: no clock, no line; the drift is stepped by the caller.
class SimulatedSensor {
public:
    explicit SimulatedSensor(uint8_t address = 100);

    uint8_t address() const { return address_; }
    // Register 0..30 as it would go on the line; 0 outside that range.
    uint16_t reg(int number) const;

    Addressee classify(std::span<const uint8_t> frame) const;
    // Serves one request frame: applies a parameter write or an address change and returns the reply.
    // The reply is empty when nothing is answered: a garbled frame, another address, a broadcast.
    Bytes handle(std::span<const uint8_t> frame);

    // One step of the measurements' slow wander around their usual values, never leaving a plausible band.
    void drift(Random& random);

private:
    Bytes readRegisters(std::span<const uint8_t> frame) const;
    Bytes writeRegister(std::span<const uint8_t> frame);

    uint8_t address_;
    std::array<double, kMeasurementCount> measured_;
    std::array<uint16_t, kParameterCount> parameters_;
};

} // namespace t7k5::sim
