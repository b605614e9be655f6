#pragma once

#include "RegisterMap.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

namespace t7k5::gateway {

// One reading as the store keeps it: what the poll gave, the sensor's sequence number, and whether the
// broker has taken it.
struct StoredReading {
    qint64 id = 0; // the store's own number: the order readings were taken in, across restarts
    QString sensor;
    int address = 0;
    qint64 timeMs = 0; // Unix milliseconds: the reply's last byte, or the time-out's end
    QString status;
    std::optional<double> responseMs;                          // none without a reply
    std::optional<std::array<uint16_t, MeasurementCount>> raw; // the five registers of a right reply
    quint64 sequence = 0;
    bool sent = false;
};

// One point of a sensor's history: a good reading's time and registers.
struct HistoryPoint {
    qint64 timeMs = 0;
    std::array<uint16_t, MeasurementCount> raw{};
};

} // namespace t7k5::gateway
