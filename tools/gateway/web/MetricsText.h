#pragma once

#include "PollStatistics.h"
#include "WebSource.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace t7k5::web {

// Everything /metrics shows, taken at one moment.
struct SensorMetrics {
    SensorConfig setup;
    bool online = false;
    std::optional<Reading> lastGood;
    std::optional<double> lastGoodAgeSeconds;
    PollStatistics polls;
};

struct MetricsSnapshot {
    QList<SensorMetrics> sensors;
    LineFigures line;
    std::optional<BrokerFigures> broker;
    std::optional<StoreFigures> store;
    quint64 streamClients = 0;
    // Connections refused or closed for a limit, by server ("http", "modbus_tcp") and reason.
    QList<NetworkRefusals> refusals;
};

// The snapshot in the Prometheus text exposition format, version 0.0.4: every family once, with its HELP and
// TYPE lines, its samples together. The five values are those of the last good reading, in SI units with the
// unit in the name; illuminance, which the sensor gives in tens of lux, is converted to lux here.
QByteArray MetricsText(const MetricsSnapshot& snapshot);

// A label value with backslash, double quote and line feed escaped as the format asks.
QByteArray EscapeLabelValue(const QString& value);

inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace t7k5::web
