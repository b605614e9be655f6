/*
 * Builds the requests and reads their fields back. Each builder ends in Frame, which splits the
 * 16-bit fields and fills in the CRC, so a finished frame can be sent as it is. The predicates and
 * field readers let the reply checks work out from the frame alone what was asked.
 */
#include "RequestFrames.h"

#include "RegisterMap.h"

namespace t7k5 {

namespace {

uint8_t High(uint16_t value) {
    return static_cast<uint8_t>(value >> 8);
}
uint8_t Low(uint16_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

RequestFrame Frame(uint8_t address, uint8_t function, uint16_t registerNumber, uint16_t countOrValue) {
    // The last two zeros only hold the place of the CRC, which CompleteFrame writes over them.
    RequestFrame frame{
        address, function, High(registerNumber), Low(registerNumber), High(countOrValue), Low(countOrValue),
        0,       0};
    CompleteFrame(frame);
    return frame;
}

} // namespace

RequestFrame MeasurementQueryFrame(uint8_t address, uint8_t function, uint8_t startRegister, uint8_t count) {
    return Frame(address, function, startRegister, count);
}

RequestFrame BatchReadFrame(uint8_t address, uint8_t function) {
    return Frame(address, function, ParameterReadRegister(0), ParameterRowCount);
}

RequestFrame SingleReadFrame(uint8_t address, uint8_t function, int row) {
    return Frame(address, function, ParameterReadRegister(row), 1);
}

RequestFrame ParameterWriteFrame(uint8_t address, int row, uint16_t value) {
    // Row 2, for example, is written through register 0x0A08.
    return Frame(address, WriteSingleRegister, ParameterWriteRegister(row), value);
}

RequestFrame AddressQueryFrame() {
    return Frame(AddressQueryAddress, AddressQueryFunction, 0x0200, 0x0001);
}

RequestFrame AddressChangeFrame(uint8_t currentAddress, uint8_t newAddress) {
    // The new address widens to a 16-bit value, so byte 4 is 0 and byte 5 holds the address.
    // AddressAfterReply relies on finding it there.
    return Frame(currentAddress, WriteSingleRegister, AddressRegister, newAddress);
}

bool IsAddressQuery(const RequestFrame& frame) {
    // All eight bytes count, the CRC included, so a frame not yet completed is not recognised.
    return frame == AddressQueryFrame();
}

bool IsAddressChange(const RequestFrame& frame) {
    return frame[1] == WriteSingleRegister && FrameRegister(frame) == AddressRegister;
}

uint16_t FrameRegister(const RequestFrame& frame) {
    // The bytes are promoted to int before the shift, so the high byte is not lost: 0x0B and 0x00
    // give 0x0B00.
    return static_cast<uint16_t>(frame[2] << 8 | frame[3]);
}

uint16_t FrameCountOrValue(const RequestFrame& frame) {
    return static_cast<uint16_t>(frame[4] << 8 | frame[5]);
}

} // namespace t7k5
