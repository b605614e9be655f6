#pragma once

#include "PtyPeer.h"
#include "RegisterMap.h"

#include <QByteArray>
#include <QObject>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace t7k5::test {

// The far end of a line as a bus of sensors, each with its 31 registers: reads (function 3) answered from
// them, parameter writes echoed and kept, address changes echoed and taken; 5 ms after each request. A
// stubborn row echoes a write but keeps the value it holds; a silent address answers nothing. Every
// request is kept, in order.
class ScriptedBus : public QObject {
public:
    struct Request {
        int address;
        int function;
        int registerNumber;
    };

    explicit ScriptedBus(PtyPeer& peer);

    void addSensor(int address);
    bool has(int address) const { return sensors_.count(address) > 0; }
    uint16_t registerOf(int address, int registerNumber) const {
        return sensors_.at(address)[static_cast<std::size_t>(registerNumber)];
    }
    void setRegister(int address, int registerNumber, uint16_t value) {
        sensors_[address][static_cast<std::size_t>(registerNumber)] = value;
    }

    std::set<int> silent;
    std::set<int> stubbornRows;
    std::vector<Request> requests;

private:
    void take();
    void answer(const QByteArray& frame);

    PtyPeer& peer_;
    QByteArray buffer_; // every request is 8 bytes
    std::map<int, std::array<uint16_t, RegisterCount>> sensors_;
};

} // namespace t7k5::test
