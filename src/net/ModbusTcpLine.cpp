/*
 * Carries RTU frames over a Modbus TCP connection, rewrapping them in both directions. One
 * transaction is awaited at a time: write records its id, and received passes on only the reply
 * that bears it. Incoming bytes gather in buffer_ until a whole frame can be cut off.
 */
#include "ModbusTcpLine.h"

#include "LineBytes.h"
#include "Mbap.h"

namespace t7k5 {

namespace {

QByteArray RawOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

void ModbusTcpLine::write(const QByteArray& frame) {
    if (!isOpen())
        return;
    // The id wraps from 65535 to 0. It is stored only after a successful send, so a failed one
    // leaves the awaited transaction as it was.
    const auto tcp = RtuToMbap(BytesOf(frame), static_cast<uint16_t>(transactionId_ + 1));
    if (!tcp)
        return; // not a whole RTU frame with its CRC: nothing to send
    if (!send(RawOf(EncodeMbap(*tcp))))
        return;
    transactionId_ = tcp->transactionId;
    awaited_ = transactionId_;
    Q_EMIT bytesSent(frame, MonotonicNs());
}

void ModbusTcpLine::connected() {
    // Leftovers from an earlier connection would be read as the start of the first new frame.
    buffer_.clear();
    awaited_.reset();
}

void ModbusTcpLine::received(const QByteArray& bytes, qint64 monotonicNs) {
    buffer_ += bytes;
    // TCP keeps no frame boundaries: one delivery may hold part of a frame or several.
    for (;;) {
        const MbapDecoded decoded = DecodeMbap(BytesOf(buffer_));
        if (decoded.status == MbapStatus::NeedMore)
            return;
        if (decoded.status != MbapStatus::Frame) {
            // After a bad header there is no telling where the next frame starts, so everything
            // gathered is dropped.
            buffer_.clear();
            giveUp(decoded.status == MbapStatus::WrongProtocol
                       ? QStringLiteral("the far end sent a frame that is not Modbus TCP (protocol id)")
                       : QStringLiteral("the far end sent a Modbus TCP frame of a wrong length"));
            return;
        }
        buffer_.remove(0, static_cast<qsizetype>(decoded.consumed));
        if (awaited_ && decoded.frame.transactionId == *awaited_) {
            // Cleared before the signal, so that a slot which writes the next request at once does
            // not have its new awaited id wiped.
            awaited_.reset();
            Q_EMIT bytesArrived(RawOf(MbapToRtu(decoded.frame)), monotonicNs);
        }
    }
}

} // namespace t7k5
