#pragma once

#include "GatewayConfig.h"
#include "Reading.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace t7k5::gateway {

// What the gateway publishes, as topics and payloads. Pure: no broker here.

struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retain = false;
};

// The five values' names, as the command-line tool's columns spell them, in register order.
const std::vector<QString>& ValueColumns();

QString StateTopic(const QString& prefix, const QString& sensor);        // <prefix>/<name>/state
QString AvailabilityTopic(const QString& prefix, const QString& sensor); // <prefix>/<name>/availability
QString GatewayAvailabilityTopic(const QString& prefix);                 // <prefix>/gateway/availability
QString ValueTopic(const QString& prefix, const QString& sensor, const QString& column);

QByteArray AvailabilityPayload(bool online); // "online" / "offline"

// One JSON object a reading: time (ISO 8601 with the offset), status, response_ms and the five values
// in the sensor's own units (null when the poll gave none); also the sensor's address and the
// reading's sequence number, which counts the sensor's readings from 1 so that a gap shows.
QByteArray StatePayload(const Reading& reading);

// A reading's messages: its state, and for a right reply each value as a plain number on its own
// topic, for tools that want numbers.
std::vector<MqttMessage> ReadingMessages(const QString& prefix, const Reading& reading);

// The hub's discovery messages for one sensor: one retained config a value, one device a sensor, the
// values taken from the per-value topics, available when both the gateway and the sensor are; with
// parameters (writes over MQTT on), the settable rows as number entities too (ParameterTopics.h), and
// without, their removals.
std::vector<MqttMessage> DiscoveryMessages(const QString& prefix, const SensorConfig& sensor,
                                           bool parameters = false);
// What every discovery config of a sensor shares: its node id in the discovery tree ('/' of the prefix as
// '_'), its device, and its availability (the gateway's and the sensor's, both needed).
QString DiscoveryNodeId(const QString& prefix, const QString& sensor);
QJsonObject DiscoveryDevice(const QString& prefix, const SensorConfig& sensor);
QJsonArray DiscoveryAvailability(const QString& prefix, const QString& sensor);
// The same topics, number entities included, with empty retained payloads: the hub removes the sensor's
// entities.
std::vector<MqttMessage> DiscoveryRemovals(const QString& prefix, const QString& sensor);

} // namespace t7k5::gateway
