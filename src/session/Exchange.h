#pragma once

#include "ReplyCheck.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace t7k5 {

// One request and what came of it, over all its tries.
struct Exchange {
    RequestFrame request{};
    bool sent = false;      // false: the line was closed (or the exchange cancelled) before anything went out
    int tries = 0;          // how many times the request went out
    bool cancelled = false; // ended by cancel() before a verdict of its own
    bool lineClosed = false;  // the line closed or vanished while the exchange was under way
    QByteArray reply;         // the bytes received for the last try, in order
    ReplyJudgement judgement; // NoReply when nothing whole came within the time-out
    qint64 sentNs = 0;        // when the last try was handed to the carrier (MonotonicNs)
    qint64 endNs = 0;         // when the reply's last byte was read, or the time-out ended the wait

    bool right() const { return sent && judgement.right(); }
    double responseMs() const { return static_cast<double>(endNs - sentNs) / 1e6; }
};

// A decoded value, or the exchange that did not give one.
template <typename T> struct Answer {
    Exchange exchange;
    std::optional<T> value;

    bool ok() const { return value.has_value(); }
};

} // namespace t7k5
