#pragma once

#include "GatewayConfig.h"
#include "PollStatistics.h"
#include "Reading.h"
#include "ReplyDecoding.h"
#include "SensorClient.h"
#include "SensorHistory.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace t7k5::web {

// What the gateway's web face needs from the gateway: its sensors, their readings, the line and the broker,
// and the sensor client's calls on a parameter row. The gateway implements it over its own objects
// (GatewayWebSource); the tests implement it with a fixture.

// The gateway's own facts, as it makes them once: a sensor as configured, a poll's reading, a sensor's
// poll statistics.
using gateway::PollStatistics;
using gateway::Reading;
using gateway::SensorConfig;

// The serial line's state and use.
struct LineFigures {
    QString port;        // as configured: COM4, /dev/ttyUSB0
    bool up = false;     // the port is open
    int queueLength = 0; // exchanges waiting
    double use = 0.0;    // share of time the line carries an exchange, 0 .. 1
    quint64 reconnects = 0;
};

// The MQTT broker's state, when the gateway publishes to one.
struct BrokerFigures {
    QString broker; // the broker's address, without any user name or password
    bool connected = false;
    int queuedReadings = 0;
    quint64 published = 0;  // messages handed to the broker's connection
    quint64 dropped = 0;    // readings given up before the broker took them
    quint64 reconnects = 0; // connections made again after the broker was lost
};

// The gateway's store of readings, when it has one.
struct StoreFigures {
    QString file;
    bool writing = false; // taking readings (false after a write failed: a full disk, a read-only folder)
    qint64 unsent = 0;    // readings not yet taken by the broker
    qint64 bytes = 0;     // the database's pages in use
    quint64 writeFailures = 0; // batches that could not be written
};

// One server's refusals for its limits, by reason.
struct NetworkRefusals {
    QByteArray server;
    QList<QPair<QString, quint64>> byReason;
};

class WebSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<SensorConfig> sensors() const = 0;
    virtual std::optional<Reading> latest(const QString& sensor) const = 0;
    virtual std::optional<Reading> lastGood(const QString& sensor) const = 0;
    virtual PollStatistics polls(const QString& sensor) const = 0;
    virtual bool online(const QString& sensor) const = 0;
    virtual LineFigures line() const = 0;
    virtual std::optional<BrokerFigures> broker() const = 0;
    virtual std::optional<StoreFigures> store() const { return std::nullopt; }
    // Refusals of the gateway's other network faces (Modbus TCP); the web face adds its own.
    virtual QList<NetworkRefusals> refusals() const { return {}; }
    // A sensor's history from fromMs to nowMs as the gateway's store keeps it (one point a minute before
    // the last hour, every good reading in it); nothing when there is no store, and the web face answers
    // from what it kept in memory.
    virtual std::optional<std::vector<SensorHistory::Point>> storedHistory(const QString& sensor,
                                                                           qint64 fromMs, qint64 nowMs) {
        Q_UNUSED(sensor);
        Q_UNUSED(fromMs);
        Q_UNUSED(nowMs);
        return std::nullopt;
    }

    // The sensor client's calls, in its network lane as owner's (0: nobody in particular): done is called
    // once, from the event loop, with the result (SensorClient's rules: a write is read back and compared).
    using Done = SensorClient::Done;
    virtual void readParameter(uint8_t address, int row, quintptr owner, Done done) = 0;
    virtual void writeParameter(uint8_t address, int row, uint16_t value, quintptr owner, Done done) = 0;
    // Ends the waiting calls of an owner that has gone (a connection closed).
    virtual void dropOwner(quintptr owner) = 0;
    // The set-up's calls: every row in one batch read; an address change (refused when something answers at
    // newAddress, proven by a read there); one look at an address for the search of the line (one try within
    // timeoutMs, a measurement read).
    virtual void readParameters(uint8_t address, quintptr owner, Done done) = 0;
    virtual void changeAddress(uint8_t address, uint8_t newAddress, quintptr owner, Done done) = 0;
    virtual void probe(uint8_t address, int timeoutMs, quintptr owner, Done done) = 0;
    // A configured sensor answers at address now: its polls go there (until the configuration says
    // otherwise).
    virtual void moveSensor(const QString& sensor, int address) = 0;

Q_SIGNALS:
    void readingTaken(const t7k5::gateway::Reading& reading);
    // What the line carries, for the line view: a frame sent ("tx"), the bytes of a try's reply with their
    // verdict ("rx"), bytes that are no reply ("noise").
    void lineTraffic(const QString& direction, const QByteArray& bytes, const QString& verdict);
    // The line came or went, or a sensor's availability changed.
    void stateChanged();
};

} // namespace t7k5::web
