#pragma once

#include "Exchange.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QIODevice;

namespace t7k5 {

class SerialPort;

// Writes every frame a serial component sends and every batch it receives as trace lines (TraceText.h),
// with the verdict on each reply, to a device (a log file, standard error). It only listens to the
// component's traffic signals, so it changes nothing of what the program sends or does.
//
// A reply is judged against the frame sent before it, with the reply check of the protocol library,
// as soon as it is whole. One that never becomes whole is judged on what had come when the next frame
// goes out or the log ends (a program without a time-out, such as the window), or when a session says
// that the exchange has ended (exchangeEnded, the session's time-out).
class TrafficLog : public QObject {
    Q_OBJECT
public:
    TrafficLog(SerialPort& port, QIODevice& out, QObject* parent = nullptr);
    ~TrafficLog() override;

    // A session's exchange has ended: its verdict goes in, unless the reply already had one; a request
    // that could not go out gets a note.
    void exchangeEnded(const Exchange& exchange);
    // A note of the program's own ("t7k5 0.1.0 started"), on a "--" line.
    void note(const QString& text);

private:
    void sent(const QByteArray& bytes, qint64 monotonicNs);
    void arrived(const QByteArray& bytes, qint64 monotonicNs);
    // Judges the request still waiting on what came for it; detail says why it is judged now.
    void settle(const QString& detail);
    void write(const QString& line);

    QIODevice& out_;
    std::optional<RequestFrame> waiting_; // the frame whose reply has not been judged yet
    QByteArray reply_;
    qint64 sentNs_ = 0;
    qint64 lastArrivalNs_ = 0;
};

} // namespace t7k5
