/*
 * Turns the events of a line or a session into trace lines, keeping at most one request in
 * waiting_ and the bytes that came for it in reply_. requestSent stores the request, sent notes
 * when its frame goes out and restarts its clock, and arrived gathers bytes until the reply is
 * whole. The wait ends in arrived, exchangeEnded or settle, whichever comes first, and clearing
 * waiting_ there keeps a second verdict from being written for the same request.
 */
#include "TrafficLog.h"

#include "Line.h"
#include "LineBytes.h"
#include "Session.h"
#include "TraceText.h"
#include "Verdicts.h"

#include <QIODevice>

namespace t7k5 {

namespace {

// Subtracts as integers before converting, so large clock values lose no precision: 16,900,000 ns
// apart gives 16.9.
double MsBetween(qint64 fromNs, qint64 toNs) {
    return static_cast<double>(toNs - fromNs) / 1e6;
}

} // namespace

TrafficLog::TrafficLog(Line& line, QIODevice& out, QObject* parent) : QObject(parent), out_(out) {
    connect(&line, &Line::bytesSent, this, &TrafficLog::sent);
    connect(&line, &Line::bytesArrived, this, &TrafficLog::arrived);
}

TrafficLog::TrafficLog(Session& session, QIODevice& out, QObject* parent) : QObject(parent), out_(out) {
    // Through the session, so that a reply is seen here before the session ends its try.
    connect(&session, &Session::requestSent, this, &TrafficLog::requestSent);
    connect(&session, &Session::frameSent, this, &TrafficLog::sent);
    connect(&session, &Session::bytesReceived, this, &TrafficLog::arrived);
    connect(&session, &Session::tryEnded, this, &TrafficLog::exchangeEnded);
    connect(&session, &Session::finished, this, &TrafficLog::exchangeEnded);
}

TrafficLog::~TrafficLog() {
    // May still write a line; out_ is held by reference, so the device must outlive the log.
    settle(QStringLiteral("no whole reply before the log ended"));
}

void TrafficLog::requestSent(const PendingExchange& pending) {
    settle(QStringLiteral("no whole reply before the next request"));
    waiting_ = pending;
    waitingSent_ = false;
    reply_.clear();
    // Provisional: sent puts the frame's own time here once it sees the frame go out.
    sentNs_ = pending.sentNs;
}

void TrafficLog::sent(const QByteArray& bytes, qint64 monotonicNs) {
    // Settling first puts the old request's verdict above the tx line of the new frame.
    if (waiting_ && waitingSent_)
        settle(QStringLiteral("no whole reply before the next request"));
    write(SentLine(WallTimeOf(monotonicNs), bytes));
    // Only a frame equal byte for byte to the request starts the wait; other frames are traced and
    // leave it alone.
    if (waiting_ && !waitingSent_ && bytes == FrameBytes(waiting_->request)) {
        waitingSent_ = true;
        sentNs_ = monotonicNs;
    }
}

void TrafficLog::arrived(const QByteArray& bytes, qint64 monotonicNs) {
    if (!waiting_ || !waitingSent_ || !waiting_->canBeReplyAt(monotonicNs)) {
        write(ReceivedLine(WallTimeOf(monotonicNs), bytes, QStringLiteral("unasked")));
        return;
    }
    // A reply comes in as many reads as the carrier makes of it: gathered, and written once judged.
    reply_ += bytes;
    lastArrivalNs_ = monotonicNs;
    if (!waiting_->isWhole(BytesOf(reply_)))
        return;
    const ReplyJudgement judgement = waiting_->judge(BytesOf(reply_));
    // Cleared before the end of the try is reported, so exchangeEnded finds nothing left to judge.
    waiting_.reset();
    writeReply(TraceVerdict(judgement, MsBetween(sentNs_, monotonicNs)));
}

void TrafficLog::exchangeEnded(const Exchange& exchange) {
    if (!exchange.sent) {
        write(NoteLine(WallTimeOf(exchange.endNs),
                       exchange.cancelled
                           ? QStringLiteral("cancelled before it went out")
                           : QStringLiteral("%1 (port closed: nothing sent)").arg(PortStatus)));
        return;
    }
    // The comparison also keeps the end of one exchange from closing the wait of a different
    // request.
    if (!waiting_ || waiting_->request != exchange.request)
        return; // judged already, as its reply became whole
    waiting_.reset();
    const QString verdict = exchange.cancelled ? QStringLiteral("cancelled")
                                               : TraceVerdict(exchange.judgement, exchange.responseMs());
    if (reply_.isEmpty())
        write(NoteLine(WallTimeOf(exchange.endNs), verdict));
    else
        writeReply(verdict);
}

void TrafficLog::note(const QString& text) {
    write(NoteLine(QDateTime::currentDateTime(), text));
}

void TrafficLog::settle(const QString& detail) {
    if (!waiting_)
        return;
    const PendingExchange pending = *waiting_;
    waiting_.reset();
    const ReplyJudgement judgement = pending.judge(BytesOf(reply_));
    // With bytes in hand the time stops at the last of them, not at the later moment of settling.
    const qint64 endNs = reply_.isEmpty() ? MonotonicNs() : lastArrivalNs_;
    const QString verdict = TraceVerdict(judgement, MsBetween(sentNs_, endNs),
                                         VerdictText(judgement) + QStringLiteral(": ") + detail);
    if (reply_.isEmpty())
        write(NoteLine(WallTimeOf(endNs), verdict));
    else
        writeReply(verdict);
}

void TrafficLog::writeReply(const QString& verdict) {
    write(ReceivedLine(WallTimeOf(lastArrivalNs_), reply_, verdict));
    reply_.clear();
}

void TrafficLog::write(const QString& line) {
    // One write a line, so that lines from a program that is killed are whole.
    out_.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace t7k5
