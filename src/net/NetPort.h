#pragma once

#include <QString>
#include <optional>

namespace t7k5 {

// A line reached over the network, as a user names it in place of a serial port:
// "tcp://HOST[:PORT]" speaks Modbus TCP (port 502 when left out), "rtu+tcp://HOST:PORT" carries RTU
// frames over a TCP socket (an Ethernet-to-RS-485 converter; its port has no standard, so it is given).
// HOST is a name, an IPv4 address or an IPv6 address in brackets ("tcp://[::1]:1502").
struct NetPort {
    enum class Kind { ModbusTcp, RtuOverTcp };
    Kind kind = Kind::ModbusTcp;
    QString host;
    quint16 port = 0;
    QString text() const; // as the user wrote it, with the port filled in
};

inline constexpr quint16 ModbusTcpPort = 502;

// Whether text names a network line at all (it begins with "tcp://" or "rtu+tcp://").
bool IsNetPortText(const QString& text);
// The network line text names; nothing, with why, when it is malformed.
std::optional<NetPort> ParseNetPort(const QString& text, QString& error);

} // namespace t7k5
