#include "Session.h"

#include "BusTiming.h"
#include "Crc16.h"
#include "Line.h"
#include "LineBytes.h"

#include <algorithm>

namespace t7k5 {

namespace {

constexpr qint64 NsPerMs = 1'000'000;

// Whole milliseconds to wait until at least ns have passed.
int CeilMs(qint64 ns) {
    return static_cast<int>((ns + NsPerMs - 1) / NsPerMs);
}

} // namespace

Session::Session(Line& line, QObject* parent) : QObject(parent), line_(line) {
    for (QTimer* timer : {&timeout_, &quiet_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&timeout_, &QTimer::timeout, this, &Session::timedOut);
    connect(&quiet_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Quieting)
            quietThenTry();
    });
    connect(&line_, &Line::bytesSent, this, &Session::sent);
    connect(&line_, &Line::bytesArrived, this, &Session::arrived);
    connect(&line_, &Line::closed, this, &Session::lineClosed);
}

Session::~Session() {
    line_.disconnect(this);
}

qint64 Session::silenceNs() const {
    return FrameSilenceNs(line_.silenceBaud());
}

bool Session::start(const RequestFrame& request) {
    if (busy())
        return false;
    current_ = Exchange{};
    current_.request = request;
    pending_.reset();
    phase_ = Phase::Quieting;
    if (!line_.isOpen()) {
        current_.sentNs = current_.endNs = MonotonicNs();
        // finished() comes from the event loop, as it does for every other end; a cancel may come first.
        const quint64 startedAs = ++started_;
        QMetaObject::invokeMethod(
            this,
            [this, startedAs] {
                if (busy() && started_ == startedAs)
                    finish();
            },
            Qt::QueuedConnection);
        return true;
    }
    quietThenTry();
    return true;
}

void Session::cancel() {
    if (!busy())
        return;
    current_.cancelled = true;
    if (phase_ == Phase::Awaiting)
        current_.endNs = MonotonicNs();
    finish();
}

void Session::quietThenTry() {
    if (!line_.isOpen()) {
        current_.lineClosed = current_.sent;
        current_.endNs = MonotonicNs();
        finish();
        return;
    }
    // Silence since the last byte on the line, sent or received, and the extra gap on top.
    const qint64 readyAt = lastByteNs_ + silenceNs() + qint64{extraGapMs_} * NsPerMs;
    const qint64 now = MonotonicNs();
    if (now >= readyAt) {
        sendTry();
        return;
    }
    quiet_.start(CeilMs(readyAt - now));
}

void Session::sendTry() {
    const QByteArray frame = FrameBytes(current_.request);
    const int rate = line_.silenceBaud();
    const qint64 transmitNs = CharactersNs(frame.size(), rate);
    // After a try with no reply, its late reply may still come while the retry is on its way to the
    // device: what arrives within the retry's own line time is taken for that late reply, unless the line
    // has shown it has no line time (its replies come sooner than a request takes at the rate).
    const bool afterNoReply = current_.tries > 0 && current_.judgement.verdict == ReplyVerdict::NoReply;
    const qint64 lateReplyNs = afterNoReply && !lineWithoutTime_ ? transmitNs : 0;
    const qint64 now = MonotonicNs();
    pending_ = PendingExchange::Of(current_.request, now, lateReplyNs, qint64{timeoutMs_} * NsPerMs);
    tryLineNs_ = transmitNs;
    current_.reply.clear();
    current_.judgement = {};
    current_.sent = true;
    current_.tries += 1;
    phase_ = Phase::Awaiting;
    Q_EMIT requestSent(*pending_);
    line_.write(frame);
    current_.sentNs = MonotonicNs();
    // A carrier that takes the bytes at once has them on the line for their length at the rate.
    lastByteNs_ = std::max(lastByteNs_, now + transmitNs);
    if (phase_ == Phase::Awaiting)
        timeout_.start(timeoutMs_);
}

void Session::sent(const QByteArray& bytes, qint64 monotonicNs) {
    lastByteNs_ = std::max(lastByteNs_, monotonicNs + CharactersNs(bytes.size(), line_.silenceBaud()));
    Q_EMIT frameSent(bytes, monotonicNs);
}

void Session::arrived(const QByteArray& bytes, qint64 monotonicNs) {
    lastByteNs_ = std::max(lastByteNs_, monotonicNs);
    Q_EMIT bytesReceived(bytes, monotonicNs);
    if (phase_ != Phase::Awaiting || !pending_ || !pending_->canBeReplyAt(monotonicNs)) {
        // Nothing pending, the line settling before a try, or an earlier try's late reply coming in
        // while the retry is on its way: no reply of this request.
        throwAway(bytes, monotonicNs);
        return;
    }
    current_.reply += bytes;
    const auto reply = BytesOf(current_.reply);
    if (!pending_->isWhole(reply))
        return;
    endTry(pending_->judge(reply), monotonicNs);
}

void Session::timedOut() {
    if (phase_ != Phase::Awaiting || !pending_)
        return;
    const auto reply = BytesOf(current_.reply);
    // A reply complete in itself (its CRC right) is judged, shorter than expected as it may be.
    const bool judged = pending_->isWhole(reply) || HasValidCrc(reply);
    endTry(judged ? pending_->judge(reply) : ReplyJudgement{ReplyVerdict::NoReply, 0}, MonotonicNs());
}

bool Session::mayRetry(const ReplyJudgement& judgement) const {
    switch (judgement.verdict) {
    case ReplyVerdict::NoReply:
    case ReplyVerdict::CrcError:
    case ReplyVerdict::WrongLength:
    case ReplyVerdict::OtherAddress:
    case ReplyVerdict::OtherFunction:
        return true;
    case ReplyVerdict::Right:
    case ReplyVerdict::WrongEcho: // the device has answered, differently
    case ReplyVerdict::Exception: // the device has answered: refused
        return false;
    }
    return false;
}

void Session::endTry(const ReplyJudgement& judgement, qint64 endNs) {
    timeout_.stop();
    // A right reply whole sooner than the request and the reply take together at the rate from the
    // hand-over on: the line carries no line time (a pseudo-terminal, a virtual null modem), and a retry's
    // reply may come at once too.
    if (judgement.right() && pending_ &&
        endNs - pending_->sentNs < tryLineNs_ + CharactersNs(current_.reply.size(), line_.silenceBaud()))
        lineWithoutTime_ = true;
    pending_.reset();
    current_.judgement = judgement;
    current_.endNs = endNs;
    Q_EMIT tryEnded(current_);
    if (!busy())
        return; // cancelled from tryEnded
    if (judgement.right() || !mayRetry(judgement) || current_.tries > retries_) {
        finish();
        return;
    }
    // What is left of a damaged or late reply is thrown away while the line settles; then the retry.
    phase_ = Phase::Quieting;
    quietThenTry();
}

void Session::lineClosed() {
    if (!busy())
        return;
    current_.lineClosed = true;
    current_.endNs = MonotonicNs();
    finish();
}

void Session::throwAway(const QByteArray& bytes, qint64 monotonicNs) {
    noiseBytes_ += bytes.size();
    Q_EMIT noise(bytes, monotonicNs);
}

void Session::finish() {
    timeout_.stop();
    quiet_.stop();
    pending_.reset();
    phase_ = Phase::Idle;
    const Exchange done = current_;
    Q_EMIT finished(done);
}

} // namespace t7k5
