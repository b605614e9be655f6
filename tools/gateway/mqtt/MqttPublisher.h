#pragma once

#include "GatewayConfig.h"
#include "MqttMessages.h"
#include "Reading.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>

struct mosquitto;

namespace t7k5::gateway {

// The broker, through libmosquitto on the gateway's own event loop: the client's socket is watched by
// QSocketNotifiers and a timer runs its keep-alive, so no second thread and no lock. The gateway's
// availability is its last will ("offline", retained). Readings go out in order; while the broker is
// away they wait in a queue of queue_size readings, and when that is full the oldest reading is
// dropped (and counted) to make room, since the newest values matter most. The connection is tried
// again with a growing pause, 1 s up to 30 s.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    // password: read from password_file by the caller; kept in memory only, never logged.
    MqttPublisher(const MqttConfig& config, QString password, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Connects and keeps connecting. sensors: whose availability and discovery to publish.
    void start(const std::vector<SensorConfig>& sensors);
    // Publishes "offline" for the gateway and its sensors, waits for the broker to take it (at most
    // waitMs), disconnects, then calls done.
    void shutDown(int waitMs, std::function<void()> done);

    void publishReading(const Reading& reading);
    void publishAvailability(const QString& sensor, bool online);
    // A reload: discovery for the sensors that came, removals for those that left.
    void setSensors(const std::vector<SensorConfig>& sensors, const QStringList& left);

    bool connected() const { return connected_; }
    int queuedReadings() const { return static_cast<int>(queue_.size()); }
    quint64 dropped() const { return dropped_; }
    quint64 reconnects() const { return reconnects_; }
    quint64 published() const { return published_; }
    const MqttConfig& config() const { return config_; }

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    void connectNow();
    void connectionUp();
    void connectionLost(const QString& why);
    void scheduleReconnect();
    void watchSocket();
    void dropSocket();
    void readable();
    void writable();
    void misc();
    void wantWrite();
    bool send(const MqttMessage& message, int* mid = nullptr);
    void flush();
    void publishPresence();
    void publishSensorAvailability();
    void finishShutDown();

    MqttConfig config_;
    QString password_;
    mosquitto* client_ = nullptr;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QTimer miscTimer_;
    QTimer reconnectTimer_;
    int reconnectDelayMs_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    bool stopping_ = false;
    std::deque<Reading> queue_;
    std::vector<SensorConfig> sensors_;
    std::map<QString, bool> availability_;
    quint64 dropped_ = 0;
    quint64 reconnects_ = 0;
    quint64 published_ = 0;
    int lastMid_ = -1;
    std::function<void()> shutDownDone_;
    QTimer shutDownTimer_;
};

} // namespace t7k5::gateway
