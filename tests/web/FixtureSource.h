#pragma once

#include "WebSource.h"

#include <QHash>
#include <QList>

namespace t7k5::web::test {

// A gateway for the web face's tests: sensors, readings, line and broker as the test sets them; the exchanges
// the API puts into the queue are kept for the test to answer.
class FixtureSource : public WebSource {
    Q_OBJECT
public:
    struct Pending {
        RequestFrame request;
        std::function<void(const Exchange&)> done;
    };

    QList<SensorSetup> setups;
    QHash<QString, SensorReading> latestReadings;
    QHash<QString, bool> availability;
    LineFigures lineFigures{QStringLiteral("COM4"), true, 0, 0.25, 0};
    std::optional<BrokerFigures> brokerFigures;
    QList<Pending> pending;
    bool queueFull = false;

    QList<SensorSetup> sensors() const override { return setups; }
    std::optional<SensorReading> latest(const QString& sensor) const override {
        const auto it = latestReadings.find(sensor);
        return it == latestReadings.end() ? std::nullopt : std::optional<SensorReading>(*it);
    }
    bool online(const QString& sensor) const override { return availability.value(sensor, false); }
    LineFigures line() const override { return lineFigures; }
    std::optional<BrokerFigures> broker() const override { return brokerFigures; }
    bool submit(const RequestFrame& request, std::function<void(const Exchange&)> done) override {
        if (queueFull)
            return false;
        pending.append({request, std::move(done)});
        return true;
    }

    // A reading as the gateway would report it: taken, latest, announced.
    void take(const SensorReading& reading) {
        latestReadings.insert(reading.sensor, reading);
        availability.insert(reading.sensor, reading.good() || availability.value(reading.sensor, false));
        Q_EMIT readingTaken(reading);
    }
};

// A good reading of the five registers given, at time.
SensorReading GoodReading(const QString& sensor, int address, const QDateTime& time,
                          const std::array<uint16_t, MeasurementCount>& raw, double responseMs = 12.5);
// A poll without values; a status other than timeout gives it a response time.
SensorReading FailedReading(const QString& sensor, int address, const QDateTime& time, const QString& status,
                            double responseMs = 30.0);

} // namespace t7k5::web::test
