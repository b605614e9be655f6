#pragma once

#include "SensorHistory.h"
#include "WebSource.h"

#include <QByteArray>
#include <QJsonObject>
#include <vector>

namespace t7k5::web {

// The JSON the API and the stream give, in the words of the gateway's state topic: time, status, response_ms
// and the five values under their keys (MeasurementKeys, the command-line tool's column names), in the
// sensor's own units (illuminance_x10lx in tens of lux).

QJsonObject ReadingObject(const Reading& reading);
QJsonObject SetupObject(const SensorConfig& setup);
// A time as the API writes it: UTC, ISO 8601 with milliseconds.
QString ApiTime(const QDateTime& time);

// A sensor's history as columns: "time" in Unix milliseconds and one array per value.
QByteArray HistoryJson(const QString& sensor, const std::vector<SensorHistory::Point>& points);

} // namespace t7k5::web
