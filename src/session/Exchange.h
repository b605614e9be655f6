#pragma once

#include "ReplyCheck.h"
#include "RequestFrame.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace t7k5 {

// One request and what came of it.
struct Exchange {
    RequestFrame request{};
    bool sent = false;        // false: the port was closed, nothing went out
    QByteArray reply;         // every byte received for it, in order
    ReplyJudgement judgement; // NoReply when nothing whole came within the time-out
    qint64 sentNs = 0;        // when the request was handed to the device (MonotonicNs)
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
