#include "TrafficLog.h"

#include "LineBytes.h"
#include "ReplyCheck.h"
#include "SerialPort.h"
#include "TraceText.h"
#include "Verdicts.h"

#include <QIODevice>
#include <algorithm>
#include <span>

namespace t7k5 {

namespace {

double MsBetween(qint64 fromNs, qint64 toNs) {
    return static_cast<double>(toNs - fromNs) / 1e6;
}

} // namespace

TrafficLog::TrafficLog(SerialPort& port, QIODevice& out, QObject* parent) : QObject(parent), out_(out) {
    connect(&port, &SerialPort::bytesSent, this, &TrafficLog::sent);
    connect(&port, &SerialPort::bytesArrived, this, &TrafficLog::arrived);
}

TrafficLog::~TrafficLog() {
    settle(QStringLiteral("no whole reply before the log ended"));
}

void TrafficLog::sent(const QByteArray& bytes, qint64 monotonicNs) {
    settle(QStringLiteral("no whole reply before the next request"));
    write(SentLine(WallTimeOf(monotonicNs), bytes));
    if (bytes.size() != static_cast<qsizetype>(RequestFrame{}.size()))
        return; // not a request frame: nothing to judge its reply against
    RequestFrame frame{};
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    waiting_ = frame;
    reply_.clear();
    sentNs_ = monotonicNs;
}

void TrafficLog::arrived(const QByteArray& bytes, qint64 monotonicNs) {
    const QDateTime time = WallTimeOf(monotonicNs);
    if (!waiting_) {
        write(ReceivedLine(time, bytes, QStringLiteral("unasked")));
        return;
    }
    reply_ += bytes;
    lastArrivalNs_ = monotonicNs;
    if (!IsWholeReply(BytesOf(reply_), *waiting_)) {
        write(ReceivedLine(time, bytes));
        return;
    }
    const ReplyJudgement judgement = JudgeReply(BytesOf(reply_), *waiting_);
    waiting_.reset();
    write(ReceivedLine(time, bytes, TraceVerdict(judgement, MsBetween(sentNs_, monotonicNs))));
}

void TrafficLog::exchangeEnded(const Exchange& exchange) {
    if (!exchange.sent) {
        write(NoteLine(WallTimeOf(exchange.endNs),
                       QStringLiteral("%1 (port closed: nothing sent)").arg(PortStatus)));
        return;
    }
    if (!waiting_ || *waiting_ != exchange.request)
        return; // judged already, as its reply became whole
    waiting_.reset();
    write(NoteLine(WallTimeOf(exchange.endNs), TraceVerdict(exchange.judgement, exchange.responseMs())));
}

void TrafficLog::note(const QString& text) {
    write(NoteLine(QDateTime::currentDateTime(), text));
}

void TrafficLog::settle(const QString& detail) {
    if (!waiting_)
        return;
    const RequestFrame frame = *waiting_;
    waiting_.reset();
    const ReplyJudgement judgement = JudgeReply(BytesOf(reply_), frame);
    const qint64 endNs = reply_.isEmpty() ? MonotonicNs() : lastArrivalNs_;
    write(NoteLine(WallTimeOf(endNs), TraceVerdict(judgement, MsBetween(sentNs_, endNs),
                                                   VerdictText(judgement) + QStringLiteral(": ") + detail)));
}

void TrafficLog::write(const QString& line) {
    // One write a line, so that lines from a program that is killed are whole.
    out_.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace t7k5
