/*
 * Simulates several Modbus sensors on one line, answering requests that arrive through a PtyPeer.
 * Each batch of bytes goes from the peer's signal to take(), which cuts it into frames, and to
 * answer(), which logs the request, updates that sensor's registers and sends a reply a little
 * later. Requests it cannot serve get no reply, so the master sees a timeout.
 */
#include "ScriptedBus.h"

#include "HexBytes.h"

#include <QTimer>

namespace t7k5::test {

ScriptedBus::ScriptedBus(PtyPeer& peer) : peer_(peer) {
    connect(&peer_, &PtyPeer::bytesRead, this, [this] { take(); });
}

void ScriptedBus::addSensor(int address) {
    sensors_[address].fill(0);
}

void ScriptedBus::take() {
    buffer_ += peer_.takeReceived();
    // Read and single-write requests are both 8 bytes long with their CRC; a shorter rest waits
    // for more bytes.
    while (buffer_.size() >= 8) {
        const QByteArray frame = buffer_.left(8);
        buffer_.remove(0, 8);
        answer(frame);
    }
}

void ScriptedBus::answer(const QByteArray& frame) {
    const auto at = [&](int k) { return static_cast<uint8_t>(frame[k]); };
    const int address = at(0);
    const int function = at(1);
    const int reg = at(2) << 8 | at(3);
    const int value = at(4) << 8 | at(5);
    requests.push_back({address, function, reg});
    if (silent.count(address) || !sensors_.count(address))
        return;
    auto& registers = sensors_[address];
    QByteArray reply;
    if (function == ReadHoldingRegisters) {
        if (reg + value > RegisterCount)
            return;
        // Two registers read from address 100 start the reply with 640304: address, function and 4
        // data bytes.
        QByteArray hex = QByteArray::number(address, 16).rightJustified(2, '0') + "03" +
                         QByteArray::number(value * 2, 16).rightJustified(2, '0');
        for (int k = 0; k < value; ++k)
            hex +=
                QByteArray::number(registers[static_cast<std::size_t>(reg + k)], 16).rightJustified(4, '0');
        reply = RawWithCrc(hex);
    } else if (function == WriteSingleRegister && reg == AddressRegister) {
        reply = frame;
        if (value != address) {
            // The registers move to the new address before the old entry, which the reference
            // points into, is erased. The reply still carries the old address.
            sensors_[value] = registers;
            sensors_.erase(address);
        }
    } else if (function == WriteSingleRegister) {
        const std::optional<int> row = ParameterRowOfWriteRegister(reg);
        if (!row)
            return;
        // A stubborn row echoes the write like the others but keeps its old value, which only
        // reading it back reveals.
        if (!stubbornRows.count(*row))
            registers[ParameterReadRegister(*row)] = static_cast<uint16_t>(value);
        reply = frame;
    } else {
        return;
    }
    QTimer::singleShot(5, &peer_, [this, reply] { peer_.write(reply); });
}

} // namespace t7k5::test
