#pragma once

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

namespace t7k5 {

// The steady clock's time in nanoseconds: the time of every byte a line reports, and of the session.
qint64 MonotonicNs();

// The line a session talks to, whatever carries it: a serial device, RTU frames over a TCP socket, or
// Modbus TCP (which takes the session's RTU frames and gives back RTU-shaped replies, CRC added, so that
// the session judges one kind of frame).
class Line : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    // Hands a whole frame to the carrier at once; passed over (nothing sent) while the line is closed.
    virtual void write(const QByteArray& frame) = 0;
    // The rate whose 3.5 characters of silence go before and after every frame (1.75 ms above 19200);
    // 0: no silence rule (Modbus TCP).
    virtual int silenceBaud() const = 0;

Q_SIGNALS:
    // Every frame handed to the carrier and every batch of bytes that came, each with the time
    // (MonotonicNs) the bytes were on the line as well as the carrier can tell.
    void bytesSent(const QByteArray& bytes, qint64 monotonicNs);
    void bytesArrived(const QByteArray& bytes, qint64 monotonicNs);
    // The line was closed, or vanished (adapter pulled, peer gone).
    void closed();
};

} // namespace t7k5
