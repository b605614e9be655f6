/*
 * Turns messages on the parameter topics into reads and writes of sensor rows, and publishes what
 * came of them. A message is sorted out in received, which starts a full read, refuses it with a
 * reason, or passes it on to be written. The sensor client answers later through callbacks, and a
 * write that succeeded starts a full read, so the published rows come from the sensor and not from
 * the request.
 */
#include "MqttCommands.h"

#include "Log.h"
#include "MqttPublisher.h"
#include "ParameterTopics.h"
#include "RegisterMap.h"
#include "SensorClient.h"

#include <QPointer>

namespace t7k5::gateway {

MqttCommands::MqttCommands(MqttPublisher& publisher, SensorClient& client, std::vector<SensorConfig> sensors,
                           QObject* parent)
    : QObject(parent), publisher_(publisher), client_(client), config_(publisher.config()),
      sensors_(std::move(sensors)) {
    publisher_.setSubscriptions(ParameterSubscriptions(config_.prefix));
    connect(&publisher_, &MqttPublisher::messageReceived, this, &MqttCommands::received);
    // The hub finds every row as it stands once the gateway is there; without writes it asks with get.
    connect(&publisher_, &MqttPublisher::connectedChanged, this, [this](bool connected) {
        if (connected && config_.writes)
            for (const SensorConfig& sensor : sensors_)
                readAll(sensor);
    });
}

// Sends nothing by itself: a sensor new in the list has its rows read at the next get, or at the
// next connection with writes on. Calls still waiting for a reply are not disturbed, as their
// callbacks hold copies.
void MqttCommands::setSensors(std::vector<SensorConfig> sensors) {
    sensors_ = std::move(sensors);
}

// The pointer goes into sensors_, so it must not be kept past a call of setSensors. Names must
// match exactly, and of two equal names the first is found.
const SensorConfig* MqttCommands::sensorNamed(const QString& name) const {
    for (const SensorConfig& sensor : sensors_)
        if (sensor.name == name)
            return &sensor;
    return nullptr;
}

// The order of the checks decides which reason is reported: a retained set with writes off is
// refused as retained. A get is handled before the retained and writes checks, so neither stops
// it; for an unknown sensor it is dropped without an error message.
void MqttCommands::received(const QString& topic, const QByteArray& payload, bool retained) {
    const auto command = ParseParameterTopic(config_.prefix, topic);
    if (!command)
        return;
    const SensorConfig* sensor = sensorNamed(command->sensor);
    if (command->kind == ParameterCommand::Kind::Get) {
        if (sensor)
            readAll(*sensor);
        return;
    }
    if (!sensor) {
        refuse(command->sensor, command->key, payload,
               QStringLiteral("no sensor named %1").arg(command->sensor));
        return;
    }
    if (!command->row) {
        refuse(sensor->name, command->key, payload,
               QStringLiteral("no parameter row named %1").arg(command->key));
        return;
    }
    if (retained) {
        refuse(sensor->name, command->key, payload,
               QStringLiteral("a retained set is not taken: publish it without the retain flag"));
        return;
    }
    if (!config_.writes) {
        refuse(sensor->name, command->key, payload,
               QStringLiteral("writes over MQTT are off ([mqtt] writes = false)"));
        return;
    }
    set(*sensor, command->key, *command->row, payload);
}

void MqttCommands::refuse(const QString& sensor, const QString& key, const QByteArray& payload,
                          const QString& reason) {
    // Not retained, so a client that subscribes later is not handed an old refusal.
    publisher_.publish(
        {ParametersErrorTopic(config_.prefix, sensor), ParameterErrorPayload(key, payload, reason), false});
}

void MqttCommands::set(const SensorConfig& sensor, const QString& key, int row, const QByteArray& payload) {
    const SetValue value = ParameterSetValue(row, payload);
    if (!value.registerValue) {
        refuse(sensor.name, key, payload, value.refusal);
        return;
    }
    // The reply may come after this object is gone; the QPointer is then null and the callback
    // returns. The sensor is copied because the reference can point into sensors_, which
    // setSensors may replace in the meantime.
    QPointer<MqttCommands> self(this);
    const SensorConfig target = sensor;
    client_.writeParameter(
        static_cast<uint8_t>(sensor.address), row, *value.registerValue,
        [self, target, key, payload](const SensorResult& result) {
            if (!self)
                return;
            if (!result.ok()) {
                self->refuse(target.name, key, payload,
                             result.failure.isEmpty() ? result.statusWord() : result.failure);
                LogEvent(
                    QStringLiteral("mqtt: %1's %2 not written: %3").arg(target.name, key, result.failure));
                return;
            }
            LogEvent(QStringLiteral("mqtt: %1's %2 written: %3")
                         .arg(target.name, key)
                         .arg(result.parameters.empty() ? QString()
                                                        : QString::number(result.parameters.front().value)));
            // The rows share one retained payload, so a single changed row needs the whole table
            // read and published again.
            self->readAll(target);
        },
        SensorClient::CallOptions::network(reinterpret_cast<quintptr>(this)));
}

void MqttCommands::readAll(const SensorConfig& sensor) {
    QPointer<MqttCommands> self(this);
    const QString name = sensor.name;
    client_.readParameters(
        static_cast<uint8_t>(sensor.address),
        [self, name](const SensorResult& result) {
            // A failed or incomplete read publishes nothing, which leaves the last full table
            // retained at the broker.
            if (!self || !result.ok() ||
                result.parameters.size() != static_cast<std::size_t>(ParameterRowCount))
                return;
            self->publisher_.publish(
                {ParametersTopic(self->config_.prefix, name), ParametersPayload(result.parameters), true});
        },
        SensorClient::CallOptions::network(reinterpret_cast<quintptr>(this)));
}

} // namespace t7k5::gateway
