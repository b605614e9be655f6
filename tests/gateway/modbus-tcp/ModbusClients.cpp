/*
 * Talks Modbus TCP to a server byte by byte, and takes the answers apart for a test to compare.
 * RawClient sends frames as given and cuts the received stream into whole replies; PartsOf splits
 * such a reply into header and PDU, and RegistersOf reads the register values out of that PDU.
 * Waiting for replies turns the event loop, so the server may live in the same process.
 */
#include "ModbusClients.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace t7k5::test {

namespace {

// Big-endian, as Modbus sends its words: 0x01 0x2C gives 300. The casts keep bytes above 0x7F from
// turning negative; the caller makes sure that at + 1 is within the array.
int Word(const QByteArray& bytes, int at) {
    return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

} // namespace

bool RawClient::connectTo(quint16 port, const QHostAddress& source) {
    if (!source.isNull() && !socket_.bind(source))
        return false;
    socket_.connectToHost(QHostAddress::LocalHost, port);
    return socket_.waitForConnected(10000);
}

void RawClient::send(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

QByteArray RawClient::ReadRequest(uint16_t transactionId, uint8_t unit, uint16_t first, uint16_t count) {
    QByteArray frame;
    // The length field is 6: the unit, the function code 3 and two words follow it. Unit 1, first
    // 0 and count 5 end the frame with 01 03 00 00 00 05.
    for (const int b : {transactionId >> 8, transactionId & 0xFF, 0, 0, 0, 6, int(unit), 3, first >> 8,
                        first & 0xFF, count >> 8, count & 0xFF})
        frame += static_cast<char>(b);
    return frame;
}

QList<QByteArray> RawClient::replies(int count, int timeoutMs) {
    QList<QByteArray> frames;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        received_ += socket_.readAll();
        // The length at byte 4 counts what follows the first six bytes. A reply with five
        // registers says 13 (unit, function, byte count, ten data bytes) and is 19 bytes long. An
        // incomplete frame stays in received_ for the next call.
        while (received_.size() >= 6 && received_.size() >= 6 + Word(received_, 4)) {
            const int whole = 6 + Word(received_, 4);
            frames << received_.left(whole);
            received_.remove(0, whole);
        }
        // Checked after reading, so replies that came just before a disconnect are still returned.
        // The list may be shorter or longer than count.
        if (frames.size() >= count || clock.elapsed() > timeoutMs ||
            socket_.state() != QAbstractSocket::ConnectedState)
            return frames;
        // The event loop turns meanwhile: a server in this process serves on.
        QTest::qWait(5);
    }
}

// True only for a close without an answer: bytes that arrive during the wait give false, and are
// dropped.
bool RawClient::closedByPeer(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (socket_.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        QTest::qWait(5);
        if (!socket_.readAll().isEmpty())
            return false;
    }
    return socket_.state() != QAbstractSocket::ConnectedState;
}

ReplyParts PartsOf(const QByteArray& frame) {
    ReplyParts parts;
    // Seven header bytes and at least a function code; anything shorter gives the default parts.
    if (frame.size() < 8)
        return parts;
    parts.transactionId = Word(frame, 0);
    parts.protocolId = Word(frame, 2);
    parts.unitId = static_cast<uint8_t>(frame[6]);
    parts.pdu = frame.mid(7);
    return parts;
}

std::optional<std::vector<int>> RegistersOf(const QByteArray& pdu) {
    // An exception reply fails here, since its function code has the high bit set. Five registers
    // make a PDU of 12 bytes whose byte count is 10.
    if (pdu.size() < 2 || pdu[0] != 3 || static_cast<uint8_t>(pdu[1]) != pdu.size() - 2 ||
        pdu.size() % 2 != 0)
        return std::nullopt;
    std::vector<int> registers;
    for (int at = 2; at + 1 < pdu.size(); at += 2)
        registers.push_back(Word(pdu, at));
    return registers;
}

CliResult RunPymodbus(quint16 port, const QStringList& arguments, int timeoutMs) {
    // Debian's python3, where Debian's pymodbus is installed.
    return RunCli(QStringList{QStringLiteral(T7K5_PYMODBUS_CLIENTS), QString::number(port)} + arguments, {},
                  timeoutMs, QStringLiteral("/usr/bin/python3"));
}

// Expects five values in the order of the bands, both ends included: 1500 passes as the first,
// 1499 does not.
bool InSimulatedBands(const std::vector<int>& m) {
    static const int bands[5][2] = {{1500, 3200}, {3500, 8000}, {400, 1400}, {1000, 2600}, {1500, 5000}};
    if (m.size() != 5)
        return false;
    for (std::size_t k = 0; k < 5; ++k)
        if (m[k] < bands[k][0] || m[k] > bands[k][1])
            return false;
    return true;
}

std::vector<int> FactoryParameters() {
    // 65536 - 40 is -40 as an unsigned 16-bit register, 65496, the form in which RegistersOf
    // returns it.
    return {10000, 0, 0,    5000, 0,   5000, 0,   0, 10, 0,    2500,       100,
            0,     0, 2500, 0,    100, 2500, 100, 0, 0,  2500, 65536 - 40, 80};
}

} // namespace t7k5::test
