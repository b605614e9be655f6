/*
 * Builds the JSON for readings, sensor setups and histories. ReadingObject and HistoryJson both
 * take their value keys from MeasurementKeys by channel number, so that table, the channel
 * enumeration and the stored values must keep one order.
 */
#include "ReadingJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace t7k5::web {

// Converts to UTC first: 12:30:00.250 at +02:00 is written as 10:30:00.250Z.
QString ApiTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject ReadingObject(const Reading& reading) {
    QJsonObject object{{"time", ApiTime(reading.time)}, {"status", reading.status}};
    // Rounded to a tenth: 12.37 becomes 123.7, then 124, then 12.4. Without a response time the
    // key is missing, not null.
    if (reading.responseMs)
        object.insert("response_ms", qRound(*reading.responseMs * 10.0) / 10.0);
    if (reading.values)
        for (int channel = 0; channel < MeasurementCount; ++channel)
            object.insert(QLatin1String(MeasurementKeys[channel]), reading.values->values[channel]);
    return object;
}

QJsonObject SetupObject(const SensorConfig& setup) {
    return {{"name", setup.name},
            {"address", setup.address},
            {"interval_ms", setup.intervalMs},
            {"offline_after_misses", setup.offlineAfter}};
}

// Index i means the same point in "time" and in every column. No points still give all the keys,
// with empty arrays.
QByteArray HistoryJson(const QString& sensor, const std::vector<SensorHistory::Point>& points) {
    QJsonArray times;
    std::array<QJsonArray, MeasurementCount> columns;
    for (const SensorHistory::Point& point : points) {
        times.append(point.timeMs);
        for (int channel = 0; channel < MeasurementCount; ++channel)
            columns[channel].append(
                MeasurementValue(static_cast<MeasurementChannel>(channel), point.raw[channel]));
    }
    QJsonObject object{{"sensor", sensor}, {"time", times}};
    for (int channel = 0; channel < MeasurementCount; ++channel)
        object.insert(QLatin1String(MeasurementKeys[channel]), columns[channel]);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace t7k5::web
