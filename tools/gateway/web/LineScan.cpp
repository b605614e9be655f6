/*
 * Asks a range of line addresses one after another and keeps those that answered. start() sets up
 * the sweep, next() picks the following address or ends the sweep, and ask() sends the probe and
 * acts on its outcome. Callbacks carry the number of their sweep, so one left over from an earlier
 * sweep changes nothing. Each step emits progressed().
 */
#include "LineScan.h"

#include "Limits.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>

namespace t7k5::web {

namespace {
// A queue that takes nothing just now is asked again after this pause.
constexpr int QueueFullPauseMs = 200;
// Fifty tries have 49 pauses of 200 ms between them, close to the 10 s the error text names.
constexpr int QueueFullTries = 50;
} // namespace

// Address 7 gives sensor-7 or, where that is taken, sensor-7-2, then sensor-7-3.
QString SensorTableText(int address, const QStringList& takenNames) {
    QString name = QStringLiteral("sensor-%1").arg(address);
    for (int k = 2; takenNames.contains(name); ++k)
        name = QStringLiteral("sensor-%1-%2").arg(address).arg(k);
    return QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = 1000\n")
        .arg(name)
        .arg(address);
}

LineScan::LineScan(Probe probe, Sensors sensors, QObject* parent)
    : QObject(parent), probe_(std::move(probe)), sensors_(std::move(sensors)) {}

// A refused call leaves the running sweep and the last results untouched. Both ends count: 5 to 8
// makes a total of 4.
bool LineScan::start(int from, int to) {
    if (running_ || !IsSensorAddress(from) || !IsSensorAddress(to) || from > to)
        return false;
    running_ = true;
    ++sweep_;
    from_ = from;
    to_ = to;
    nextAddress_ = from;
    done_ = 0;
    total_ = to - from + 1;
    error_.clear();
    answered_.clear();
    Q_EMIT progressed();
    next();
    return true;
}

// Compared with the sensors as they are at the call, so one set up after the sweep shows as
// configured, with an empty toml.
LineScan::Found LineScan::foundAt(int address) const {
    Found found;
    found.address = address;
    QStringList names;
    for (const SensorConfig& setup : sensors_()) {
        names << setup.name;
        found.configured = found.configured || setup.address == address;
    }
    if (!found.configured)
        found.toml = SensorTableText(address, names);
    return found;
}

void LineScan::next() {
    if (nextAddress_ > to_) {
        running_ = false;
        Q_EMIT progressed();
        return;
    }
    ask(sweep_, nextAddress_, 0);
}

void LineScan::ask(quint64 sweep, int address, int tries) {
    if (sweep != sweep_ || !running_)
        return;
    // The outcome may come after this object is gone; the pointer is then null.
    QPointer<LineScan> self(this);
    probe_(static_cast<uint8_t>(address), [self, sweep, address, tries](Outcome outcome) {
        if (!self || self->sweep_ != sweep || !self->running_)
            return;
        if (outcome == Outcome::LineDown) {
            self->running_ = false;
            self->error_ =
                QStringLiteral("the gateway has lost the line: no address can be asked until it is back");
            Q_EMIT self->progressed();
            return;
        }
        if (outcome == Outcome::Busy) {
            // A full queue is waited for a little, then the sweep gives up and says so.
            if (tries + 1 >= QueueFullTries) {
                self->running_ = false;
                self->error_ = QStringLiteral("the line's queue took no request for %1 s")
                                   .arg(QueueFullTries * QueueFullPauseMs / 1000);
                Q_EMIT self->progressed();
                return;
            }
            // The same address is asked again, and ask() checks the sweep anew, as another may
            // have started during the pause.
            QTimer::singleShot(QueueFullPauseMs, self,
                               [self, sweep, address, tries] { self->ask(sweep, address, tries + 1); });
            return;
        }
        if (outcome == Outcome::Answered)
            self->answered_.append(address);
        ++self->nextAddress_;
        ++self->done_;
        Q_EMIT self->progressed();
        self->next();
    });
}

// Sorting keeps the ascending order in which a sweep adds addresses.
void LineScan::moved(int from, int to) {
    answered_.removeAll(from);
    if (!answered_.contains(to)) {
        answered_.append(to);
        std::sort(answered_.begin(), answered_.end());
    }
    Q_EMIT progressed();
}

QList<LineScan::Found> LineScan::found() const {
    QList<Found> out;
    for (const int address : answered_)
        out.append(foundAt(address));
    return out;
}

QJsonObject LineScan::status() const {
    QJsonArray list;
    for (const Found& f : found())
        list.append(QJsonObject{{"address", f.address}, {"configured", f.configured}, {"toml", f.toml}});
    QJsonObject o{{"running", running_}, {"done", done_}, {"total", total_}, {"found", list}};
    // total_ is 0 only before the first sweep, when there is no range to name.
    if (total_ > 0) {
        o.insert("from", from_);
        o.insert("to", to_);
    }
    if (!error_.isEmpty())
        o.insert("error", error_);
    return o;
}

} // namespace t7k5::web
