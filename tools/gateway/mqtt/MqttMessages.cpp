/*
 * Builds the topics and payloads for readings, availability and Home Assistant discovery. Nothing
 * is sent here: the functions return messages for the caller to publish. Announcements, removals
 * and readings take their topics from the same helpers, so the hub is pointed at the topics the
 * values really go to, and a removal hits the topic that was announced. Readings go out
 * unretained, discovery messages retained.
 */
#include "MqttMessages.h"

#include "ParameterTopics.h"
#include "RegisterMap.h"
#include "TraceText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace t7k5::gateway {

namespace {

// How the hub shows each value. Illuminance is sent in the sensor's tens of lux; the hub's
// illuminance is in lx, so its value_template multiplies by 10 (the one place it is converted).
struct HubValue {
    const char* title;
    const char* deviceClass;
    const char* unit;
    const char* valueTemplate; // nullptr: the plain number as published
};
// Indexed by the same k as ValueColumns and a reading's values, so the order must match theirs; a
// row out of place would give a value another's title and unit. For illuminance a published 12 is
// shown as 120 lx.
constexpr HubValue HubValues[MeasurementCount] = {
    {"Air temperature", "temperature", "°C", nullptr},
    {"Air humidity", "humidity", "%", nullptr},
    {"Illuminance", "illuminance", "lx", "{{ (value | float * 10) | round(0) }}"},
    {"Soil temperature", "temperature", "°C", nullptr},
    {"Soil moisture", "moisture", "%", nullptr},
};

// Topics and ids in the discovery tree may not hold '/': the prefix's levels are joined with '_'.
QString NodeId(const QString& prefix, const QString& sensor) {
    // The sensor's name is covered by the replacement too: prefix "farm/north" and sensor "s1"
    // give "farm_north_s1".
    QString id = prefix + QLatin1Char('_') + sensor;
    id.replace(QLatin1Char('/'), QLatin1Char('_'));
    return id;
}

QString DiscoveryTopic(const QString& prefix, const QString& sensor, const QString& column) {
    // homeassistant is the hub's default discovery prefix and is fixed here, apart from the
    // gateway's own prefix. Both values go into one arg call, so a "%2" inside a name is not taken
    // for a placeholder.
    return QStringLiteral("homeassistant/sensor/%1/%2/config").arg(NodeId(prefix, sensor), column);
}

} // namespace

// Built at the first call and kept until the program ends, so callers may hold the reference. The
// order is that of MeasurementKeys, which the loops below rely on when they index by k.
const std::vector<QString>& ValueColumns() {
    static const std::vector<QString> columns = [] {
        std::vector<QString> keys;
        for (const char* key : MeasurementKeys)
            keys.push_back(QString::fromLatin1(key));
        return keys;
    }();
    return columns;
}

QString StateTopic(const QString& prefix, const QString& sensor) {
    return prefix + QLatin1Char('/') + sensor + QStringLiteral("/state");
}

QString AvailabilityTopic(const QString& prefix, const QString& sensor) {
    return prefix + QLatin1Char('/') + sensor + QStringLiteral("/availability");
}

QString GatewayAvailabilityTopic(const QString& prefix) {
    return prefix + QStringLiteral("/gateway/availability");
}

QString ValueTopic(const QString& prefix, const QString& sensor, const QString& column) {
    return prefix + QLatin1Char('/') + sensor + QLatin1Char('/') + column;
}

// These two words are Home Assistant's defaults for availability, which is why the discovery
// messages need not name them.
QByteArray AvailabilityPayload(bool online) {
    return online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline");
}

QByteArray StatePayload(const Reading& reading) {
    // QJsonObject keeps its keys sorted, so the order of the inserts does not show in the payload.
    QJsonObject o;
    o.insert(QStringLiteral("time"), LocalIsoTime(reading.time));
    o.insert(QStringLiteral("status"), reading.status);
    // Rounded to one decimal: 12.34 becomes 123.4, then 123, then 12.3. Without a response time
    // the key stays, with null.
    o.insert(QStringLiteral("response_ms"),
             reading.responseMs ? QJsonValue(std::round(*reading.responseMs * 10) / 10) : QJsonValue());
    const auto& columns = ValueColumns();
    // Each column is present even when the reading has no values; it is null then, so a consumer
    // finds the same keys in every state message.
    for (int k = 0; k < MeasurementCount; ++k)
        o.insert(columns[static_cast<std::size_t>(k)],
                 reading.values ? QJsonValue(reading.values->values[static_cast<std::size_t>(k)])
                                : QJsonValue());
    o.insert(QStringLiteral("address"), reading.address);
    o.insert(QStringLiteral("sequence"), static_cast<qint64>(reading.sequence));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The state message is always there, also for a reading that failed; the value topics get a
// message only when there are values. With the five measurements that makes six messages or one.
std::vector<MqttMessage> ReadingMessages(const QString& prefix, const Reading& reading) {
    std::vector<MqttMessage> out;
    out.push_back({StateTopic(prefix, reading.sensor), StatePayload(reading), false});
    if (reading.values) {
        const auto& columns = ValueColumns();
        for (int k = 0; k < MeasurementCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // The payload is the reading's own text for the value, not a number formatted anew.
            out.push_back({ValueTopic(prefix, reading.sensor, columns[i]),
                           QByteArray::fromStdString(reading.values->texts[i]), false});
        }
    }
    return out;
}

// Lets code outside this file build the same id, as NodeId is local to it.
QString DiscoveryNodeId(const QString& prefix, const QString& sensor) {
    return NodeId(prefix, sensor);
}

QJsonObject DiscoveryDevice(const QString& prefix, const SensorConfig& sensor) {
    QJsonObject device;
    // Home Assistant groups entities with the same identifier under one device, so every entity of
    // a sensor must carry this same value.
    device.insert(QStringLiteral("identifiers"), QJsonArray{NodeId(prefix, sensor.name)});
    device.insert(QStringLiteral("name"), sensor.name);
    device.insert(QStringLiteral("model"),
                  QStringLiteral("T7K5 environment sensor (address %1)").arg(sensor.address));
    device.insert(QStringLiteral("manufacturer"), QStringLiteral("t7k5"));
    // T7K5_VERSION has to be a string literal, since QStringLiteral builds its data at compile
    // time.
    device.insert(QStringLiteral("sw_version"), QStringLiteral(T7K5_VERSION));
    return device;
}

// Used with availability_mode "all": the hub shows an entity as available only while both topics
// say online. A gateway that goes offline so takes all its sensors with it, without a message for
// each one.
QJsonArray DiscoveryAvailability(const QString& prefix, const QString& sensor) {
    return QJsonArray{
        QJsonObject{{QStringLiteral("topic"), GatewayAvailabilityTopic(prefix)}},
        QJsonObject{{QStringLiteral("topic"), AvailabilityTopic(prefix, sensor)}},
    };
}

// One retained message for each measurement, so that a hub started later still finds them,
// followed by those for the parameter rows.
std::vector<MqttMessage> DiscoveryMessages(const QString& prefix, const SensorConfig& sensor,
                                           bool parameters) {
    std::vector<MqttMessage> out;
    const QString node = NodeId(prefix, sensor.name);
    const QJsonObject device = DiscoveryDevice(prefix, sensor);
    const QJsonArray availability = DiscoveryAvailability(prefix, sensor.name);
    const auto& columns = ValueColumns();
    for (int k = 0; k < MeasurementCount; ++k) {
        const HubValue& hub = HubValues[k];
        const QString& column = columns[static_cast<std::size_t>(k)];
        QJsonObject o;
        o.insert(QStringLiteral("name"), QString::fromUtf8(hub.title));
        // The hub knows an entity again by this id. Another prefix or sensor name makes a new
        // entity, and the old one stays until DiscoveryRemovals is published with the old names.
        o.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + column);
        o.insert(QStringLiteral("state_topic"), ValueTopic(prefix, sensor.name, column));
        o.insert(QStringLiteral("device_class"), QString::fromLatin1(hub.deviceClass));
        o.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        o.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(hub.unit));
        // Without a template the key is left out and the hub takes the payload as it is.
        if (hub.valueTemplate)
            o.insert(QStringLiteral("value_template"), QString::fromLatin1(hub.valueTemplate));
        o.insert(QStringLiteral("availability"), availability);
        o.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        o.insert(QStringLiteral("device"), device);
        out.push_back({DiscoveryTopic(prefix, sensor.name, column),
                       QJsonDocument(o).toJson(QJsonDocument::Compact), true});
    }
    // Without writes the number entities are taken away, should a run with writes have left them retained.
    for (MqttMessage& m : parameters ? ParameterDiscoveryMessages(prefix, sensor)
                                     : ParameterDiscoveryRemovals(prefix, sensor.name))
        out.push_back(std::move(m));
    return out;
}

// An empty retained payload makes the broker forget the stored message and the hub remove the
// entity. The prefix and name must be those the sensor was announced with, or the topics will not
// match.
std::vector<MqttMessage> DiscoveryRemovals(const QString& prefix, const QString& sensor) {
    std::vector<MqttMessage> out;
    for (const QString& column : ValueColumns())
        out.push_back({DiscoveryTopic(prefix, sensor, column), QByteArray(), true});
    for (MqttMessage& m : ParameterDiscoveryRemovals(prefix, sensor))
        out.push_back(std::move(m));
    return out;
}

} // namespace t7k5::gateway
