#pragma once

#include "GatewayConfig.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace t7k5 {
class SensorClient;
}

namespace t7k5::gateway {

class SensorBoard;
class MqttPublisher;
class MqttCommands;
class ModbusTcpServer;
class ReadingStore;
struct Reading;

// The gateway built from its configuration: the sensor client on its line, the sensors polled through it, and
// the servers that face the network (MQTT, Modbus TCP, HTTP), each made when its section is there.
class Gateway : public QObject {
    Q_OBJECT
public:
    Gateway(GatewayConfig config, QString portMapDir, QObject* parent = nullptr);
    ~Gateway() override;

    // Makes and starts everything. False, with the reason, when a part cannot start (a password file
    // that cannot be read); the line itself is never a reason: it is opened until it is there.
    bool start(QString& error);
    // A new configuration (SIGHUP): sensors come and go, the line takes its new rate, time-out, retries
    // and gap without closing. What cannot change without dropping the line or a server's clients is
    // kept, and the log says so.
    void reload(const GatewayConfig& config);
    // A sensor whose address was changed over the network: its polls go to address from now on (the file
    // keeps the old one until it is changed there too, and a reload takes the file's).
    void moveSensor(const QString& name, int address);
    // Publishes "offline", ends the servers and the line, then calls done (within about half a second).
    void stop(std::function<void()> done);

    const GatewayConfig& config() const { return config_; }
    t7k5::SensorClient& client() { return *client_; }
    SensorBoard& board() { return *board_; }
    // Nothing when the configuration has no [mqtt].
    MqttPublisher* mqtt() { return mqtt_.get(); }
    // Nothing when no database could be opened.
    ReadingStore* store() { return store_.get(); }
    const ModbusTcpServer* modbusTcp() const { return modbusTcp_.get(); }

private:
    void logLineEvents();
    // Applies a new [line] without closing it: rate, time-out, retries and gap. A different port cannot
    // be taken without dropping the line, so it is kept; the notes say what was kept and why.
    QStringList reconfigureLine(const LineConfig& line);
    void openStore();
    void keep(const Reading& reading);
    bool startMqtt(QString& error);
    // The servers facing the network beside MQTT: each one's construction goes here.
    bool startServers(QString& error);
    QStringList reloadServers(const GatewayConfig& config);

    GatewayConfig config_;
    QString portMapDir_;
    std::unique_ptr<ReadingStore> store_;
    std::unique_ptr<t7k5::SensorClient> client_;
    std::unique_ptr<SensorBoard> board_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::unique_ptr<MqttCommands> commands_;
    std::unique_ptr<ModbusTcpServer> modbusTcp_;
};

// The password from password_file: its first line, without the line's end. Nothing, with the reason
// (which never holds the password), when the file cannot be read.
std::optional<QString> ReadPasswordFile(const QString& path, QString& error);

} // namespace t7k5::gateway
