#pragma once

#include "TcpLine.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace t7k5 {

// Modbus TCP to a gateway or any Modbus TCP device. It takes the session's RTU frame and sends it as a
// Modbus TCP frame with a transaction id of its own (the address as the unit id, no CRC); the reply to
// that transaction comes back RTU-shaped (the unit id as the address, CRC added), so that the session
// judges one kind of frame whatever carries it. A reply to any other transaction (one whose time-out
// has passed) is dropped. bytesSent and bytesArrived carry these RTU frames, as the session sees them.
// Modbus TCP has no silence rule.
class ModbusTcpLine : public TcpLine {
    Q_OBJECT
public:
    using TcpLine::TcpLine;

    void write(const QByteArray& frame) override;
    int silenceBaud() const override { return 0; }

    // The transaction id of the last frame sent.
    uint16_t lastTransactionId() const { return transactionId_; }

protected:
    void received(const QByteArray& bytes, qint64 monotonicNs) override;
    void connected() override;

private:
    uint16_t transactionId_ = 0;
    std::optional<uint16_t> awaited_; // the transaction whose reply is due
    QByteArray buffer_;
};

} // namespace t7k5
