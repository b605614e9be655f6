#pragma once

#include "Exchange.h"
#include "PendingExchange.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QIODevice;

namespace t7k5 {

class Line;
class Session;

// Writes every frame sent on a line and every reply received as trace lines (TraceText.h), with the
// verdict on each reply, to a device (a log file, standard error). It only listens, so it changes
// nothing of what the program sends or does.
//
// A request is what its sender reports as one (requestSent: the session's report, or the window's),
// never a frame taken for one by its length. The bytes of its reply are gathered over as many reads as
// they come in, and written as one rx line with the verdict as soon as the reply is whole. One that never
// becomes whole is judged on what had come when the next request goes out or the log ends (a program
// without a time-out, such as the window), or when the session says that the try has ended. Bytes
// that come with no request waiting, or before its reply can have begun, are noise: written as they are
// read, each read on its own rx line marked "unasked".
class TrafficLog : public QObject {
    Q_OBJECT
public:
    // The traffic of a line whose requests are reported to requestSent (the window's).
    TrafficLog(Line& line, QIODevice& out, QObject* parent = nullptr);
    // The traffic of a session's line, with the session's own reports of its tries and their ends.
    TrafficLog(Session& session, QIODevice& out, QObject* parent = nullptr);
    ~TrafficLog() override;

    // A request is about to go out (or has just gone out); its reply is judged against it.
    void requestSent(const t7k5::PendingExchange& pending);
    // A session's try or exchange has ended: its verdict goes in, unless the reply already had one; a
    // request that could not go out gets a note, and so does a cancel.
    void exchangeEnded(const t7k5::Exchange& exchange);
    // A note of the program's own ("t7k5 0.1.0 started"), on a "--" line.
    void note(const QString& text);

private:
    void sent(const QByteArray& bytes, qint64 monotonicNs);
    void arrived(const QByteArray& bytes, qint64 monotonicNs);
    // Judges the request still waiting on what came for it; detail says why it is judged now.
    void settle(const QString& detail);
    // The bytes gathered for the waiting request, on one rx line at the time of their last byte.
    void writeReply(const QString& verdict);
    void write(const QString& line);

    QIODevice& out_;
    std::optional<PendingExchange> waiting_; // the request whose reply has not been judged yet
    bool waitingSent_ = false;               // its frame has been seen going out
    QByteArray reply_;
    qint64 sentNs_ = 0;
    qint64 lastArrivalNs_ = 0;
};

} // namespace t7k5
