#pragma once

#include "Exchange.h"
#include "Limits.h"
#include "PendingExchange.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <optional>

namespace t7k5 {

class Line;

// One request at a time over a line, with the bus's rules: send it, wait for its reply with a time-out,
// judge the reply against the request (right, CRC error, other address, other function, wrong length,
// wrong echo, exception, no reply), and try again after a time-out or a refused reply. Qt Core only, for
// the programs that may wait (the command-line tool, the gateway); the window never waits and keeps its
// own timing.
//
// The line's silence is kept in every path: before every frame at least 3.5 characters (1.75 ms above
// 19200 baud) and the extra gap since the last byte on the line, sent or received; a sent frame's last
// byte leaves at its write time plus its length at the rate; a retry goes out only once the line has been
// silent. Bytes that come while nothing is pending, while the line settles before a try (they came
// before the request was handed to the line), or after a damaged reply or a time-out are thrown away
// (counted as noise).
//
// From the hand-over on, bytes are the reply's candidates and the reply check (address, function,
// length, CRC, echo) decides: on a first try nothing is thrown away for its timing, so a device that
// answers sooner than the bus's 3.5 characters, or a line with no line time at all, is heard. After a try
// with no reply, its late reply may still be coming in: bytes that arrive within the retry's own line
// time (before the retry can have reached the device) are that late reply, never the retry's. Once a
// right reply has come whole sooner than it and its request take at the rate (which no real line can
// do), the line has shown that it carries no line time, and a retry's reply is taken at once too. No retry
// after an exception reply: the device has answered. Timers only, nothing blocks.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(Line& line, QObject* parent = nullptr);
    ~Session() override;

    // How long a reply may take, from the request handed to the carrier to its last byte.
    void setTimeoutMs(int milliseconds) { timeoutMs_ = milliseconds; }
    int timeoutMs() const { return timeoutMs_; }
    // How many times a request goes out again after a time-out or a refused reply (0: once only).
    void setRetries(int retries) { retries_ = retries < 0 ? 0 : retries; }
    int retries() const { return retries_; }
    // Extra silence before every frame, on top of the 3.5 characters (devices and serial servers that
    // need more).
    void setExtraGapMs(int milliseconds) { extraGapMs_ = milliseconds < 0 ? 0 : milliseconds; }
    int extraGapMs() const { return extraGapMs_; }

    // Starts one exchange and returns at once; finished() tells its end (from the event loop when the
    // line is closed). False, with nothing sent and no finished(), while another exchange is under way.
    bool start(const RequestFrame& request);
    bool busy() const { return phase_ != Phase::Idle; }
    // Ends the exchange under way at once, with no more tries: finished() comes before this returns.
    void cancel();

    Line& line() { return line_; }
    // The try whose reply is awaited, if any.
    const std::optional<PendingExchange>& pending() const { return pending_; }
    // Bytes thrown away: with nothing pending, before a try, as an earlier try's late reply, after a
    // damaged reply.
    qint64 noiseBytes() const { return noiseBytes_; }
    // Whether a right reply has come whole sooner than it and its request take at the rate: the line
    // has no line time, and a retry's reply is taken from its hand-over on.
    bool lineWithoutTime() const { return lineWithoutTime_; }

Q_SIGNALS:
    // Each try, just before its frame goes on the line: what a traffic log takes for a request.
    void requestSent(const t7k5::PendingExchange& pending);
    // A try has ended (its reply judged, its time-out passed): the exchange so far.
    void tryEnded(const t7k5::Exchange& exchange);
    // Bytes that are no reply of any pending request, with the time they were read.
    void noise(const QByteArray& bytes, qint64 monotonicNs);
    // Every frame that went on the line and every batch of bytes that came, with the steady clock's
    // time in nanoseconds.
    void frameSent(const QByteArray& bytes, qint64 monotonicNs);
    void bytesReceived(const QByteArray& bytes, qint64 monotonicNs);
    // An exchange ended: a verdict it keeps, its tries used up, the line closed, or a cancel.
    void finished(const t7k5::Exchange& exchange);

private:
    enum class Phase {
        Idle,
        Quieting, // waiting for the line's silence before a try; whatever comes is thrown away
        Awaiting, // a try is out, its reply is due
    };

    void sent(const QByteArray& bytes, qint64 monotonicNs);
    void arrived(const QByteArray& bytes, qint64 monotonicNs);
    void lineClosed();
    void quietThenTry();
    void sendTry();
    void timedOut();
    void endTry(const ReplyJudgement& judgement, qint64 endNs);
    bool mayRetry(const ReplyJudgement& judgement) const;
    void throwAway(const QByteArray& bytes, qint64 monotonicNs);
    void finish();
    qint64 silenceNs() const;

    Line& line_;
    int timeoutMs_ = DefaultTimeoutMs;
    int retries_ = 0; // one try unless the front end asks for more
    int extraGapMs_ = 0;
    QTimer timeout_;
    QTimer quiet_;
    Phase phase_ = Phase::Idle;
    Exchange current_;
    std::optional<PendingExchange> pending_;
    // When the last byte on the line, sent or received, was there: the silence is counted from it.
    qint64 lastByteNs_ = 0;
    qint64 noiseBytes_ = 0;
    // The try's own time on the line at the rate; whether the line has shown it has no line time.
    qint64 tryLineNs_ = 0;
    bool lineWithoutTime_ = false;
    // Counts the exchanges started, so that a queued end belongs to the exchange that queued it.
    quint64 started_ = 0;
};

} // namespace t7k5
