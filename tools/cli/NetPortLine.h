#pragma once

#include "PortLine.h"

#include <memory>

namespace t7k5::cli {

// Whether --port names a line over the network (tcp://HOST[:PORT], rtu+tcp://HOST:PORT).
bool IsNetworkPort(const PortChoice& choice);

// Connects to the line over the network --port names: Modbus TCP, or RTU frames over TCP whose silence
// is kept at the far serial line's rate (--baud). Nothing, with the exit status and the message, when
// the name is malformed (ExitUsage) or the host cannot be reached (ExitPort).
std::unique_ptr<PortLine> OpenNetworkPortLine(const PortChoice& choice, int& exitCode, QString& message);

} // namespace t7k5::cli
