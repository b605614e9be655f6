#include "Session.h"

#include "LineBytes.h"
#include "ReplyCheck.h"
#include "SerialPort.h"

#include <QEventLoop>
#include <span>

namespace t7k5 {

Session::Session(SerialPort& port, QObject* parent) : QObject(parent), port_(port) {
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, &Session::timedOut);
    connect(&port_, &SerialPort::OnComm, this, &Session::takeArrivals);
    connect(&port_, &SerialPort::bytesSent, this, &Session::frameSent);
    connect(&port_, &SerialPort::bytesArrived, this, [this](const QByteArray& bytes, qint64 ns) {
        lastArrivalNs_ = ns;
        Q_EMIT bytesReceived(bytes, ns);
    });
    armPort();
}

Session::~Session() {
    port_.disconnect(this);
}

void Session::armPort() {
    // Every arrival is taken at once, so that a reply split across reads is put together here.
    port_.setInputMode(1);
    port_.setInputLen(0);
    port_.setRThreshold(1);
}

bool Session::start(const RequestFrame& request) {
    if (busy_)
        return false;
    busy_ = true;
    current_ = Exchange{};
    current_.request = request;
    armPort();
    // A late reply to an earlier request must not be taken for this one's.
    port_.setInBufferCount(0);
    if (!port_.PortOpen()) {
        current_.sentNs = current_.endNs = MonotonicNs();
        // finished() comes from the event loop, as it does for every other end.
        QMetaObject::invokeMethod(this, &Session::finish, Qt::QueuedConnection);
        return true;
    }
    port_.Output(FrameBytes(request));
    current_.sent = true;
    current_.sentNs = MonotonicNs();
    timeout_.start(timeoutMs_);
    return true;
}

Exchange Session::exchange(const RequestFrame& request) {
    Exchange result;
    result.request = request;
    if (busy_)
        return result;
    QEventLoop loop;
    bool done = false;
    const auto connection = connect(this, &Session::finished, &loop, [&](const Exchange& e) {
        result = e;
        done = true;
        loop.quit();
    });
    start(request);
    if (!done)
        loop.exec();
    disconnect(connection);
    return result;
}

void Session::takeArrivals() {
    if (port_.CommEvent() != comEvReceive)
        return; // a line error: the bytes around it tell in the CRC
    const QByteArray bytes = port_.Input();
    if (!busy_ || !current_.sent)
        return; // nobody asked: dropped
    current_.reply += bytes;
    if (!IsWholeReply(BytesOf(current_.reply), current_.request))
        return;
    current_.endNs = lastArrivalNs_;
    current_.judgement = JudgeReply(BytesOf(current_.reply), current_.request);
    finish();
}

void Session::timedOut() {
    if (!busy_)
        return;
    // Bytes the device has read but not yet reported still count.
    current_.reply += port_.Input();
    current_.endNs = MonotonicNs();
    const auto reply = BytesOf(current_.reply);
    if (IsWholeReply(reply, current_.request) || HasValidCrc(reply))
        current_.judgement = JudgeReply(reply, current_.request); // whole, or complete in itself
    else
        current_.judgement = {ReplyVerdict::NoReply, 0};
    finish();
}

void Session::finish() {
    timeout_.stop();
    busy_ = false;
    const Exchange done = current_;
    Q_EMIT finished(done);
}

} // namespace t7k5
