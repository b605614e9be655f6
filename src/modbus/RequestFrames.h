#pragma once

#include "RequestFrame.h"

#include <cstdint>

namespace t7k5 {

// Every frame the window sends, complete with its CRC. The window takes the address, function code,
// start register and count from its boxes; the builders take them as bytes.

// The measurement query: count registers from the start register (0 and 5 read the five measurements).
RequestFrame MeasurementQueryFrame(uint8_t address, uint8_t function, uint8_t startRegister, uint8_t count);
// The batch read: every parameter register, 6 .. 30, in one frame.
RequestFrame BatchReadFrame(uint8_t address, uint8_t function);
// The single read of one parameter row: the one register row + 6.
RequestFrame SingleReadFrame(uint8_t address, uint8_t function, int row);
// The parameter write: value into the row's write register 0x0A00 + row + 6, function 6.
RequestFrame ParameterWriteFrame(uint8_t address, int row, uint16_t value);
// The fixed address query FA 25 02 00 00 01 99 FE, which a single sensor on the line answers whatever
// its own address.
RequestFrame AddressQueryFrame();
// The address change: the sensor at currentAddress writes newAddress into register 0x0B00.
RequestFrame AddressChangeFrame(uint8_t currentAddress, uint8_t newAddress);

// Frames by what they ask.
bool IsAddressQuery(const RequestFrame& frame);
bool IsAddressChange(const RequestFrame& frame);
// Register number (bytes 2, 3) and count or value (bytes 4, 5), high byte first.
uint16_t FrameRegister(const RequestFrame& frame);
uint16_t FrameCountOrValue(const RequestFrame& frame);

} // namespace t7k5
