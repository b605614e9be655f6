#pragma once

#include "GatewayConfig.h"
#include "PollStatistics.h"
#include "Reading.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace t7k5 {
class SensorClient;
struct SensorResult;
} // namespace t7k5

namespace t7k5::gateway {

// What the gateway knows of one configured sensor: the one place its readings and counts are kept.
struct SensorState {
    SensorConfig config;
    std::optional<Reading> latest;   // the last poll, whatever came of it
    std::optional<Reading> lastGood; // the last right reply
    bool online = false;             // false until the first right reply, and after offline_after misses
    int missed = 0;                  // polls in a row without a right reply
    PollStatistics polls;            // every poll by status, and the answered ones' response times
};

// The configured sensors, each polled every interval_ms through the sensor client's poll lane. A sensor that
// has stopped answering is polled less often: once offline, its interval doubles with every miss up to a
// minute, and goes back to interval_ms at its first answer. While the line is down no polls go out,
// every sensor counts as offline, and all are polled at once when the line is back.
class SensorBoard : public QObject {
    Q_OBJECT
public:
    explicit SensorBoard(t7k5::SensorClient& client, QObject* parent = nullptr);
    ~SensorBoard() override;

    // Sets the sensors to poll. A sensor that stays (same name) keeps its readings and counters and
    // takes its new address and interval; the others start afresh. Returns the names that left.
    QStringList setSensors(const std::vector<SensorConfig>& sensors);
    void start();
    void stop();

    const std::vector<std::unique_ptr<SensorState>>& sensors() const { return sensors_; }
    const SensorState* sensor(const QString& name) const;
    quint64 readings() const { return readings_; }
    // Each sensor's readings are numbered on from these (the store's last numbers), so that no number
    // is given to two readings across restarts.
    void continueSequences(const std::map<QString, quint64>& last);

Q_SIGNALS:
    void readingTaken(const t7k5::gateway::Reading& reading);
    void availabilityChanged(const QString& sensor, bool online);

private:
    struct Schedule;
    void poll(Schedule& schedule);
    void taken(const QString& name, const t7k5::SensorResult& result);
    void schedule(Schedule& schedule, qint64 fromNs);
    void setOnline(SensorState& state, bool online);
    void lineDown();
    void lineUp();
    Schedule* scheduleOf(const QString& name);

    t7k5::SensorClient& client_;
    std::vector<std::unique_ptr<SensorState>> sensors_;
    std::vector<std::unique_ptr<Schedule>> schedules_;
    bool running_ = false;
    quint64 readings_ = 0;
    std::map<QString, quint64> sequences_; // each sensor's last sequence number, kept across reloads
};

} // namespace t7k5::gateway
