/*
 * Polls each sensor on a single-shot timer of its own and keeps what came of it. A due timer runs
 * poll(), which hands a read to the client; the result comes back to taken(), which records a
 * reading, updates the misses and the availability, and sets the timer again. State and schedule
 * are looked up by name when a result arrives, because setSensors() may have replaced the lists
 * meanwhile. All times are on the monotonic clock, in nanoseconds.
 */
#include "SensorBoard.h"

#include "Line.h"
#include "PollPause.h"
#include "SensorClient.h"

#include <QPointer>
#include <algorithm>

namespace t7k5::gateway {

struct SensorBoard::Schedule {
    QString name;
    QTimer timer;
    qint64 dueNs = 0;     // when the next poll is due
    bool inQueue = false; // a poll of this sensor waits in the queue or is under way
};

namespace {

qint64 NextIntervalMs(const SensorState& s) {
    return PollPauseMs(s.config.intervalMs, s.missed, s.config.offlineAfter);
}

} // namespace

SensorBoard::SensorBoard(SensorClient& client, QObject* parent) : QObject(parent), client_(client) {
    connect(&client_, &SensorClient::lineWentDown, this, &SensorBoard::lineDown);
    connect(&client_, &SensorClient::lineWentUp, this, &SensorBoard::lineUp);
}

SensorBoard::~SensorBoard() = default;

// Takes the larger number, so a late or repeated call never moves a sequence backwards.
void SensorBoard::continueSequences(const std::map<QString, quint64>& last) {
    for (const auto& [name, sequence] : last)
        sequences_[name] = std::max(sequences_[name], sequence);
}

const SensorState* SensorBoard::sensor(const QString& name) const {
    for (const auto& s : sensors_)
        if (s->config.name == name)
            return s.get();
    return nullptr;
}

SensorBoard::Schedule* SensorBoard::scheduleOf(const QString& name) {
    for (const auto& s : schedules_)
        if (s->name == name)
            return s.get();
    return nullptr;
}

// Moves the states and schedules that stay into new lists, which leaves null pointers in the old
// ones; whatever is not null afterwards belongs to a sensor that left. That is why the searches
// test for null first.
QStringList SensorBoard::setSensors(const std::vector<SensorConfig>& sensors) {
    std::vector<std::unique_ptr<SensorState>> states;
    std::vector<std::unique_ptr<Schedule>> schedules;
    for (const SensorConfig& config : sensors) {
        auto old = std::find_if(sensors_.begin(), sensors_.end(),
                                [&](const auto& s) { return s && s->config.name == config.name; });
        std::unique_ptr<SensorState> state;
        if (old != sensors_.end()) {
            state = std::move(*old);
            // Another address is another sensor's readings: what was known of the old one goes.
            if (state->config.address != config.address)
                *state = SensorState{};
        } else {
            state = std::make_unique<SensorState>();
        }
        state->config = config;
        states.push_back(std::move(state));

        auto oldSchedule = std::find_if(schedules_.begin(), schedules_.end(),
                                        [&](const auto& s) { return s && s->name == config.name; });
        std::unique_ptr<Schedule> schedule;
        if (oldSchedule != schedules_.end()) {
            schedule = std::move(*oldSchedule);
        } else {
            schedule = std::make_unique<Schedule>();
            schedule->name = config.name;
            schedule->timer.setSingleShot(true);
            schedule->timer.setTimerType(Qt::PreciseTimer);
            // The timer's lambda keeps this raw pointer. It stays right across reloads because the
            // unique_ptr moves between lists while the Schedule itself stays where it is.
            Schedule* s = schedule.get();
            connect(&schedule->timer, &QTimer::timeout, this, [this, s] { poll(*s); });
        }
        schedules.push_back(std::move(schedule));
    }
    QStringList left;
    for (const auto& s : sensors_)
        if (s)
            left << s->config.name;
    sensors_ = std::move(states);
    schedules_ = std::move(schedules);
    // A sensor with a running timer or a poll under way keeps its rhythm; the others are due now.
    if (running_)
        for (const auto& s : schedules_)
            if (!s->timer.isActive() && !s->inQueue)
                schedule(*s, MonotonicNs());
    return left;
}

void SensorBoard::start() {
    running_ = true;
    const qint64 now = MonotonicNs();
    for (const auto& s : schedules_)
        schedule(*s, now);
}

void SensorBoard::stop() {
    running_ = false;
    for (const auto& s : schedules_)
        s->timer.stop();
}

void SensorBoard::schedule(Schedule& s, qint64 dueNs) {
    if (!running_)
        return;
    s.dueNs = dueNs;
    // Whole milliseconds, rounded down: due in 2.7 ms waits 2, and a time already past waits 0.
    const qint64 waitMs = std::max<qint64>(0, (dueNs - MonotonicNs()) / 1'000'000);
    s.timer.start(static_cast<int>(waitMs));
}

void SensorBoard::poll(Schedule& s) {
    SensorState* state = nullptr;
    for (const auto& candidate : sensors_)
        if (candidate->config.name == s.name)
            state = candidate.get();
    if (!state || !running_ || s.inQueue)
        return;
    if (!client_.lineUp())
        return; // polled again when the line is back
    s.inQueue = true;
    const QString name = s.name;
    // The result may come after the board is gone, so the callback checks this pointer and carries
    // the name, not a reference to the schedule.
    QPointer<SensorBoard> self(this);
    client_.readMeasurement(
        static_cast<uint8_t>(state->config.address),
        [self, name](const SensorResult& result) {
            if (self)
                self->taken(name, result);
        },
        SensorCallOptions::poll());
}

void SensorBoard::taken(const QString& name, const SensorResult& result) {
    Schedule* s = scheduleOf(name);
    SensorState* state = nullptr;
    for (const auto& candidate : sensors_)
        if (candidate->config.name == name)
            state = candidate.get();
    if (!s || !state)
        return; // the sensor left the configuration while its poll was under way
    // Cleared before the early return below, or lineUp() would pass this sensor over and it would
    // not be polled again.
    s->inQueue = false;
    if (result.status == ExchangeStatus::Port || result.refusal == SensorResult::Refusal::Cancelled) {
        // The line went away under it (or the client stopped): no reading of the sensor, it is polled
        // when the line is back.
        return;
    }
    Reading r;
    r.sensor = name;
    r.address = state->config.address;
    r.replyEndNs = result.endNs;
    r.time = result.time;
    r.status = result.statusWord();
    r.responseMs = result.responseMs;
    r.values = result.measurement;
    // Counted on sequences_, not in the state, so the numbers run on when a sensor leaves and
    // returns or changes its address.
    r.sequence = ++sequences_[name];
    ++readings_;

    state->polls.add(r);
    state->latest = r;
    if (r.values) {
        state->lastGood = r;
        state->missed = 0;
    } else {
        // Must come before NextIntervalMs() below, which takes its pause from this count. With an
        // interval of 1000 ms and offlineAfter 3, the third miss gives 2000 ms and the fourth 4000
        // ms.
        ++state->missed;
    }
    Q_EMIT readingTaken(r);
    if (r.values && !state->online)
        setOnline(*state, true);
    else if (!r.values && state->online && state->missed >= state->config.offlineAfter)
        setOnline(*state, false);

    // The next poll keeps the period from the one before; a poll that is already late goes at once.
    const qint64 next = s->dueNs + NextIntervalMs(*state) * 1'000'000;
    // Due at 10.0 s with a 1 s interval and answered at 10.3 s, the next poll is due at 11.0 s;
    // answered at 11.4 s, it goes at once.
    schedule(*s, std::max(next, MonotonicNs()));
}

void SensorBoard::setOnline(SensorState& state, bool online) {
    state.online = online;
    Q_EMIT availabilityChanged(state.config.name, online);
}

// Leaves the miss counts alone: a lost line says nothing about the sensors.
void SensorBoard::lineDown() {
    for (const auto& s : sensors_)
        if (s->online)
            setOnline(*s, false);
}

void SensorBoard::lineUp() {
    if (!running_)
        return;
    const qint64 now = MonotonicNs();
    for (const auto& s : schedules_)
        if (!s->inQueue)
            schedule(*s, now);
}

} // namespace t7k5::gateway
