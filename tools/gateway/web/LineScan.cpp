#include "LineScan.h"

#include "Limits.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>

namespace t7k5::web {

namespace {
// A queue that takes nothing just now is asked again after this pause.
constexpr int QueueFullPauseMs = 200;
constexpr int QueueFullTries = 50;
} // namespace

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
    found_.clear();
    Q_EMIT progressed();
    next();
    return true;
}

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
    QPointer<LineScan> self(this);
    probe_(static_cast<uint8_t>(address), [self, sweep, address, tries](std::optional<bool> answer) {
        if (!self || self->sweep_ != sweep || !self->running_)
            return;
        if (!answer) {
            // A full queue is waited for a little, then the sweep gives up and says so.
            if (tries + 1 >= QueueFullTries) {
                self->running_ = false;
                self->error_ = QStringLiteral("the line's queue took no request for %1 s")
                                   .arg(QueueFullTries * QueueFullPauseMs / 1000);
                Q_EMIT self->progressed();
                return;
            }
            QTimer::singleShot(QueueFullPauseMs, self,
                               [self, sweep, address, tries] { self->ask(sweep, address, tries + 1); });
            return;
        }
        if (*answer)
            self->found_.append(self->foundAt(address));
        ++self->nextAddress_;
        ++self->done_;
        Q_EMIT self->progressed();
        self->next();
    });
}

void LineScan::moved(int from, int to) {
    found_.erase(
        std::remove_if(found_.begin(), found_.end(), [from](const Found& f) { return f.address == from; }),
        found_.end());
    const bool listed =
        std::any_of(found_.begin(), found_.end(), [to](const Found& f) { return f.address == to; });
    if (!listed) {
        found_.append(foundAt(to));
        std::sort(found_.begin(), found_.end(),
                  [](const Found& a, const Found& b) { return a.address < b.address; });
    }
    Q_EMIT progressed();
}

QJsonObject LineScan::status() const {
    QJsonArray found;
    for (const Found& f : found_)
        found.append(QJsonObject{{"address", f.address}, {"configured", f.configured}, {"toml", f.toml}});
    QJsonObject o{{"running", running_}, {"done", done_}, {"total", total_}, {"found", found}};
    if (total_ > 0) {
        o.insert("from", from_);
        o.insert("to", to_);
    }
    if (!error_.isEmpty())
        o.insert("error", error_);
    return o;
}

} // namespace t7k5::web
