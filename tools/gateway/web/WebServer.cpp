/*
 * Serves the gateway's page, JSON API, metrics and live event stream over HTTP. The constructor
 * wires the source, the HTTP server and the set-up routes together; start() then loads the token,
 * creates the stream and opens the port, in that order. Each request passes handle(), which checks
 * Host, path, method and permission before a branch answers it, at once or from a callback when
 * the sensor line is involved. Readings arrive separately through taken(), which stores the good
 * ones in the histories and passes readings on to stream clients. The count of waiting line calls
 * per client address is shared with the set-up routes.
 */
#include "WebServer.h"

#include "CallFailure.h"
#include "MetricsText.h"
#include "ParameterRequests.h"
#include "ReadingJson.h"
#include "ReadingStream.h"
#include "RegisterMap.h"
#include "Routes.h"
#include "SetupRoutes.h"
#include "Verdicts.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

namespace t7k5::web {

namespace {

constexpr const char* PageResources = ":/t7k5-web/";

// Decided by the ending alone and case-sensitively; an unknown ending is served as plain text,
// which a browser does not run as a script under the page's policy.
QByteArray ContentTypeOf(const QString& file) {
    if (file.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (file.endsWith(QLatin1String(".js")))
        return "text/javascript; charset=utf-8";
    if (file.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (file.endsWith(QLatin1String(".svg")))
        return "image/svg+xml";
    return "text/plain; charset=utf-8";
}

// The page and its files come from this host only, and the page talks to nothing else.
constexpr const char* PagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

HttpResponse Unauthorized() {
    HttpResponse response =
        HttpResponse::error(401, QStringLiteral("this needs \"Authorization: Bearer <token>\""));
    response.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    return response;
}

// since= as ISO 8601 (with a zone, or UTC) or as Unix milliseconds.
std::optional<qint64> SinceMs(const QString& text) {
    bool number = false;
    const qint64 ms = text.toLongLong(&number);
    // A text of digits alone is taken as milliseconds before any date format is tried, so a date
    // written without separators is read as a number, not as a day.
    if (number)
        return ms;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    // Text without a zone is parsed as local time. Setting the zone keeps the clock reading and
    // changes only its meaning, so 12:00 becomes 12:00 UTC whatever zone the host runs in.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeZone(QTimeZone::utc());
    return time.toMSecsSinceEpoch();
}

} // namespace

// Nothing listens yet: the port is opened by start(), and until then stream_ is null and token_ is
// empty. setup_ gets token_ by reference, so it sees the token that start() loads later.
WebServer::WebServer(const WebSettings& settings, WebSource& source, QObject* parent)
    : QObject(parent), settings_(settings), source_(source), http_(this) {
    // Each configured sensor gets its history now, so a request for one that has not been read yet
    // finds an empty history instead of a 404.
    for (const SensorConfig& setup : source_.sensors())
        histories_.insert(setup.name,
                          std::make_shared<SensorHistory>(settings_.historyMinutes, setup.intervalMs));
    http_.setHandler(
        [this](const HttpRequest& request, HttpResponder responder) { handle(request, responder); });
    http_.setLimits(settings_.limits);
    connect(&http_, &HttpServer::logged, this, &WebServer::logged);
    setup_ = new SetupRoutes(source_, settings_.writes, token_, this);
    // The set-up routes draw on the same counter as parameter(), so a client cannot get a second
    // share by mixing the two kinds of request.
    setup_->setLineShare({[this](const HttpRequest& request, const HttpResponder& responder) {
                              return takeLineCall(request, responder);
                          },
                          [this](const QHostAddress& peer) { releaseLineCall(peer); }});
    connect(setup_, &SetupRoutes::streamMessage, this, [this](const QByteArray& message, bool framesOnly) {
        // The source can report traffic before start() has created the stream, hence the null
        // test.
        if (stream_ && stream_->clients() > 0)
            stream_->send(message, framesOnly);
    });
    connect(&source_, &WebSource::readingTaken, this, &WebServer::taken);
    connect(&source_, &WebSource::stateChanged, this, &WebServer::stateChanged);
}

WebServer::~WebServer() = default;

// On false, error says why and no port is open. The steps go from settings to token to stream to
// port, so that a request never meets a half-built server.
bool WebServer::start(QString* error) {
    if ((settings_.writes || settings_.protectAll) && settings_.tokenFile.isEmpty()) {
        // Writes, or reading behind a token, without a token would be open to anyone who reaches the port.
        *error = QStringLiteral("[http] %1 needs token_file")
                     .arg(settings_.writes ? QStringLiteral("writes = true")
                                           : QStringLiteral("protect_all = true"));
        return false;
    }
    if (!settings_.tokenFile.isEmpty()) {
        token_ = BearerToken::fromFile(settings_.tokenFile, error);
        // A token file that is named but cannot be used stops the start even when neither writes
        // nor protect_all needs it.
        if (!token_)
            return false;
    }
    // Created before the port opens, because stream() uses the pointer without testing it.
    stream_ = new ReadingStream(settings_.stream, this);
    connect(stream_, &ReadingStream::clientTooSlow, this, [this](const QHostAddress& peer) {
        refused(QStringLiteral("stream_backlog"), peer,
                QStringLiteral("stream closed: it took too little of what was sent"));
    });
    QString why;
    if (!http_.listen(settings_.address, settings_.port, &why)) {
        *error = QStringLiteral("[http] cannot listen on %1: %2").arg(settings_.address.toString(), why);
        return false;
    }
    // Set only once listening has succeeded; hostAllowed() compares the Host header with this
    // address.
    address_ = settings_.address;
    return true;
}

// An IPv6 address is bracketed so that its colons cannot be confused with the one before the port,
// as in [::1]:8080.
QString WebServer::address() const {
    const QString host = address_.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address_.toString())
                             : address_.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port());
}

int WebServer::streamClients() const {
    return stream_ ? stream_->clients() : 0;
}

// The history stays owned by histories_; the caller gets a plain pointer, null for an unknown
// sensor.
const SensorHistory* WebServer::history(const QString& sensor) const {
    const auto it = histories_.find(sensor);
    return it == histories_.end() ? nullptr : it->get();
}

std::size_t WebServer::historyBytes() const {
    std::size_t bytes = 0;
    for (const auto& history : histories_)
        bytes += history->bytes();
    return bytes;
}

std::optional<SensorConfig> WebServer::setupOf(const QString& sensor) const {
    for (const SensorConfig& setup : source_.sensors())
        if (setup.name == sensor)
            return setup;
    return std::nullopt;
}

// Without protect_all reading is open to all. With it, a missing token refuses the request, so an
// empty token_ does not open the API.
bool WebServer::readAllowed(const HttpRequest& request) const {
    return !settings_.protectAll || (token_ && token_->acceptsHeader(request.header("authorization")));
}

QHash<QString, quint64> WebServer::refusals() const {
    return http_.refusals();
}

// The refusal log decides whether this refusal yields a line; when it returns nothing, no message
// is emitted.
void WebServer::refused(const QString& reason, const QHostAddress& peer, const QString& text) {
    if (const auto line = http_.refusalLog().refused(reason, peer, text))
        Q_EMIT logged(QStringLiteral("http: ") + *line);
}

namespace {
// The host of a Host header's value ("name", "name:port", "[v6]:port"), without the port.
QString HostPart(const QByteArray& value) {
    const QString text = QString::fromLatin1(value).trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        // "[::1]:8080" gives "::1". Without a closing bracket the result is empty, which
        // hostAllowed() refuses.
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : text.sliced(1, close - 1);
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0 && text.indexOf(QLatin1Char(':'), colon + 1) >= 0)
        return QString(); // an IPv6 address must come in brackets
    return colon < 0 ? text : text.first(colon);
}

bool IsWildcard(const QHostAddress& address) {
    return address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
           address == QHostAddress::AnyIPv6;
}
} // namespace

bool WebServer::hostAllowed(const HttpRequest& request) const {
    // A page of another site can reach the gateway through a name of its own that it points at this address
    // (DNS rebinding); the browser names that site in Host. Only the address and the configured names pass.
    if (!request.hasHeader("host"))
        return request.minorVersion == 0;
    const QString host = HostPart(request.header("host"));
    if (host.isEmpty())
        return false;
    QHostAddress literal;
    if (literal.setAddress(host))
        return IsWildcard(address_) || literal.isEqual(address_, QHostAddress::TolerantConversion);
    // The name localhost is accepted only where a loopback connection can reach the listener: on a
    // wildcard or a loopback address.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 &&
        (IsWildcard(address_) || address_.isLoopback()))
        return true;
    for (const QString& name : settings_.hostNames)
        if (host.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool WebServer::originAllowed(const HttpRequest& request) const {
    // Only this gateway's own page: an Origin whose host and port are the request's Host.
    const QByteArray origin = request.header("origin");
    // Clients other than browsers usually send no Origin, and they are let through; the test is
    // there for pages of other sites, whose requests to a stream carry one.
    if (origin.isEmpty())
        return true;
    const QUrl url(QString::fromLatin1(origin), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const QString authority = url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    return authority.compare(QString::fromLatin1(request.header("host")).trimmed(), Qt::CaseInsensitive) == 0;
}

// The limits are asked before open(), so a refused client never gets a stream. Both refusals are
// logged and counted under their own reasons, though the client sees 503 for either.
HttpResponse WebServer::stream(const HttpRequest& request) {
    if (!originAllowed(request))
        return HttpResponse::error(403, QStringLiteral("the stream is for this gateway's own page"));
    switch (stream_->refusal(request.peer)) {
    case ReadingStream::Refusal::Full:
        refused(QStringLiteral("stream_clients"), request.peer,
                QStringLiteral("refused: the stream has all its clients"));
        return HttpResponse::error(503, QStringLiteral("too many stream clients"));
    case ReadingStream::Refusal::AddressFull:
        refused(QStringLiteral("stream_clients_per_address"), request.peer,
                QStringLiteral("refused: this address holds all the streams it may"));
        return HttpResponse::error(503, QStringLiteral("too many stream clients from this address"));
    case ReadingStream::Refusal::None:
        break;
    }
    HttpResponse response;
    // The response stays open as server-sent events: the stream object writes to it later, from
    // taken(), stateChanged() and the set-up messages.
    response.contentType = "text/event-stream; charset=utf-8";
    // The line's frames only for a client that asks: most pages want the readings alone.
    response.stream = stream_->open(
        request.peer,
        QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(QStringLiteral("frames")) ==
            QLatin1String("1"));
    return response;
}

// The order of the checks matters. Host comes first, so a request under a foreign name learns
// nothing about paths; the path and method come before the token, so a wrong path gives 404 and a
// wrong method 405 even to a client without one.
void WebServer::handle(const HttpRequest& request, HttpResponder responder) {
    if (!hostAllowed(request)) {
        responder.send(HttpResponse::error(421, QStringLiteral("this gateway does not answer to that Host")));
        return;
    }
    const RouteMatch match = MatchRoute(request.path);
    if (match.route == Route::None) {
        responder.send(HttpResponse::error(404, QStringLiteral("no such path")));
        return;
    }
    if (!Allows(match.route, request.method)) {
        HttpResponse response =
            HttpResponse::error(405, QStringLiteral("%1 takes %2")
                                         .arg(QString::fromLatin1(request.path),
                                              QString::fromLatin1(AllowedMethods(match.route))));
        // A 405 must carry Allow, so the client can tell which methods the path takes.
        response.headers.append(qMakePair(QByteArray("Allow"), QByteArray(AllowedMethods(match.route))));
        responder.send(response);
        return;
    }
    // The page's own files hold no readings: with protect_all the page asks for the token and sends it.
    const bool pageFile = match.route == Route::Page || match.route == Route::Asset ||
                          match.route == Route::SetupPage || match.route == Route::LinePage;
    // Parameter is left out because parameter() makes its own choice between reading and writing.
    // Tested here, a PUT without a token under protect_all would get 401 even with writes off,
    // where 403 is the more useful answer.
    if (!pageFile && match.route != Route::Parameter && !readAllowed(request)) {
        responder.send(Unauthorized());
        return;
    }
    switch (match.route) {
    case Route::Page:
        responder.send(page(QStringLiteral("index.html")));
        return;
    case Route::Asset:
        responder.send(page(match.asset));
        return;
    case Route::Metrics:
        responder.send(metrics());
        return;
    case Route::Sensors:
        responder.send(sensorsJson());
        return;
    case Route::History:
        responder.send(historyJson(match.sensor, request.query));
        return;
    case Route::Parameter:
        parameter(request, match.sensor, match.row, responder);
        return;
    case Route::Stream:
        responder.send(stream(request));
        return;
    // Both views are the same file; the browser keeps the path it asked for, so the page's script
    // can tell them apart by it.
    case Route::SetupPage:
    case Route::LinePage:
        responder.send(page(QStringLiteral("setup.html")));
        return;
    case Route::Parameters:
    case Route::SensorAddress:
    case Route::DeviceAddress:
    case Route::Line:
    case Route::Scan:
        // The read permission has been checked by now; the set-up routes add their own check for
        // writes.
        setup_->handle(match, request, responder);
        return;
    case Route::None:
        return;
    }
}

HttpResponse WebServer::page(const QString& file) const {
    QFile resource(QLatin1String(PageResources) + file);
    // A slash is refused before the file is opened, which keeps the name inside the page's own
    // resource folder.
    if (file.contains(QLatin1Char('/')) || !resource.open(QIODevice::ReadOnly))
        return HttpResponse::error(404, QStringLiteral("no such file"));
    HttpResponse response = HttpResponse::text(200, resource.readAll(), ContentTypeOf(file));
    response.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray(PagePolicy)));
    return response;
}

// "reading" is the latest poll and "last_good" the latest good one, so a failing sensor can show
// both its present state and its last values. A key is left out when the source has nothing for
// it.
HttpResponse WebServer::sensorsJson() const {
    const LineFigures line = source_.line();
    QJsonArray sensors;
    for (const SensorConfig& setup : source_.sensors()) {
        QJsonObject sensor = SetupObject(setup);
        sensor.insert("online", source_.online(setup.name));
        if (const auto latest = source_.latest(setup.name))
            sensor.insert("reading", ReadingObject(*latest));
        if (const auto good = source_.lastGood(setup.name))
            sensor.insert("last_good", ReadingObject(*good));
        sensors.append(sensor);
    }
    const QJsonObject body{{"line", QJsonObject{{"port", line.port}, {"up", line.up}}},
                           {"history_minutes", settings_.historyMinutes},
                           {"writes", settings_.writes},
                           {"time", ApiTime(QDateTime::currentDateTimeUtc())},
                           {"sensors", sensors}};
    return HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Without since= the start is 0, the beginning of Unix time, which asks for all that is kept. An
// unreadable since= gives 400 instead of quietly returning the whole history.
HttpResponse WebServer::historyJson(const QString& sensor, const QByteArray& query) const {
    const SensorHistory* kept = history(sensor);
    if (!kept)
        return HttpResponse::error(404, QStringLiteral("no sensor named %1").arg(sensor));
    qint64 sinceMs = 0;
    const QUrlQuery parameters(QString::fromLatin1(query));
    if (parameters.hasQueryItem(QStringLiteral("since"))) {
        const auto since = SinceMs(parameters.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded));
        if (!since)
            return HttpResponse::error(400,
                                       QStringLiteral("since= takes an ISO 8601 time or Unix milliseconds"));
        sinceMs = *since;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A stored history takes precedence when the source returns one, even an empty one. The copy
    // in memory answers only when the source returns none.
    if (const auto stored = source_.storedHistory(sensor, sinceMs, now))
        return HttpResponse::json(200, HistoryJson(sensor, *stored));
    return HttpResponse::json(200, HistoryJson(sensor, kept->since(sinceMs, now)));
}

// Collects everything into one snapshot first and formats it at the end, so MetricsText() needs no
// access to the source. It sends nothing on the sensor line.
HttpResponse WebServer::metrics() const {
    MetricsSnapshot snapshot;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const SensorConfig& setup : source_.sensors()) {
        SensorMetrics sensor;
        sensor.setup = setup;
        sensor.online = source_.online(setup.name);
        sensor.polls = source_.polls(setup.name);
        sensor.lastGood = source_.lastGood(setup.name);
        // The clock may have been set back since the reading, which would make its age negative;
        // it is then held at 0. An age of 2500 ms becomes 2.5 seconds.
        if (sensor.lastGood)
            sensor.lastGoodAgeSeconds = std::max<qint64>(0, sensor.lastGood->time.msecsTo(now)) / 1000.0;
        snapshot.sensors.append(sensor);
    }
    snapshot.line = source_.line();
    snapshot.broker = source_.broker();
    snapshot.store = source_.store();
    snapshot.streamClients = static_cast<quint64>(streamClients());
    NetworkRefusals http{"http", {}};
    const QHash<QString, quint64> counts = refusals();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        http.byReason.append({it.key(), it.value()});
    // QHash has no fixed order, so the reasons are sorted to keep the output in the same order
    // from one scrape to the next.
    std::sort(http.byReason.begin(), http.byReason.end());
    snapshot.refusals = source_.refusals();
    snapshot.refusals.prepend(http);
    return HttpResponse::text(200, MetricsText(snapshot), MetricsContentType);
}

// A true result must be matched by one releaseLineCall(); on false the 503 has already been sent
// and the caller must just return. The count is read with value(), which does not create an entry
// for an address that is refused.
bool WebServer::takeLineCall(const HttpRequest& request, const HttpResponder& responder) {
    // One address's share of the line: however often its clients come back, no more of its calls wait.
    const QString key = gateway::ClientAddressText(request.peer);
    if (lineCalls_.value(key) >= LineCallsPerAddress) {
        refused(QStringLiteral("line_calls_per_address"), request.peer,
                QStringLiteral("refused: %1 parameter requests of this address wait for the line already")
                    .arg(LineCallsPerAddress));
        responder.send(
            HttpResponse::error(503, QStringLiteral("this address has requests waiting for the line")));
        return false;
    }
    ++lineCalls_[key];
    return true;
}

void WebServer::releaseLineCall(const QHostAddress& peer) {
    const QString key = gateway::ClientAddressText(peer);
    // The entry is removed when the last call ends, so the table holds only addresses with calls
    // under way and does not grow with each client ever seen.
    if (--lineCalls_[key] <= 0)
        lineCalls_.remove(key);
}

// Reads or writes one row. Permission, sensor, row and value are all checked before the line share
// is taken, so none of those refusals has a share to give back. The answer is sent later from the
// callback, which serves both kinds of call.
void WebServer::parameter(const HttpRequest& request, const QString& sensor, const QString& rowText,
                          HttpResponder responder) {
    const bool write = request.method == "PUT";
    // A PUT is stopped here only when writes are off, and its token is tested next. Any other
    // method follows the read rule, so it needs the token only under protect_all.
    if (write ? !settings_.writes : !readAllowed(request)) {
        responder.send(
            write ? HttpResponse::error(403, QStringLiteral("writes are off ([http] writes = false)"))
                  : Unauthorized());
        return;
    }
    if (write && !(token_ && token_->acceptsHeader(request.header("authorization")))) {
        responder.send(Unauthorized());
        return;
    }
    const auto setup = setupOf(sensor);
    const auto row = ParameterRowOfName(rowText);
    if (!setup || !row) {
        responder.send(HttpResponse::error(404, !setup ? QStringLiteral("no sensor named %1").arg(sensor)
                                                       : QStringLiteral("rows are 0 to 24")));
        return;
    }
    const auto address = static_cast<uint8_t>(setup->address);
    const int r = *row;
    const WriteValue value = write ? ParameterWriteValue(r, request.body) : WriteValue{};
    // The value is checked before the line is used, so a body that does not fit the row gets 400
    // with its reason and the sensor is not touched.
    if (write && !value.registerValue) {
        responder.send(HttpResponse::error(400, value.refusal));
        return;
    }
    if (!takeLineCall(request, responder))
        return;
    const QHostAddress peer = request.peer;
    // The call is the request's own: a client that goes takes it out of the line's queue.
    const quintptr owner = responder.owner();
    // The callbacks can run after the server is gone, so they hold a guarded pointer and test it
    // before touching any member.
    QPointer<WebServer> self(this);
    responder.onGone([self, owner] {
        if (self)
            self->source_.dropOwner(owner);
    });
    // The share is released before the result is judged, so failed calls free it as well. The
    // peer, sensor name and responder are captured by value because the request does not last
    // until the answer.
    auto answer = [self, peer, responder, sensor, write](const SensorResult& result) {
        if (self)
            self->releaseLineCall(peer);
        // A result that succeeded without a row counts as a failure too; front() on an empty list
        // would be undefined.
        if (!result.ok() || result.parameters.empty()) {
            responder.send(CallFailure(result, write ? QStringLiteral("write") : QStringLiteral("read")));
            return;
        }
        const ParameterReading& reading = result.parameters.front();
        QJsonObject body = ParameterObject(sensor, reading);
        // A write that reads back its 16 bits answers with the number written: -32768 on row 23 stays
        // -32768, though the row shows its 8000 as 32768 when read.
        if (write)
            body.insert(QStringLiteral("value"), ParameterValueWritten(reading.row, reading.raw));
        responder.send(HttpResponse::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    };
    if (!write) {
        source_.readParameter(address, r, owner, answer);
        return;
    }
    // The echo says the sensor took it; the read-back, compared with the value written, says it holds it.
    source_.writeParameter(address, r, *value.registerValue, owner, answer);
}

void WebServer::taken(const Reading& reading) {
    // Failed readings stay out of the history but still go to the stream below, where clients need
    // them to show that a sensor has a problem.
    if (reading.good()) {
        auto history = histories_.find(reading.sensor);
        if (history == histories_.end()) {
            // A sensor that came with a new configuration.
            const auto setup = setupOf(reading.sensor);
            // If the source no longer lists the sensor, 1000 ms is assumed. The interval only sets
            // how many recent readings the history may hold, not how often the sensor is polled.
            history = histories_.insert(
                reading.sensor,
                std::make_shared<SensorHistory>(settings_.historyMinutes, setup ? setup->intervalMs : 1000));
        }
        (*history)->add(reading.time.toMSecsSinceEpoch(), reading.values->raw);
    }
    // Tested after the history is updated, so readings are kept when nobody watches, and the JSON
    // is built only when someone does.
    if (!stream_ || stream_->clients() == 0)
        return;
    const QJsonObject message{{"type", "reading"},
                              {"sensor", reading.sensor},
                              {"address", reading.address},
                              {"online", source_.online(reading.sensor)},
                              {"line_up", source_.line().up},
                              {"reading", ReadingObject(reading)}};
    stream_->send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Sends the online state of all configured sensors at once rather than just what changed, so a
// client that missed an earlier message is put right by the next one.
void WebServer::stateChanged() {
    if (!stream_ || stream_->clients() == 0)
        return;
    QJsonObject online;
    for (const SensorConfig& setup : source_.sensors())
        online.insert(setup.name, source_.online(setup.name));
    const QJsonObject message{{"type", "state"}, {"line_up", source_.line().up}, {"online", online}};
    stream_->send(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

} // namespace t7k5::web
