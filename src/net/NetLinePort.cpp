/*
 * Picks the kind of line once, at construction, and keeps it for the port's lifetime; later rate
 * changes reach only the kind that has a serial line behind it.
 */
#include "NetLinePort.h"

#include "ModbusTcpLine.h"
#include "RtuOverTcpLine.h"

namespace t7k5 {

NetLinePort::NetLinePort(const NetPort& port, int rate) : port_(port), rate_(rate) {
    if (port.kind == NetPort::Kind::ModbusTcp)
        line_ = std::make_unique<ModbusTcpLine>(port.host, port.port);
    else
        line_ = std::make_unique<RtuOverTcpLine>(port.host, port.port, rate);
}

bool NetLinePort::setRate(int rate) {
    rate_ = rate;
    // The cast gives null for a Modbus TCP line, whose rate is then merely remembered.
    if (auto* rtu = dynamic_cast<RtuOverTcpLine*>(line_.get()))
        rtu->setFarBaud(rate);
    return true;
}

} // namespace t7k5
