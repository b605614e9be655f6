/*
 * Answers the gateway's set-up requests: reading all parameter rows of a sensor, changing a
 * device's address, searching the line and reporting its figures. handle() picks the branch for a
 * matched route. Reads of the rows and address changes first take a share of the line, then go out
 * through the source and are answered later from its callback, which also gives the share back.
 * Address changes and new searches must pass writeAllowed() before anything else happens. Search
 * progress and line frames leave through streamMessage, apart from the request that may have
 * started them.
 */
#include "SetupRoutes.h"

#include "CallFailure.h"
#include "Limits.h"
#include "ParameterRequests.h"
#include "ReadingJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <cmath>

namespace t7k5::web {

namespace {

// One poll an address while the line is searched: long enough for a reply at the slowest rate the sensor
// speaks (8 bytes out, 15 back at 4800 baud take about 48 ms), short enough that a sweep of 247 addresses
// takes well under a minute.
constexpr int ScanTimeoutMs = 100;

// A 401 has to name the scheme the client should use, hence the WWW-Authenticate header beside the
// message.
HttpResponse Unauthorized() {
    HttpResponse response =
        HttpResponse::error(401, QStringLiteral("this needs \"Authorization: Bearer <token>\""));
    response.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    return response;
}

// One key of a JSON object body as a whole number; nothing when it is not one.
std::optional<int> WholeNumber(const QJsonValue& value) {
    // A number in quotes, such as "5", is a JSON string and is refused here rather than converted.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Only what an int holds is converted; anything larger is no address anyway.
    if (!(std::abs(number) <= 1e9) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<int>(number);
}

// With emptyIsObject an empty or blank body counts as {}, so a request whose keys are all optional
// can be sent without a body. Text that is not JSON, or JSON that is an array, gives nothing.
std::optional<QJsonObject> ObjectOfBody(const QByteArray& body, bool emptyIsObject) {
    if (emptyIsObject && body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString AddressRange() {
    return QStringLiteral("%1 to %2").arg(FirstSensorAddress).arg(LastSensorAddress);
}

} // namespace

// The object must hold the one key and no other, so {"address": 5, "x": 1} is refused although its
// address is valid. The refusal text is written only on failure; on success the caller's string
// stays as it was.
std::optional<int> AddressOfBody(const QByteArray& body, QString* refusal) {
    const auto object = ObjectOfBody(body, false);
    const auto address = object && object->size() == 1 ? WholeNumber(object->value("address")) : std::nullopt;
    if (!address || !IsSensorAddress(*address)) {
        *refusal = QStringLiteral("the body must be {\"address\": N} with N a sensor address, %1")
                       .arg(AddressRange());
        return std::nullopt;
    }
    return address;
}

std::optional<std::pair<int, int>> ScanRangeOfBody(const QByteArray& body, QString* refusal) {
    const auto object = ObjectOfBody(body, true);
    const QString takes =
        QStringLiteral("the body must be {\"from\": A, \"to\": B}, sensor addresses %1 with A <= B")
            .arg(AddressRange());
    if (!object) {
        *refusal = takes;
        return std::nullopt;
    }
    // An unknown key is refused rather than ignored: a misspelt "from" would otherwise fall back
    // to the default and search far more of the line than was asked for.
    for (const QString& key : object->keys())
        if (key != QLatin1String("from") && key != QLatin1String("to")) {
            *refusal = takes;
            return std::nullopt;
        }
    // The default stands in for a missing key only. {"from": 100} searches 100 to 247, while
    // {"from": "100"} yields nothing here and is refused below.
    const auto from = object->contains("from") ? WholeNumber(object->value("from")) : FirstSensorAddress;
    const auto to = object->contains("to") ? WholeNumber(object->value("to")) : LastSensorAddress;
    if (!from || !to || !IsSensorAddress(*from) || !IsSensorAddress(*to) || *from > *to) {
        *refusal = takes;
        return std::nullopt;
    }
    return std::make_pair(*from, *to);
}

// The token is held by reference because the owner may fill it in after this object is built; a
// copy taken here would stay empty. The two functions given to scan_ are its access to the line:
// one probes an address, the other lists the configured sensors. All probes carry the address of
// scan_ as their owner, which keeps them apart from calls that belong to a request.
SetupRoutes::SetupRoutes(WebSource& source, bool writes, const std::optional<BearerToken>& token,
                         QObject* parent)
    : QObject(parent), source_(source), writes_(writes), token_(token),
      scan_(
          [this](uint8_t address, LineScan::Answered answered) {
              // Any whole reply says something is there, an exception too; a time-out or garbage says not.
              source_.probe(address, ScanTimeoutMs, reinterpret_cast<quintptr>(&scan_),
                            [answered](const SensorResult& result) {
                                using Outcome = LineScan::Outcome;
                                // A full lane is a refusal to queue the probe and says nothing
                                // about the address, so it is tested before the exchange status
                                // and reported as Busy, not as Silent.
                                if (result.refusal == SensorResult::Refusal::LaneFull)
                                    answered(Outcome::Busy);
                                else if (result.status == ExchangeStatus::Port)
                                    answered(Outcome::LineDown);
                                else if (result.status == ExchangeStatus::Ok ||
                                         result.status == ExchangeStatus::Exception)
                                    answered(Outcome::Answered);
                                else
                                    answered(Outcome::Silent);
                            });
          },
          [this] { return source_.sensors(); }) {
    // Progress is sent with framesOnly false, so it is not limited to the clients that asked for
    // line frames.
    connect(&scan_, &LineScan::progressed, this, [this] {
        const QJsonObject message{{"type", "scan"}, {"scan", scan_.status()}};
        Q_EMIT streamMessage(QJsonDocument(message).toJson(QJsonDocument::Compact), false);
    });
    connect(&source_, &WebSource::lineTraffic, this,
            [this](const QString& direction, const QByteArray& bytes, const QString& verdict) {
                // Noise is added up whether or not a stream client is listening, because
                // lineJson() reports the total.
                if (direction == QLatin1String("noise"))
                    noiseBytes_ += static_cast<quint64>(bytes.size());
                frame(direction, bytes, verdict);
            });
}

quintptr SetupRoutes::ownedBy(const HttpResponder& responder) {
    // The call is the request's own: a client that goes takes it out of the line's queue.
    const quintptr owner = responder.owner();
    // The responder may outlive this object, so the callback holds a guarded pointer and does
    // nothing once the object is gone.
    QPointer<SetupRoutes> self(this);
    responder.onGone([self, owner] {
        if (self)
            self->source_.dropOwner(owner);
    });
    return owner;
}

// These are the routes that handle() has a branch for; a route added to one belongs in the other
// too, or handle() answers it with 404.
bool SetupRoutes::Serves(Route route) {
    switch (route) {
    case Route::Parameters:
    case Route::SensorAddress:
    case Route::DeviceAddress:
    case Route::Line:
    case Route::Scan:
        return true;
    default:
        return false;
    }
}

// The bytes go out as spaced upper-case hex, so the two bytes 0x01 and 0xAB become "01 AB" with a
// "bytes" count of 2. The time is when the message is built, in UTC.
void SetupRoutes::frame(const QString& direction, const QByteArray& bytes, const QString& verdict) {
    const QJsonObject message{
        {"type", "frame"},        {"time", ApiTime(QDateTime::currentDateTimeUtc())},
        {"direction", direction}, {"hex", QString::fromLatin1(bytes.toHex(' ').toUpper())},
        {"bytes", bytes.size()},  {"verdict", verdict}};
    Q_EMIT streamMessage(QJsonDocument(message).toJson(QJsonDocument::Compact), true);
}

// Returns a copy, so the caller can keep using it after the source's list changes. Names are
// compared exactly, including case.
std::optional<SensorConfig> SetupRoutes::setupOf(const QString& sensor) const {
    for (const SensorConfig& setup : source_.sensors())
        if (setup.name == sensor)
            return setup;
    return std::nullopt;
}

// On false the response has already been sent, so the caller must return without answering again.
// Writes being off is tested first and gives 403, since no token would help; a missing or wrong
// token gives 401. With no token loaded the answer is also 401, so writes stay closed.
bool SetupRoutes::writeAllowed(const HttpRequest& request, HttpResponder& responder) const {
    if (!writes_) {
        responder.send(HttpResponse::error(403, QStringLiteral("writes are off ([http] writes = false)")));
        return false;
    }
    if (!(token_ && token_->acceptsHeader(request.header("authorization")))) {
        responder.send(Unauthorized());
        return false;
    }
    return true;
}

// The responder is either answered in the branch or handed to a method that answers it, possibly
// after this call has returned. The method of a request is looked at for Scan alone; the other
// branches rely on the caller having checked it against the route.
void SetupRoutes::handle(const RouteMatch& match, const HttpRequest& request, HttpResponder responder) {
    switch (match.route) {
    case Route::Parameters:
        parameters(request, match.sensor, responder);
        return;
    case Route::SensorAddress: {
        const auto setup = setupOf(match.sensor);
        if (!setup) {
            responder.send(HttpResponse::error(404, QStringLiteral("no sensor named %1").arg(match.sensor)));
            return;
        }
        address(request, setup->address, true, setup->name, responder);
        return;
    }
    case Route::DeviceAddress: {
        bool number = false;
        const int device = match.device.toInt(&number);
        // Comparing with the number written back accepts one spelling per address: "7" passes,
        // while "07" and "+7" parse to 7 but get 404.
        if (!number || match.device != QString::number(device) || !IsSensorAddress(device)) {
            responder.send(
                HttpResponse::error(404, QStringLiteral("devices are at addresses %1").arg(AddressRange())));
            return;
        }
        address(request, device, false, {}, responder);
        return;
    }
    case Route::Scan:
        if (request.method == "POST") {
            startScan(request, responder);
            return;
        }
        // Reading the progress needs no write permission, unlike starting a search above.
        responder.send(HttpResponse::json(200, QJsonDocument(scan_.status()).toJson(QJsonDocument::Compact)));
        return;
    case Route::Line:
        responder.send(lineJson());
        return;
    default:
        responder.send(HttpResponse::error(404, QStringLiteral("no such path")));
        return;
    }
}

// With no share set there is no limit and the call goes ahead. When the share refuses, it has sent
// the response itself. A true result must be matched by one releaseLineCall() for the same peer.
bool SetupRoutes::takeLineCall(const HttpRequest& request, const HttpResponder& responder) {
    return !share_.take || share_.take(request, responder);
}

void SetupRoutes::releaseLineCall(const QHostAddress& peer) {
    if (share_.release)
        share_.release(peer);
}

void SetupRoutes::parameters(const HttpRequest& request, const QString& sensor, HttpResponder responder) {
    const auto setup = setupOf(sensor);
    if (!setup) {
        responder.send(HttpResponse::error(404, QStringLiteral("no sensor named %1").arg(sensor)));
        return;
    }
    // The share is taken after the sensor is found, so a 404 returns with nothing to give back.
    if (!takeLineCall(request, responder))
        return;
    QPointer<SetupRoutes> self(this);
    source_.readParameters(
        static_cast<uint8_t>(setup->address), ownedBy(responder),
        [self, peer = request.peer, responder, sensor](const SensorResult& result) {
            // The share goes back before the result is looked at, so a failed read frees it too.
            // The peer is captured by value because the request may be gone by now.
            if (self)
                self->releaseLineCall(peer);
            // A batch that succeeded but does not hold exactly ParameterRowCount rows is answered
            // as a failure, so a client that gets 200 has all the rows.
            if (!result.ok() || result.parameters.size() != static_cast<std::size_t>(ParameterRowCount)) {
                responder.send(CallFailure(result, QStringLiteral("read")));
                return;
            }
            responder.send(HttpResponse::json(200, ParametersJson(sensor, result.parameters)));
        });
}

// Shared by configured sensors and devices merely found on the line; for the latter configured is
// false and sensor is empty. The checks run from permission to body to address conflicts, and the
// line is used only once they have all passed.
void SetupRoutes::address(const HttpRequest& request, int address, bool configured, const QString& sensor,
                          HttpResponder responder) {
    if (!writeAllowed(request, responder))
        return;
    QString refusal;
    const auto newAddress = AddressOfBody(request.body, &refusal);
    if (!newAddress) {
        responder.send(HttpResponse::error(400, refusal));
        return;
    }
    if (!configured) {
        for (const SensorConfig& setup : source_.sensors())
            if (setup.address == address) {
                // A configured sensor has to be changed through its own path, because that branch
                // also tells the source that the sensor moved. Changed as a plain device, it would
                // still be polled at its old address.
                responder.send(HttpResponse::error(
                    409, QStringLiteral("address %1 is %2's: change it at /api/sensors/%2/address")
                             .arg(address)
                             .arg(setup.name)));
                return;
            }
    }
    // Another configured sensor's address is taken even while that sensor is silent.
    for (const SensorConfig& setup : source_.sensors())
        if (setup.address == *newAddress && setup.name != sensor) {
            // The sensor's own entry is skipped by name. For an unconfigured device the name is
            // empty, so the address of any named sensor in the configuration is refused.
            responder.send(HttpResponse::error(
                409, QStringLiteral("address %1 is configured for %2: nothing was changed")
                         .arg(*newAddress)
                         .arg(setup.name)));
            return;
        }
    // Taken last, because each refusal above returns without releasing anything.
    if (!takeLineCall(request, responder))
        return;
    QPointer<SetupRoutes> self(this);
    source_.changeAddress(
        static_cast<uint8_t>(address), static_cast<uint8_t>(*newAddress), ownedBy(responder),
        [self, peer = request.peer, responder, address, newAddress = *newAddress, configured,
         sensor](const SensorResult& result) {
            if (self)
                self->releaseLineCall(peer);
            if (!result.ok()) {
                responder.send(CallFailure(
                    result, QStringLiteral("address %1 not changed to %2").arg(address).arg(newAddress)));
                return;
            }
            QJsonObject body{{"address", newAddress}, {"previous", address}};
            // The device has already changed its address at this point. If this object is gone,
            // the client still gets 200 with the new and previous addresses, without the sensor's
            // name and note.
            if (self) {
                if (configured) {
                    self->source_.moveSensor(sensor, newAddress);
                    body.insert("sensor", sensor);
                    body.insert(
                        "note",
                        QStringLiteral("the gateway polls %1 at address %2 until it restarts: change its "
                                       "address in the configuration file too")
                            .arg(sensor)
                            .arg(newAddress));
                } else {
                    // An unconfigured device has no entry in the source to move, so the search is
                    // told instead and its results can follow the device.
                    self->scan_.moved(address, newAddress);
                }
            }
            responder.send(HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        });
}

void SetupRoutes::startScan(const HttpRequest& request, HttpResponder responder) {
    if (!writeAllowed(request, responder))
        return;
    QString refusal;
    const auto range = ScanRangeOfBody(request.body, &refusal);
    if (!range) {
        responder.send(HttpResponse::error(400, refusal));
        return;
    }
    // start() returns false when it does not begin, and the client gets 409 instead of a second
    // search. The 202 below says the search has begun, not finished; its status comes from GET or
    // the stream.
    if (!scan_.start(range->first, range->second)) {
        responder.send(HttpResponse::error(409, QStringLiteral("a search of the line is under way")));
        return;
    }
    responder.send(HttpResponse::json(202, QJsonDocument(scan_.status()).toJson(QJsonDocument::Compact)));
}

// Builds the answer from the source's current figures and sends nothing on the line, so it takes
// no share of it.
HttpResponse SetupRoutes::lineJson() const {
    const LineFigures line = source_.line();
    QJsonArray sensors;
    for (const SensorConfig& setup : source_.sensors()) {
        const PollStatistics polls = source_.polls(setup.name);
        QJsonObject byStatus;
        // The counts are cast to qint64 because QJsonValue has no constructor for an unsigned
        // 64-bit number.
        for (auto it = polls.byStatus().begin(); it != polls.byStatus().end(); ++it)
            byStatus.insert(it.key(), static_cast<qint64>(it.value()));
        QJsonObject sensor{{"name", setup.name},
                           {"address", setup.address},
                           {"online", source_.online(setup.name)},
                           {"polls", byStatus}};
        // The mean covers answered polls only: 0.12 s over 4 answers gives 30 ms. With none
        // answered it is null, which avoids a division by zero and cannot be mistaken for a reply
        // in 0 ms.
        sensor.insert("response_ms_mean", polls.answered() > 0 ? QJsonValue(polls.responseSecondsSum() *
                                                                            1000.0 / polls.answered())
                                                               : QJsonValue());
        sensors.append(sensor);
    }
    const QJsonObject body{{"port", line.port},
                           {"up", line.up},
                           {"queue_length", line.queueLength},
                           {"use", line.use},
                           {"reconnects", static_cast<qint64>(line.reconnects)},
                           {"noise_bytes", static_cast<qint64>(noiseBytes_)},
                           {"sensors", sensors}};
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace t7k5::web
