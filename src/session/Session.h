#pragma once

#include "Exchange.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace t7k5 {

class SerialPort;

// One request at a time over the serial component: send it, wait for its reply with a time-out, judge
// the reply against the request (right, CRC error, other address, other function, wrong length,
// exception, no reply). Qt Core only, for programs without a window; the window's own handlers never
// wait and do not use it.
//
// The session takes over the port's receive event while it lives: threshold 1, every arrival is taken
// at once. Bytes that come while no request is under way are dropped (and still reported by
// bytesReceived), so a late reply never counts for the next request.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(SerialPort& port, QObject* parent = nullptr);
    ~Session() override;

    // How long a reply may take, from the request handed to the device to its last byte.
    void setTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }
    int timeoutMs() const { return timeoutMs_; }

    // Starts one exchange and returns at once; finished() tells its end. False, with nothing sent and
    // no finished(), while another exchange is under way.
    bool start(const RequestFrame& request);
    bool busy() const { return busy_; }

    // Sends the request and waits for its end in an event loop of its own, then returns it. For a
    // program whose thread may wait (the command-line tool), never for the window's.
    Exchange exchange(const RequestFrame& request);

    SerialPort& port() { return port_; }

Q_SIGNALS:
    // Every frame that went on the line and every batch of bytes that came, with the steady clock's
    // time in nanoseconds: what a traffic log hooks on.
    void frameSent(const QByteArray& bytes, qint64 monotonicNs);
    void bytesReceived(const QByteArray& bytes, qint64 monotonicNs);
    // An exchange ended: its reply whole, or its time-out passed, or the port closed.
    void finished(const t7k5::Exchange& exchange);

private:
    void armPort();
    void takeArrivals();
    void noteArrival(qint64 monotonicNs);
    void timedOut();
    void finish();

    SerialPort& port_;
    int timeoutMs_ = 500;
    QTimer timeout_;
    bool busy_ = false;
    Exchange current_;
    qint64 lastArrivalNs_ = 0;
};

} // namespace t7k5
