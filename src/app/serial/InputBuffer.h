#pragma once

#include <QByteArray>
#include <cstdint>

namespace t7k5 {

// The serial component's input: the bytes received and not yet taken, in order of arrival, and the
// bookkeeping of the receive event for the threshold RThreshold.
//
// The event is raised when an arrival leaves at least threshold bytes waiting (never while the
// threshold is 0 or below), and not again while one raised event is still waiting to be delivered.
// When it is delivered it is still due only if at least threshold bytes wait then: the bytes may
// have been taken, or the threshold raised, since it was raised.
class InputBuffer {
public:
    // Bytes received, after those that came before.
    void append(const QByteArray& bytes) { bytes_.append(bytes); }
    qsizetype size() const { return bytes_.size(); }
    // Discards every waiting byte. A receive event already raised stays raised, and is dropped when it
    // is delivered unless enough bytes have come by then.
    void clear() { bytes_.clear(); }
    // Every waiting byte, in order of arrival.
    QByteArray takeAll();
    // The first count bytes, or every waiting byte when no more than count wait (or count is 0 or
    // below).
    QByteArray take(qsizetype count);

    void setThreshold(int16_t count) { threshold_ = count; }
    int16_t threshold() const { return threshold_; }

    // After bytes arrived: true when the receive event is to be raised now. It then counts as raised
    // until receiveDelivered().
    bool raiseReceive();
    // When a raised receive event is delivered: true when it is still due. Either way it no longer
    // counts as raised.
    bool receiveDelivered();
    bool receiveRaised() const { return receiveRaised_; }

private:
    bool enoughWait() const { return threshold_ > 0 && bytes_.size() >= threshold_; }

    QByteArray bytes_;
    int16_t threshold_ = 0;
    bool receiveRaised_ = false;
};

} // namespace t7k5
