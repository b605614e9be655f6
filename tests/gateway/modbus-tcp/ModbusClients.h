#pragma once

#include "CliProcess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::test {

// A Modbus TCP client written out byte by byte over a plain socket, for what the clients this project
// did not write cannot do: frames that are wrong on purpose, half frames, requests sent one behind
// the other, a local address of its choice.
class RawClient {
public:
    // Connects from source (any local address when null); false when no connection came up.
    bool connectTo(quint16 port, const QHostAddress& source = {});
    void send(const QByteArray& bytes);
    // The request for registers [first, first + count) of unit with function 3, as a frame.
    static QByteArray ReadRequest(uint16_t transactionId, uint8_t unit, uint16_t first, uint16_t count);
    // Runs the event loop until bytes make count whole frames (each by its length field), or timeoutMs,
    // or the connection ends.
    QList<QByteArray> replies(int count, int timeoutMs = 10000);
    // Whether the far end closed the connection within timeoutMs, sending nothing meanwhile.
    bool closedByPeer(int timeoutMs);
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

// A reply frame's parts, read here independently of the gateway's own reader.
struct ReplyParts {
    int transactionId = -1;
    int protocolId = -1;
    int unitId = -1;
    QByteArray pdu;
};
ReplyParts PartsOf(const QByteArray& frame);

// The registers of a function 3 reply PDU (function, byte count, registers), or nothing.
std::optional<std::vector<int>> RegistersOf(const QByteArray& pdu);

// pymodbus_clients.py beside the tests, run with Debian's python3 (where pymodbus is installed).
CliResult RunPymodbus(quint16 port, const QStringList& arguments, int timeoutMs = 120000);

// The bands the simulated sensor's measurements stay in (registers 0..4), and its factory parameters
// (registers 7..30, rows 1..24), as 16-bit registers.
bool InSimulatedBands(const std::vector<int>& measurements);
std::vector<int> FactoryParameters();

} // namespace t7k5::test
