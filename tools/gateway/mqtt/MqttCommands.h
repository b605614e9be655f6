#pragma once

#include "GatewayConfig.h"
#include "ReplyDecoding.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <vector>

namespace t7k5 {
class SensorClient;
}

namespace t7k5::gateway {

class MqttPublisher;

// The parameter rows from the hub, through the line's sensor client:
//   <prefix>/<name>/parameters/<key>/set  a number: with [mqtt] writes = true, that row written (its echo,
//   then
//                                         the read-back compared), else refused; what fails or is refused
//                                         goes to <prefix>/<name>/parameters/error with the key, value and
//                                         reason, and nothing reaches the line
//   <prefix>/<name>/parameters/get        every row read again
//   <prefix>/<name>/parameters            every row, retained: at each connection (with writes on), after
//                                         every write, and on get
// A retained set is never taken: a broker would hand it to the gateway again at every connection.
class MqttCommands : public QObject {
    Q_OBJECT
public:
    MqttCommands(MqttPublisher& publisher, SensorClient& client, std::vector<SensorConfig> sensors,
                 QObject* parent = nullptr);

    void setSensors(std::vector<SensorConfig> sensors);

private:
    void received(const QString& topic, const QByteArray& payload, bool retained);
    void set(const SensorConfig& sensor, const QString& key, int row, const QByteArray& payload);
    void readAll(const SensorConfig& sensor);
    void refuse(const QString& sensor, const QString& key, const QByteArray& payload, const QString& reason);
    const SensorConfig* sensorNamed(const QString& name) const;

    MqttPublisher& publisher_;
    SensorClient& client_;
    const MqttConfig config_;
    std::vector<SensorConfig> sensors_;
};

} // namespace t7k5::gateway
