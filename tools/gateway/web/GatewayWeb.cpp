/*
 * Joins the web server to the running gateway. GatewayWebSource answers the server's questions
 * from the board, the store, the sensor client, the MQTT publisher and the Modbus TCP server,
 * passes sensor calls on to the client, and re-emits the gateway's signals as its own. GatewayWeb
 * owns that source and the server built on it, and sends the server's log lines to the gateway's
 * log. Parts that may be absent, such as the store or the broker, are reported as nothing rather
 * than as zeros.
 */
#include "GatewayWeb.h"

#include "Gateway.h"
#include "Log.h"
#include "ModbusTcpServer.h"
#include "MqttPublisher.h"
#include "ReadingStore.h"
#include "SensorBoard.h"
#include "SensorClient.h"
#include "Session.h"
#include "TraceText.h"

#include <QUrl>
#include <algorithm>

namespace t7k5::gateway {

namespace {
// Copies the [http] settings into the server's own structure, converting the two that differ in
// unit or are derived: the backlog and the keep-alive.
web::WebSettings SettingsOf(const HttpConfig& http) {
    web::WebSettings settings;
    settings.address = http.listen.host;
    settings.port = http.listen.port;
    settings.tokenFile = http.tokenFile;
    settings.historyMinutes = http.historyMinutes;
    settings.protectAll = http.protectAll;
    settings.writes = http.writes;
    settings.hostNames = http.hostNames;
    settings.limits.connections = http.connections;
    settings.limits.connectionsPerAddress = http.connectionsPerAddress;
    settings.limits.idleTimeoutS = http.idleTimeoutS;
    settings.stream.clients = http.streamClients;
    settings.stream.clientsPerAddress = http.streamClientsPerAddress;
    // The cast comes before the multiplication, so the product is worked out in qsizetype: 256 KB
    // becomes 262144 bytes.
    settings.stream.backlogBytes = static_cast<qsizetype>(http.streamBacklogKb) * 1024;
    // The keep-alive below follows from this value: 30 s gives a line every 10 s, while 2 s
    // divides down to 0 and is raised to 1.
    settings.stream.timeoutS = http.streamTimeoutS;
    // A comment line three times within the time-out: a client that reads is never closed for quiet.
    settings.stream.keepAliveS = std::max(1, http.streamTimeoutS / 3);
    return settings;
}
} // namespace

// The board's and the client's signals are connected straight to this object's own. A sensor's
// availability and the line going up or down all arrive as the one stateChanged, so a listener has
// to ask again to learn what changed.
GatewayWebSource::GatewayWebSource(Gateway& gateway, QObject* parent) : WebSource(parent), gateway_(gateway) {
    connect(&gateway_.board(), &SensorBoard::readingTaken, this, &WebSource::readingTaken);
    connect(&gateway_.board(), &SensorBoard::availabilityChanged, this, &WebSource::stateChanged);
    connect(&gateway_.client(), &SensorClient::lineWentUp, this, &WebSource::stateChanged);
    connect(&gateway_.client(), &SensorClient::lineWentDown, this, &WebSource::stateChanged);
    // The line's traffic as the trace shows it: each frame sent, each try's reply with its verdict, noise.
    Session& session = gateway_.client().session();
    connect(&session, &Session::frameSent, this,
            [this](const QByteArray& bytes, qint64) { Q_EMIT lineTraffic(QStringLiteral("tx"), bytes, {}); });
    connect(&session, &Session::tryEnded, this, [this](const Exchange& exchange) {
        // A try that was never sent put nothing on the line, so it gets no "rx" entry.
        if (!exchange.sent)
            return;
        // A try without a reply is still reported, with its verdict, but it has no response time
        // to take, so 0.0 stands in.
        const bool replied = exchange.judgement.verdict != ReplyVerdict::NoReply;
        Q_EMIT lineTraffic(QStringLiteral("rx"), exchange.reply,
                           TraceVerdict(exchange.judgement, replied ? exchange.responseMs() : 0.0));
    });
    connect(&session, &Session::noise, this, [this](const QByteArray& bytes, qint64) {
        Q_EMIT lineTraffic(QStringLiteral("noise"), bytes, {});
    });
}

QList<SensorConfig> GatewayWebSource::sensors() const {
    QList<SensorConfig> configs;
    for (const auto& state : gateway_.board().sensors())
        configs.append(state->config);
    return configs;
}

// Nothing is returned both for a sensor the board does not know and for one without a reading yet;
// the caller cannot tell the two apart.
std::optional<Reading> GatewayWebSource::latest(const QString& sensor) const {
    const SensorState* state = gateway_.board().sensor(sensor);
    return state ? state->latest : std::nullopt;
}

std::optional<Reading> GatewayWebSource::lastGood(const QString& sensor) const {
    const SensorState* state = gateway_.board().sensor(sensor);
    return state ? state->lastGood : std::nullopt;
}

// An unknown sensor gets freshly made statistics, not an error.
PollStatistics GatewayWebSource::polls(const QString& sensor) const {
    const SensorState* state = gateway_.board().sensor(sensor);
    return state ? state->polls : PollStatistics{};
}

// Figures are given whenever the gateway has a store, even one that has stopped writing; writing()
// among them tells which.
std::optional<web::StoreFigures> GatewayWebSource::store() const {
    ReadingStore* store = gateway_.store();
    if (!store)
        return std::nullopt;
    return web::StoreFigures{store->settings().file, store->writing(), store->unsentCount(),
                             store->usedBytes(), store->writeFailures()};
}

std::optional<std::vector<web::SensorHistory::Point>>
GatewayWebSource::storedHistory(const QString& sensor, qint64 fromMs, qint64 nowMs) {
    constexpr qint64 HourMs = 3600'000;
    // Being qint64, this keeps the product with keepDays in 64 bits: 30 days are 2592000000 ms,
    // more than a 32-bit int holds.
    constexpr qint64 DayMs = 24 * HourMs;
    ReadingStore* store = gateway_.store();
    // No store, or one whose database is not open, gives nothing, which differs from the empty
    // list an open store gives when it finds no good readings.
    if (!store || !store->isOpen())
        return std::nullopt;
    // Back keep_days; every reading of the last hour, a minute's last before it.
    const qint64 from = std::max(fromMs, nowMs - store->settings().keepDays * DayMs);
    // Asked for ten days back with keepDays at 7, from lies seven days back: 167 hours at one
    // point a minute, then every reading of the last hour.
    std::vector<web::SensorHistory::Point> points;
    for (const HistoryPoint& p : store->history(sensor, from, nowMs - HourMs, nowMs))
        points.push_back({p.timeMs, p.raw});
    return points;
}

// A sensor the board does not know counts as offline.
bool GatewayWebSource::online(const QString& sensor) const {
    const SensorState* state = gateway_.board().sensor(sensor);
    return state && state->online;
}

web::LineFigures GatewayWebSource::line() const {
    const SensorClient& client = gateway_.client();
    return {gateway_.config().line.port, client.lineUp(), client.waiting(), client.lineUse(),
            client.reopens()};
}

std::optional<web::BrokerFigures> GatewayWebSource::broker() const {
    const MqttPublisher* mqtt = gateway_.mqtt();
    // The URL below is taken from the configuration, so its mqtt section must be there as well as
    // the publisher before it is dereferenced.
    if (!mqtt || !gateway_.config().mqtt)
        return std::nullopt;
    // The broker's address only: a user name or password written into the URL stays out of the metrics.
    const QString url = QUrl(gateway_.config().mqtt->url).adjusted(QUrl::RemoveUserInfo).toString();
    return web::BrokerFigures{url,
                              mqtt->connected(),
                              mqtt->queuedReadings(),
                              mqtt->published(),
                              mqtt->dropped(),
                              mqtt->reconnects()};
}

// The outcome comes through done, which is moved on to the client, not from this call. The owner
// travels in the options; dropOwner() hands the client the same kind of number.
void GatewayWebSource::readParameter(uint8_t address, int row, quintptr owner, Done done) {
    gateway_.client().readParameter(address, row, std::move(done), SensorCallOptions::network(owner));
}

void GatewayWebSource::writeParameter(uint8_t address, int row, uint16_t value, quintptr owner, Done done) {
    gateway_.client().writeParameter(address, row, value, std::move(done), SensorCallOptions::network(owner));
}

void GatewayWebSource::dropOwner(quintptr owner) {
    gateway_.client().dropOwner(owner);
}

QList<web::NetworkRefusals> GatewayWebSource::refusals() const {
    // Without a Modbus TCP server the list is empty; with one it has a single entry, even when
    // nothing has been refused.
    const ModbusTcpServer* tcp = gateway_.modbusTcp();
    if (!tcp)
        return {};
    web::NetworkRefusals modbus{"modbus_tcp", {}};
    for (auto it = tcp->refusals().begin(); it != tcp->refusals().end(); ++it)
        modbus.byReason.append({it.key(), it.value()});
    // Sorted so that the order of the reasons does not depend on how the container iterates.
    std::sort(modbus.byReason.begin(), modbus.byReason.end());
    return {modbus};
}

void GatewayWebSource::readParameters(uint8_t address, quintptr owner, Done done) {
    gateway_.client().readParameters(address, std::move(done), SensorCallOptions::network(owner));
}

void GatewayWebSource::changeAddress(uint8_t address, uint8_t newAddress, quintptr owner, Done done) {
    gateway_.client().changeAddress(address, newAddress, false, std::move(done),
                                    SensorCallOptions::network(owner));
}

// Looks for a sensor by reading its measurement. The caller's time-out replaces the one in the
// network options, and retries are set to 0, so an address where nothing answers costs one try.
void GatewayWebSource::probe(uint8_t address, int timeoutMs, quintptr owner, Done done) {
    SensorCallOptions options = SensorCallOptions::network(owner);
    options.timeoutMs = timeoutMs;
    options.retries = 0;
    gateway_.client().readMeasurement(address, std::move(done), options);
}

void GatewayWebSource::moveSensor(const QString& sensor, int address) {
    gateway_.moveSensor(sensor, address);
}

// The configuration must have its http section, since it is dereferenced here without a test.
// source_ is passed to the server's constructor and so has to be made before server_.
GatewayWeb::GatewayWeb(Gateway& gateway, QObject* parent)
    : QObject(parent), source_(gateway),
      server_(std::make_unique<web::WebServer>(SettingsOf(*gateway.config().http), source_)) {
    connect(server_.get(), &web::WebServer::logged, this, [](const QString& line) { LogEvent(line); });
}

GatewayWeb::~GatewayWeb() = default;

// On failure the server's reason is left in error and nothing is logged here. The address is asked
// for only after a successful start.
bool GatewayWeb::start(QString& error) {
    if (!server_->start(&error))
        return false;
    LogEvent(QStringLiteral("http: the page, the API and /metrics on http://%1/").arg(server_->address()));
    return true;
}

} // namespace t7k5::gateway
