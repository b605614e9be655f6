/*
 * Carries readings and presence messages to the MQTT broker through libmosquitto, driven by Qt's
 * event loop. Socket notifiers and a timer call libmosquitto's read, write and misc steps, and its
 * callbacks come back into this object from within those calls. Readings wait in queue_, with
 * backlog_ telling that the store holds more; flush() hands them on at a limited rate, and
 * acknowledgements mark the stored ones as sent. A lost connection ends in connectionLost(), which
 * plans the next attempt or, during a shutdown, finishes it. The store, sensors and subscriptions
 * should be set before the connection comes up, since that is when they are read.
 */
#include "MqttPublisher.h"

#include "Log.h"
#include "ReadingRecords.h"
#include "ReadingStore.h"

#include <QMetaObject>
#include <mosquitto.h>

namespace t7k5::gateway {

namespace {

constexpr int FirstReconnectDelayMs = 1000;
constexpr int LastReconnectDelayMs = 30000;
constexpr int MiscIntervalMs = 500;
constexpr const char* SystemCertificates = "/etc/ssl/certs";
// The clock of catchUp(). At 200 readings a second one tick is worth 10 readings.
constexpr int CatchUpTickMs = 50;
constexpr std::size_t MostInFlight = 100; // QoS 1 readings handed to libmosquitto and not yet acknowledged
constexpr int RefillReadings = 200;       // read from the store at a time while catching up

QString ErrorText(int rc) {
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

// Sets up the client and the timers but opens no connection; start() does that. The will, the
// login and TLS have to be given to libmosquitto before it connects, so they belong here. The
// client gets this object as its user data, which is the self pointer that the static callbacks
// cast back.
MqttPublisher::MqttPublisher(const MqttConfig& config, QString password, QObject* parent)
    : QObject(parent), config_(config), password_(std::move(password)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(config_.clientId.toUtf8().constData(), true, this);
    mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(client_, &MqttPublisher::onMessage);
    const QByteArray willTopic = GatewayAvailabilityTopic(config_.prefix).toUtf8();
    const QByteArray offline = AvailabilityPayload(false);
    // Retained and at QoS 1, on the topic where publishPresence() puts "online", so the broker
    // replaces that state itself when the connection breaks without a goodbye.
    mosquitto_will_set(client_, willTopic.constData(), static_cast<int>(offline.size()), offline.constData(),
                       1, true);
    if (!config_.username.isEmpty()) {
        const QByteArray user = config_.username.toUtf8();
        const QByteArray pass = password_.toUtf8();
        // Without a password file the login carries a user name only: a null password is left out,
        // which is not the same as sending an empty one.
        mosquitto_username_pw_set(client_, user.constData(),
                                  config_.passwordFile.isEmpty() ? nullptr : pass.constData());
    }
    if (config_.tls) {
        const QByteArray ca = config_.caFile.toUtf8();
        // libmosquitto needs a CA file or a directory of certificates, so one of the two arguments
        // is set and the other is null.
        const int rc = mosquitto_tls_set(client_, config_.caFile.isEmpty() ? nullptr : ca.constData(),
                                         config_.caFile.isEmpty() ? SystemCertificates : nullptr, nullptr,
                                         nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            LogEvent(
                QStringLiteral("mqtt: cannot use the certificates of %1: %2")
                    .arg(config_.caFile.isEmpty() ? QString::fromLatin1(SystemCertificates) : config_.caFile,
                         ErrorText(rc)));
    }
    miscTimer_.setInterval(MiscIntervalMs);
    connect(&miscTimer_, &QTimer::timeout, this, &MqttPublisher::misc);
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, &MqttPublisher::connectNow);
    shutDownTimer_.setSingleShot(true);
    connect(&shutDownTimer_, &QTimer::timeout, this, &MqttPublisher::finishShutDown);
    catchUpTimer_.setInterval(CatchUpTickMs);
    connect(&catchUpTimer_, &QTimer::timeout, this, &MqttPublisher::catchUp);
    // Must run before the first flush(), which restarts this clock to learn how much time has
    // passed.
    tokenClock_.start();
}

// A rate below 1 is raised to 1; at 0 no tokens would ever be earned and flush() would stall once
// its tokens were used up.
void MqttPublisher::setStore(ReadingStore* store, int catchUpPerS) {
    store_ = store;
    catchUpPerS_ = std::max(1, catchUpPerS);
    // What a run before left unsent goes first.
    backlog_ = store_ && store_->unsentCount() > 0;
}

// For example, 50 unsent in the store with 10 marks waiting to be written and 15 in flight leave
// 25; with 3 readings in memory only, the result is 28. Queue entries with a store id are not
// added, as the store's count has them already. The stored part is held at 0 or above before the
// memory part is added.
int MqttPublisher::queuedReadings() const {
    const auto memory =
        std::count_if(queue_.begin(), queue_.end(), [](const Waiting& w) { return w.id == 0; });
    // The store's unsent readings but those handed to libmosquitto or acknowledged since its last batch.
    const qint64 stored = store_ && store_->isOpen() ? store_->unsentCount() - store_->sentWaiting() -
                                                           static_cast<qint64>(inFlight_.size())
                                                     : 0;
    return static_cast<int>(std::max<qint64>(0, stored) + memory);
}

quint64 MqttPublisher::dropped() const {
    return dropped_ + (store_ ? store_->dropped() : 0);
}

// Reached from the acknowledgement of the last "offline" or from the timer, whichever is first.
// The callback is moved out before anything else, so a second arrival finds nothing to do and done
// runs once.
void MqttPublisher::finishShutDown() {
    if (!shutDownDone_)
        return;
    shutDownTimer_.stop();
    auto done = std::move(shutDownDone_);
    shutDownDone_ = nullptr;
    if (connected_) {
        // The broker drops the will on an orderly disconnect, which is why shutDown() publishes
        // "offline" itself. The write after it pushes the packet out, as no notifier will do so
        // once the socket is dropped.
        mosquitto_disconnect(client_);
        mosquitto_loop_write(client_, 1);
    }
    dropSocket();
    connected_ = false;
    done();
}

// The notifiers go first: destroying the client closes the descriptor they watch.
MqttPublisher::~MqttPublisher() {
    dropSocket();
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

void MqttPublisher::start(const std::vector<SensorConfig>& sensors) {
    sensors_ = sensors;
    miscTimer_.start();
    connectNow();
}

void MqttPublisher::connectNow() {
    if (stopping_)
        return;
    const QByteArray host = config_.host.toUtf8();
    // The first attempt gives libmosquitto the host, port and keep-alive; later ones reuse what it
    // remembers. A delay above 0 shows that an earlier attempt failed, even if no connection ever
    // came up.
    const int rc = everConnected_ || reconnectDelayMs_ > 0
                       ? mosquitto_reconnect_async(client_)
                       : mosquitto_connect_async(client_, host.constData(), config_.port, config_.keepaliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        LogEvent(QStringLiteral("mqtt: cannot reach %1:%2: %3")
                     .arg(config_.host)
                     .arg(config_.port)
                     .arg(ErrorText(rc)));
        dropSocket();
        scheduleReconnect();
        return;
    }
    watchSocket();
}

// The pause doubles from one failure to the next: 1, 2, 4, 8, 16, then 30 s, where 32 is cut to
// the limit. connectionUp() sets it back to 0. If an attempt is already planned, a second report
// of trouble neither moves it nor doubles the pause again.
void MqttPublisher::scheduleReconnect() {
    if (stopping_ || reconnectTimer_.isActive())
        return;
    reconnectDelayMs_ = reconnectDelayMs_ == 0 ? FirstReconnectDelayMs
                                               : std::min(reconnectDelayMs_ * 2, LastReconnectDelayMs);
    reconnectTimer_.start(reconnectDelayMs_);
}

// Brings the notifiers in line with the descriptor libmosquitto uses now. It is called after each
// connect, read and write, since any of them may change the socket; if the descriptor is the same,
// the notifiers stay.
void MqttPublisher::watchSocket() {
    const int fd = mosquitto_socket(client_);
    if (fd == socket_)
        return;
    dropSocket();
    if (fd < 0)
        return;
    socket_ = fd;
    readNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &MqttPublisher::readable);
    writeNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &MqttPublisher::writable);
    wantWrite();
}

void MqttPublisher::dropSocket() {
    readNotifier_.reset();
    writeNotifier_.reset();
    socket_ = -1;
}

// A connected socket is writable nearly all the time, so a write notifier left on would wake the
// event loop without end. It is on only while libmosquitto has something to write or the
// connection is not up yet.
void MqttPublisher::wantWrite() {
    // A socket still connecting must be watched for writing: that is how its connection shows.
    if (writeNotifier_)
        writeNotifier_->setEnabled(mosquitto_want_write(client_) || !connected_);
}

void MqttPublisher::readable() {
    const int rc = mosquitto_loop_read(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        connectionLost(ErrorText(rc));
        return;
    }
    watchSocket();
    wantWrite();
}

void MqttPublisher::writable() {
    // shutDown() calls this directly, not through a notifier, so there may be no socket.
    if (socket_ < 0)
        return;
    const int rc = mosquitto_loop_write(client_, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        connectionLost(ErrorText(rc));
        return;
    }
    watchSocket();
    wantWrite();
}

void MqttPublisher::misc() {
    if (socket_ < 0)
        return;
    mosquitto_loop_misc(client_);
    // The keep-alive may have found the broker gone and closed the socket.
    if (mosquitto_socket(client_) < 0) {
        connectionLost(QStringLiteral("the broker did not answer the keep-alive"));
        return;
    }
    wantWrite();
}

// The common end of a connection that was up, one that never came up, and one that fails during a
// shutdown. Only the first emits connectedChanged(false). inFlight_ is kept, so an acknowledgement
// that comes after a reconnect still finds its reading.
void MqttPublisher::connectionLost(const QString& why) {
    dropSocket();
    const bool was = connected_;
    connected_ = false;
    catchUpTimer_.stop();
    if (was) {
        LogEvent(QStringLiteral("mqtt: lost the broker %1:%2 (%3); readings wait %4")
                     .arg(config_.host)
                     .arg(config_.port)
                     .arg(why)
                     .arg(store_ && store_->writing()
                              ? QStringLiteral("in the store")
                              : QStringLiteral("in memory, at most %1").arg(config_.queueSize)));
        Q_EMIT connectedChanged(false);
    } else if (!shutDownDone_ && !stopping_) {
        LogEvent(QStringLiteral("mqtt: cannot connect to %1:%2 (%3); trying again")
                     .arg(config_.host)
                     .arg(config_.port)
                     .arg(why));
    }
    // With the broker gone there is no acknowledgement to wait for, so the shutdown ends here and
    // no reconnect is planned.
    if (shutDownDone_) {
        shutDownTimer_.stop();
        auto done = std::move(shutDownDone_);
        shutDownDone_ = nullptr;
        done();
        return;
    }
    scheduleReconnect();
}

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        LogEvent(QStringLiteral("mqtt: the broker %1:%2 refused the connection: %3")
                     .arg(p->config_.host)
                     .arg(p->config_.port)
                     .arg(QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    p->connectionUp();
}

void MqttPublisher::onDisconnect(mosquitto*, void*, int) {
    // Told by the return of the loop call that ran into it; nothing to do inside libmosquitto's call.
}

// Called with the message id once a QoS 0 message is written or a higher one is acknowledged. The
// end of the shutdown is queued, because it disconnects the client and must not do so from inside
// the client's own callback.
void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->acknowledged(mid);
    if (p->shutDownDone_ && mid == p->lastMid_)
        QMetaObject::invokeMethod(p, &MqttPublisher::finishShutDown, Qt::QueuedConnection);
}

void MqttPublisher::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* p = static_cast<MqttPublisher*>(self);
    const QString topic = QString::fromUtf8(message->topic);
    // libmosquitto frees the message when the callback returns, so topic and payload are copied
    // for the queued call.
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    // Out of libmosquitto's call first: what is done with it may publish.
    QMetaObject::invokeMethod(
        p, [p, topic, payload, retained] { Q_EMIT p->messageReceived(topic, payload, retained); },
        Qt::QueuedConnection);
}

// Only stores the list: connectionUp() subscribes, so a change made while connected takes effect
// at the next connection.
void MqttPublisher::setSubscriptions(std::vector<QString> topics) {
    subscriptions_ = std::move(topics);
}

bool MqttPublisher::publish(const MqttMessage& message) {
    const bool sent = send(message);
    wantWrite();
    return sent;
}

// Runs inside libmosquitto's connect callback. connected_ has to be set first, as send() and
// flush() do nothing without it.
void MqttPublisher::connectionUp() {
    connected_ = true;
    if (everConnected_)
        ++reconnects_;
    everConnected_ = true;
    reconnectDelayMs_ = 0;
    const int waiting = queuedReadings();
    LogEvent(QStringLiteral("mqtt: connected to %1:%2%3")
                 .arg(config_.host)
                 .arg(config_.port)
                 .arg(waiting <= 0 ? QString()
                                   : QStringLiteral(", sending %1 waiting readings at %2 a second")
                                         .arg(waiting)
                                         .arg(catchUpPerS_)));
    // The gateway first, then what waited, in order, then each sensor's availability as it stands now
    // (once what waited is out).
    catchingUp_ = backlog_;
    publishPresence();
    availabilityDue_ = true;
    flush();
    // A clean session: the subscriptions are made again on every connection.
    for (const QString& topic : subscriptions_)
        mosquitto_subscribe(client_, nullptr, topic.toUtf8().constData(), config_.qos);
    wantWrite();
    Q_EMIT connectedChanged(true);
}

// "online" replaces the retained "offline" that the will or the last shutdown left. Discovery is
// repeated on each connection.
void MqttPublisher::publishPresence() {
    send({GatewayAvailabilityTopic(config_.prefix), AvailabilityPayload(true), true});
    if (config_.discovery)
        for (const SensorConfig& s : sensors_)
            for (const MqttMessage& m : DiscoveryMessages(config_.prefix, s, config_.writes))
                send(m);
}

// A sensor with no entry in availability_ yet is told as offline.
void MqttPublisher::publishSensorAvailability() {
    for (const SensorConfig& s : sensors_) {
        const auto it = availability_.find(s.name);
        send({AvailabilityTopic(config_.prefix, s.name),
              AvailabilityPayload(it != availability_.end() && it->second), true});
    }
}

// True means libmosquitto has taken the message, not that the broker has it. mid, when given,
// receives the id that onPublish() later reports.
bool MqttPublisher::send(const MqttMessage& m, int* mid) {
    if (!connected_)
        return false;
    const QByteArray topic = m.topic.toUtf8();
    const int rc = mosquitto_publish(client_, mid, topic.constData(), static_cast<int>(m.payload.size()),
                                     m.payload.constData(), config_.qos, m.retain);
    if (rc != MOSQ_ERR_SUCCESS)
        return false;
    ++published_;
    return true;
}

void MqttPublisher::acknowledged(int mid) {
    // Ids of values, discovery and other messages are not in the map, nor is a reading held only
    // in memory; they end here.
    const auto it = inFlight_.find(mid);
    if (it == inFlight_.end())
        return;
    if (store_)
        store_->markSent(it->second);
    inFlight_.erase(it);
    // More goes out at the next tick: nothing is published from inside libmosquitto's call.
    if (connected_ && (!queue_.empty() || backlog_) && !catchUpTimer_.isActive())
        catchUpTimer_.start();
}

// Needs a store; both callers check for one. Takes up where lastHandedId_ stands and puts the rows
// ahead of the queue in their own order: rows 7 and 8 before a memory reading m give 7, 8, m.
// Inserting into a deque invalidates its iterators, so each step goes on from the one insert
// returned.
void MqttPublisher::refill() {
    const std::vector<StoredReading> rows = store_->unsent(lastHandedId_, RefillReadings);
    // Older than any reading only in memory: they go first.
    auto at = queue_.begin();
    for (const StoredReading& row : rows)
        at = std::next(queue_.insert(at, Waiting{row.id, ReadingOf(row)}));
    // A full batch of 200 leaves backlog_ set even if it was the last; the next refill then gets
    // no rows and clears it.
    if (rows.size() < static_cast<std::size_t>(RefillReadings)) {
        backlog_ = false; // every unsent reading the store holds is in the queue now
        if (catchingUp_) {
            catchingUp_ = false;
            LogEvent(QStringLiteral("mqtt: caught up with the readings that waited in the store"));
        }
    }
}

void MqttPublisher::catchUp() {
    flush();
}

// Hands on waiting readings by a token bucket, one token a reading. At 200 a second the bucket
// holds at most 20 and earns 10 in a 50 ms tick, so after a quiet spell 20 may go at once. At 5 a
// second the formula gives 0.5, raised to 1, as a smaller bucket could never pay for a reading.
// New readings pass through here too, so they share the same limit.
void MqttPublisher::flush() {
    // A nested call would work on the same front entry as the outer one.
    if (flushing_)
        return;
    flushing_ = true;
    const double burst = std::max(1.0, catchUpPerS_ * CatchUpTickMs * 2 / 1000.0);
    tokens_ = std::min(burst, tokens_ + static_cast<double>(tokenClock_.restart()) * catchUpPerS_ / 1000.0);
    // A shutdown does not wait for tokens, but the limit on readings in flight still holds.
    while (connected_ && (tokens_ >= 1.0 || stopping_)) {
        if (config_.qos > 0 && inFlight_.size() >= MostInFlight)
            break;
        // Reads from the store only when no stored reading is left at the front, so rows already
        // queued are not read a second time.
        if (backlog_ && store_ && (queue_.empty() || queue_.front().id == 0))
            refill();
        if (queue_.empty())
            break;
        const Waiting& next = queue_.front();
        const std::vector<MqttMessage> messages = ReadingMessages(config_.prefix, next.reading);
        // The state goes first; once the broker has it the reading counts as sent.
        int mid = 0;
        // On failure the reading stays at the front and is tried again later.
        if (!send(messages.front(), &mid))
            break;
        for (std::size_t k = 1; k < messages.size(); ++k)
            send(messages[k]);
        // Only stored readings are tracked. At QoS 0 no acknowledgement will come, so the reading
        // is marked at once; above that, acknowledged() does it by the id of the state message.
        if (next.id > 0) {
            lastHandedId_ = std::max(lastHandedId_, next.id);
            if (config_.qos > 0)
                inFlight_[mid] = next.id;
            else if (store_)
                store_->markSent(next.id);
        }
        queue_.pop_front();
        tokens_ -= 1.0;
    }
    const bool waiting = !queue_.empty() || backlog_;
    if (connected_ && !waiting && availabilityDue_) {
        availabilityDue_ = false;
        publishSensorAvailability();
    }
    // The timer runs only while something waits on a live connection, also when the loop stopped
    // for want of tokens or for too many in flight.
    if (connected_ && waiting) {
        if (!catchUpTimer_.isActive())
            catchUpTimer_.start();
    } else {
        catchUpTimer_.stop();
    }
    flushing_ = false;
    wantWrite();
}

// With a queue_size of 100, 95 waiting and 10 new make 105: all entries with a store id leave the
// queue, and those held only in memory stay, as no other copy exists. backlog_ then makes flush()
// read the stored ones again from lastHandedId_ on.
void MqttPublisher::takeStored(const std::vector<StoredReading>& readings) {
    if (backlog_)
        return; // in the store, after those still to be read from it
    for (const StoredReading& r : readings)
        queue_.push_back({r.id, ReadingOf(r)});
    // Beyond queue_size the store alone holds them, read back in order as the broker takes them.
    if (queue_.size() > static_cast<std::size_t>(config_.queueSize)) {
        std::erase_if(queue_, [](const Waiting& w) { return w.id > 0; });
        backlog_ = true;
    }
    flush();
}

void MqttPublisher::publishReading(const Reading& reading) {
    if (stopping_)
        return;
    if (queue_.size() >= static_cast<std::size_t>(config_.queueSize)) {
        queue_.pop_front();
        ++dropped_;
        // Logs the first drop and then every hundredth, so a long outage does not fill the log.
        if (dropped_ == 1 || dropped_ % 100 == 0)
            LogEvent(QStringLiteral("mqtt: the queue of %1 readings is full: the oldest dropped (%2 so far)")
                         .arg(config_.queueSize)
                         .arg(dropped_));
    }
    queue_.push_back({0, reading});
    flush();
}

// The state is recorded even when it cannot go out now: publishSensorAvailability() later sends
// the newest one from the map.
void MqttPublisher::publishAvailability(const QString& sensor, bool online) {
    availability_[sensor] = online;
    // Readings that wait go first, so the hub sees the values before the sensor's new state.
    flush();
    if (queue_.empty() && !backlog_)
        send({AvailabilityTopic(config_.prefix, sensor), AvailabilityPayload(online), true});
    else
        availabilityDue_ = true;
    wantWrite();
}

// Discovery goes out again for all current sensors, not just the new ones, so changed settings
// reach the hub.
void MqttPublisher::setSensors(const std::vector<SensorConfig>& sensors, const QStringList& left) {
    sensors_ = sensors;
    for (const QString& name : left) {
        availability_.erase(name);
        if (config_.discovery)
            for (const MqttMessage& m : DiscoveryRemovals(config_.prefix, name))
                send(m);
        // An empty retained payload makes the broker forget the retained message, so no old state
        // stays behind for a sensor that left.
        send({AvailabilityTopic(config_.prefix, name), QByteArray(), true});
    }
    if (config_.discovery)
        for (const SensorConfig& s : sensors_)
            for (const MqttMessage& m : DiscoveryMessages(config_.prefix, s, config_.writes))
                send(m);
    wantWrite();
}

// Without a connection done runs before this returns; otherwise it comes from finishShutDown() or
// connectionLost(). stopping_ is set first because it bars new readings and reconnects and frees
// flush() from the rate limit.
void MqttPublisher::shutDown(int waitMs, std::function<void()> done) {
    stopping_ = true;
    reconnectTimer_.stop();
    if (!connected_) {
        done();
        return;
    }
    // What is in memory goes out at once, and the next of what the store holds; the rest waits for the
    // next start.
    if (backlog_ && store_)
        refill();
    backlog_ = false;
    flush();
    for (const SensorConfig& s : sensors_)
        send({AvailabilityTopic(config_.prefix, s.name), AvailabilityPayload(false), true});
    // At QoS 1 the broker's acknowledgement tells that "offline" has arrived; at 0 it is out once written.
    MqttMessage offline{GatewayAvailabilityTopic(config_.prefix), AvailabilityPayload(false), true};
    const QByteArray topic = offline.topic.toUtf8();
    mosquitto_publish(client_, &lastMid_, topic.constData(), static_cast<int>(offline.payload.size()),
                      offline.payload.constData(), 1, true);
    // Set before writable(), which may find the connection broken; connectionLost() then calls
    // done at once, and the timer started below finds nothing left to do.
    shutDownDone_ = std::move(done);
    writable();
    shutDownTimer_.start(waitMs);
}

} // namespace t7k5::gateway
