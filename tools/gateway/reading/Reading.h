#pragma once

#include "ReplyDecoding.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace t7k5::gateway {

// One poll of one sensor and what came of it: made once, from the sensor client's result, and taken as it
// is by MQTT, the stream, the history, the store and /metrics.
struct Reading {
    QString sensor; // its name in the configuration
    int address = 0;
    QDateTime time;                   // when the exchange ended (the reply's last byte, or the time-out)
    QString status;                   // the status word: ok, timeout, crc, address, ..., exception-N, port
    std::optional<double> responseMs; // request sent to the reply's last byte; none without a reply
    std::optional<t7k5::Measurement> values; // only for a right reply
    qint64 replyEndNs = 0;                   // the reply's last byte on the steady clock (MonotonicNs)
    quint64 sequence = 0; // the sensor's readings counted from 1, on across restarts through the store

    bool good() const { return values.has_value(); }
};

} // namespace t7k5::gateway
