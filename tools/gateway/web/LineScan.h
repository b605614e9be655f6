#pragma once

#include "WebSource.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace t7k5::web {

// The [[sensor]] table to add to the gateway's file for a sensor found at address: a name of its own (not
// one of takenNames), its address and the default interval.
QString SensorTableText(int address, const QStringList& takenNames);

// The search for sensors on the line: one short poll an address, one address at a time, through the line's
// queue like any other network request, so the configured sensors' polls keep their rate between them.
// Every address that answers is listed; those the configuration does not have come with the [[sensor]]
// table to add. A sweep with the line lost ends, and says so.
class LineScan : public QObject {
    Q_OBJECT
public:
    // What came of asking one address.
    enum class Outcome {
        Answered, // a reply (an exception too): something is there
        Silent,   // no reply, or none that holds
        Busy,     // the line's queue took no more just now: asked again after a pause
        LineDown, // the gateway has lost the line: the sweep ends
    };
    // Asks address once (a short time-out, no retry), then calls answered, from the event loop.
    using Answered = std::function<void(Outcome outcome)>;
    using Probe = std::function<void(uint8_t address, Answered answered)>;
    using Sensors = std::function<QList<SensorConfig>()>;

    struct Found {
        int address = 0;
        bool configured = false;
        QString toml; // empty for a configured sensor
    };

    LineScan(Probe probe, Sensors sensors, QObject* parent = nullptr);

    // Starts a sweep of from .. to (sensor addresses); false when one is under way already.
    bool start(int from, int to);
    bool running() const { return running_; }
    int done() const { return done_; }
    int total() const { return total_; }
    // What answered, as the configuration stands now: a sensor added to the file (and reloaded) is listed
    // as configured from then on.
    QList<Found> found() const;
    // A found device that now answers at another address (its address was changed).
    void moved(int from, int to);

    // {"running", "from", "to", "done", "total", "found": [{"address", "configured", "toml"}], "error"}.
    QJsonObject status() const;

Q_SIGNALS:
    // After every address asked, and once at the end.
    void progressed();

private:
    void next();
    void ask(quint64 sweep, int address, int tries);
    Found foundAt(int address) const;

    Probe probe_;
    Sensors sensors_;
    bool running_ = false;
    int from_ = 0;
    int to_ = 0;
    int nextAddress_ = 0;
    int done_ = 0;
    int total_ = 0;
    quint64 sweep_ = 0; // which sweep a probe's answer belongs to
    QString error_;
    QList<int> answered_; // in the order asked
};

} // namespace t7k5::web
