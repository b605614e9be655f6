#pragma once

#include "GatewayConfig.h"
#include "MqttMessages.h"
#include "ReplyDecoding.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::gateway {

// The parameter rows over MQTT, as topics and payloads. Pure: no broker here.
//   <prefix>/<name>/parameters              every row, retained JSON keyed by the rows' English keys
//   <prefix>/<name>/parameters/get          anything: read every row again and publish them
//   <prefix>/<name>/parameters/<key>/set    a number: write that row (with [mqtt] writes = true)
//   <prefix>/<name>/parameters/error        a refused or failed write: key, value, reason

QString ParametersTopic(const QString& prefix, const QString& sensor);
QString ParametersGetTopic(const QString& prefix, const QString& sensor);
QString ParametersErrorTopic(const QString& prefix, const QString& sensor);
QString ParameterSetTopic(const QString& prefix, const QString& sensor, const QString& key);
// What the gateway subscribes to: the get and set topics of every sensor.
std::vector<QString> ParameterSubscriptions(const QString& prefix);

// A message on one of those topics, as the gateway takes it.
struct ParameterCommand {
    enum class Kind { Get, Set };
    Kind kind = Kind::Get;
    QString sensor;
    QString key;            // Set: the key as written
    std::optional<int> row; // Set: the row of key, nothing for a key that names none
};
// Nothing when topic is none of the get and set topics under prefix.
std::optional<ParameterCommand> ParseParameterTopic(const QString& prefix, const QString& topic);

// The register value a set's payload writes into row: a number (spaces around it allowed, "12" or "12.0"),
// whole and in the row's range; otherwise the reason.
struct SetValue {
    std::optional<uint16_t> registerValue;
    QString refusal;
};
SetValue ParameterSetValue(int row, const QByteArray& payload);

// {"air_temperature_offset": 3, ...}: every row read, keyed by English key, values as the rows read them.
QByteArray ParametersPayload(const std::vector<ParameterReading>& readings);
// {"key": ..., "value": ..., "reason": ...}: value as a number when the payload was one, else its text.
QByteArray ParameterErrorPayload(const QString& key, const QByteArray& payload, const QString& reason);

// The hub's number entities for rows 7 .. 24 of a sensor: settable values under the sensor's device, in its
// configuration category, each with the row's range and step from the register map, its state from the
// parameters topic and its command topic the row's set topic.
std::vector<MqttMessage> ParameterDiscoveryMessages(const QString& prefix, const SensorConfig& sensor);
std::vector<MqttMessage> ParameterDiscoveryRemovals(const QString& prefix, const QString& sensor);

} // namespace t7k5::gateway
