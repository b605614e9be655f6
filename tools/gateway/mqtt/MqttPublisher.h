#pragma once

#include "GatewayConfig.h"
#include "MqttMessages.h"
#include "Reading.h"
#include "StoredReading.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>

struct mosquitto;
struct mosquitto_message;

namespace t7k5::gateway {

class ReadingStore;

// The broker, through libmosquitto on the gateway's own event loop: the client's socket is watched by
// QSocketNotifiers and a timer runs its keep-alive, so no second thread and no lock. The gateway's
// availability is its last will ("offline", retained). Readings go out in order, oldest first.
//
// With the store, the readings come from it once written, and a reading counts as sent (and is marked
// so in the store) once the broker has acknowledged it (QoS 1), or once handed to libmosquitto (QoS 0).
// While the broker is away, or after a restart, what was not sent waits in the store and goes out in
// order with its original time, at most catch_up_per_s a second, before the new readings, which join
// the end of the line; the last queue_size of them are kept in memory as well. Without a store
// (none could be opened, or it cannot be written) readings wait in memory only, at most queue_size,
// the oldest dropped (and counted) to make room, since the newest values matter most. The connection
// is tried again with a growing pause, 1 s up to 30 s.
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

    // The store the readings come from; before start(). catchUpPerS: readings a second while catching
    // up.
    void setStore(ReadingStore* store, int catchUpPerS);
    // A reading the store does not hold (no store, or it cannot write): waits in memory.
    void publishReading(const Reading& reading);
    // Readings the store has written, in the order taken.
    void takeStored(const std::vector<StoredReading>& readings);
    void publishAvailability(const QString& sensor, bool online);
    // A reload: discovery for the sensors that came, removals for those that left.
    void setSensors(const std::vector<SensorConfig>& sensors, const QStringList& left);

    // Topics subscribed to on every connection (at the configuration's qos); what comes on them is told by
    // messageReceived, from the event loop.
    void setSubscriptions(std::vector<QString> topics);
    // A message of the gateway's own beside the readings (a reply to a command): sent at once when the broker
    // is there, else dropped (false).
    bool publish(const MqttMessage& message);

    bool connected() const { return connected_; }
    // Readings not yet taken by the broker: in the store and in memory.
    int queuedReadings() const;
    // Readings dropped before the broker took them: from memory, and by the store for age or room.
    quint64 dropped() const;
    quint64 reconnects() const { return reconnects_; }
    quint64 published() const { return published_; }
    const MqttConfig& config() const { return config_; }

Q_SIGNALS:
    void connectedChanged(bool connected);
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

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
    void refill();
    void catchUp();
    void acknowledged(int mid);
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
    // A reading waiting for the broker, with its id in the store (0: in memory only).
    struct Waiting {
        qint64 id = 0;
        Reading reading;
    };
    std::deque<Waiting> queue_;
    ReadingStore* store_ = nullptr;
    bool backlog_ = false;    // the store holds unsent readings after lastHandedId_ that queue_ does not
    qint64 lastHandedId_ = 0; // the newest stored reading handed to libmosquitto
    std::map<int, qint64> inFlight_; // QoS 1: message id of a reading's state -> its id in the store
    int catchUpPerS_ = 200;
    double tokens_ = 0;
    QElapsedTimer tokenClock_;
    QTimer catchUpTimer_;
    bool flushing_ = false;
    bool catchingUp_ = false; // since the connection came, the store's backlog has not yet been read whole
    bool availabilityDue_ = false; // each sensor's availability goes out once what waits is out
    std::vector<SensorConfig> sensors_;
    std::vector<QString> subscriptions_;
    std::map<QString, bool> availability_;
    quint64 dropped_ = 0;
    quint64 reconnects_ = 0;
    quint64 published_ = 0;
    int lastMid_ = -1;
    std::function<void()> shutDownDone_;
    QTimer shutDownTimer_;
};

} // namespace t7k5::gateway
