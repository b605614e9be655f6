#pragma once

#include "WebSource.h"

#include <QHash>
#include <QList>

namespace t7k5::web::test {

// A gateway for the web face's tests: sensors, readings, line and broker as the test sets them; the calls
// the API makes on the sensor client are kept for the test to answer.
class FixtureSource : public WebSource {
    Q_OBJECT
public:
    // A call on a parameter row, kept for the test to answer.
    struct Pending {
        bool write = false;
        uint8_t address = 0;
        int row = 0;
        uint16_t value = 0; // the register value a write sends
        quintptr owner = 0;
        Done done;
    };

    QList<SensorConfig> setups;
    QHash<QString, Reading> latestReadings;
    QHash<QString, Reading> lastGoodReadings;
    QHash<QString, PollStatistics> pollStatistics;
    QHash<QString, bool> availability;
    LineFigures lineFigures{QStringLiteral("COM4"), true, 0, 0.25, 0};
    std::optional<BrokerFigures> brokerFigures;
    QList<Pending> pending;
    bool queueFull = false;

    QList<SensorConfig> sensors() const override { return setups; }
    std::optional<Reading> latest(const QString& sensor) const override {
        const auto it = latestReadings.find(sensor);
        return it == latestReadings.end() ? std::nullopt : std::optional<Reading>(*it);
    }
    std::optional<Reading> lastGood(const QString& sensor) const override {
        const auto it = lastGoodReadings.find(sensor);
        return it == lastGoodReadings.end() ? std::nullopt : std::optional<Reading>(*it);
    }
    PollStatistics polls(const QString& sensor) const override { return pollStatistics.value(sensor); }
    bool online(const QString& sensor) const override { return availability.value(sensor, false); }
    LineFigures line() const override { return lineFigures; }
    std::optional<BrokerFigures> broker() const override { return brokerFigures; }
    void readParameter(uint8_t address, int row, quintptr owner, Done done) override {
        call({false, address, row, 0, owner, std::move(done)});
    }
    void writeParameter(uint8_t address, int row, uint16_t value, quintptr owner, Done done) override {
        call({true, address, row, value, owner, std::move(done)});
    }
    void dropOwner(quintptr owner) override { droppedOwners.append(owner); }
    // The set-up's calls, each kept for the test to answer as its kind says.
    struct SetupCall {
        QString kind; // "parameters", "address", "probe"
        uint8_t address = 0;
        uint8_t newAddress = 0;
        int timeoutMs = 0;
        Done done;
    };
    QList<SetupCall> setupCalls;
    QList<QPair<QString, int>> moved;
    void readParameters(uint8_t address, quintptr, Done done) override {
        setupCalls.append({QStringLiteral("parameters"), address, 0, 0, std::move(done)});
    }
    void changeAddress(uint8_t address, uint8_t newAddress, quintptr, Done done) override {
        setupCalls.append({QStringLiteral("address"), address, newAddress, 0, std::move(done)});
    }
    void probe(uint8_t address, int timeoutMs, quintptr, Done done) override {
        setupCalls.append({QStringLiteral("probe"), address, 0, timeoutMs, std::move(done)});
    }
    void moveSensor(const QString& sensor, int address) override { moved.append({sensor, address}); }
    QList<quintptr> droppedOwners;

    void call(Pending pending) {
        if (queueFull) {
            SensorResult full;
            full.refusal = SensorResult::Refusal::LaneFull;
            full.failure = QStringLiteral("the line is busy");
            pending.done(full);
            return;
        }
        this->pending.append(std::move(pending));
    }

    // A reading as the gateway would report it: taken, latest (and last good), counted, announced.
    void take(const Reading& reading) {
        latestReadings.insert(reading.sensor, reading);
        if (reading.good())
            lastGoodReadings.insert(reading.sensor, reading);
        pollStatistics[reading.sensor].add(reading);
        availability.insert(reading.sensor, reading.good() || availability.value(reading.sensor, false));
        Q_EMIT readingTaken(reading);
    }
};

// A good reading of the five registers given, at time.
Reading GoodReading(const QString& sensor, int address, const QDateTime& time,
                    const std::array<uint16_t, MeasurementCount>& raw, double responseMs = 12.5);
// The result of a parameter call that read row as raw (a write: written, then read back as raw; a
// mismatch is the test's to mark).
SensorResult RowResult(int row, uint16_t raw, std::optional<uint16_t> written = std::nullopt);
// A call that ended with status (no reply, an exception, the line gone) and no row.
SensorResult FailedResult(ExchangeStatus status, uint8_t exceptionCode = 0);

// A poll without values; a status other than timeout gives it a response time.
Reading FailedReading(const QString& sensor, int address, const QDateTime& time, const QString& status,
                      double responseMs = 30.0);

} // namespace t7k5::web::test
