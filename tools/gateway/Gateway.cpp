/*
 * Turns a GatewayConfig into running parts and takes them down again. start() makes the sensor
 * client, the board that polls through it, the store, the MQTT publisher and the network servers,
 * and sets the line going last. A reading travels from the board to keep(), and from there into
 * the store or straight to the publisher. config_ records what really runs, not what the file asks
 * for, so reload() and moveSensor() update it together with the parts. start() has to come before
 * reload(), moveSensor() and stop(), which use client_ or board_ without testing them.
 */
#include "Gateway.h"

#include "GatewayWeb.h"

#include "Log.h"
#include "ModbusTcpServer.h"
#include "MqttCommands.h"
#include "MqttPublisher.h"
#include "PortNames.h"
#include "ReadingRecords.h"
#include "ReadingStore.h"
#include "SensorBoard.h"
#include "SensorClient.h"
#include "SerialLinePort.h"
#include "ServerSettings.h"
#include "StatePath.h"

#include <QFile>
#include <QProcessEnvironment>

namespace t7k5::gateway {

namespace {

constexpr int ShutDownWaitMs = 500;

} // namespace

// An empty file is no failure: it gives an empty password, which the caller can tell from nullopt.
std::optional<QString> ReadPasswordFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray line = file.readLine();
    // A line "abc\r\n" loses its line feed, then its carriage return, and gives "abc". Spaces
    // stay, as they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

Gateway::Gateway(GatewayConfig config, QString portMapDir, QObject* parent)
    : QObject(parent), config_(std::move(config)), portMapDir_(std::move(portMapDir)) {}

Gateway::~Gateway() {
    // Users go before what they use: the Modbus server, the board and the commands were handed the
    // client, and the publisher a bare pointer to the store.
    modbusTcp_.reset();
    board_.reset();
    commands_.reset();
    mqtt_.reset();
    client_.reset();
    store_.reset();
}

// A database that cannot be opened does not fail the start: store_ is empty again, and keep()
// hands readings to the publisher from memory.
void Gateway::openStore() {
    StoreSettings settings;
    settings.file = StoreFilePath(config_.store.path, QProcessEnvironment::systemEnvironment());
    settings.keepDays = config_.store.keepDays;
    settings.maxMb = config_.store.maxMb;
    store_ = std::make_unique<ReadingStore>(settings);
    connect(store_.get(), &ReadingStore::logged, this, [](const QString& text) { LogEvent(text); });
    if (!store_->open()) {
        store_.reset();
        return;
    }
    LogEvent(
        QStringLiteral("store: %1, %2 readings not yet sent").arg(settings.file).arg(store_->unsentCount()));
}

// Gives a reading one way only, so that it is not queued twice for the broker. An add() result of
// zero or less counts as not stored.
void Gateway::keep(const Reading& reading) {
    // Into the store, from which the broker's queue takes it once written; straight to the broker's
    // queue in memory when the store cannot take it.
    if (store_ && store_->add(StoredOf(reading)) > 0)
        return;
    if (mqtt_)
        mqtt_->publishReading(reading);
}

// A false return leaves the parts made so far in place for the destructor, with the line and the
// polling not started.
bool Gateway::start(QString& error) {
    client_ = std::make_unique<SensorClient>(
        std::make_unique<SerialLinePort>(config_.line.port, PortNames(portMapDir_), config_.line.baud));
    client_->setTimeoutMs(config_.line.timeoutMs);
    client_->setRetries(config_.line.retries);
    client_->setExtraGapMs(config_.line.gapMs);
    board_ = std::make_unique<SensorBoard>(*client_);
    openStore();
    // The stored sequence numbers are handed over before the sensors are set and polled, so that
    // numbering goes on from the last stored reading after a restart.
    if (store_)
        board_->continueSequences(store_->lastSequences());
    board_->setSensors(config_.sensors);
    connect(board_.get(), &SensorBoard::readingTaken, this, &Gateway::keep);
    logLineEvents();
    if (!startMqtt(error) || !startServers(error))
        return false;
    LogEvent(QStringLiteral("started: line %1 at %2 baud, %3 sensors%4")
                 .arg(config_.line.port)
                 .arg(config_.line.baud)
                 .arg(config_.sensors.size())
                 .arg(config_.mqtt ? QStringLiteral(", broker %1").arg(config_.mqtt->url) : QString()));
    // Last, so that the connections above are in place before the line's first event and the first
    // reading.
    client_->start();
    board_->start();
    return true;
}

void Gateway::logLineEvents() {
    connect(client_.get(), &SensorClient::lineWentUp, this, [this] {
        LogEvent(QStringLiteral("line: %1 open (%2)").arg(config_.line.port, client_->deviceName()));
    });
    connect(client_.get(), &SensorClient::lineWentDown, this, [this](const QString& why) {
        LogEvent(QStringLiteral("line: %1 lost (%2); opening it again").arg(config_.line.port, why));
    });
    // The reason for being offline is picked in order: a line that is down, then the status of the
    // latest reading, then the lack of one. The board may not know the name, so s is tested before
    // use.
    connect(board_.get(), &SensorBoard::availabilityChanged, this, [this](const QString& name, bool online) {
        const SensorState* s = board_->sensor(name);
        LogEvent(QStringLiteral("sensor %1 (address %2): %3")
                     .arg(name)
                     .arg(s ? s->config.address : 0)
                     .arg(online ? QStringLiteral("online")
                                 : QStringLiteral("offline (%1)")
                                       .arg(!client_->lineUp() ? QStringLiteral("the line is down")
                                            : s && s->latest   ? s->latest->status
                                                               : QStringLiteral("no reading"))));
    });
}

// No [mqtt] section counts as success and leaves mqtt_ and commands_ empty, which their users in
// this class test for.
bool Gateway::startMqtt(QString& error) {
    if (!config_.mqtt)
        return true;
    QString password;
    if (!config_.mqtt->passwordFile.isEmpty()) {
        const auto read = ReadPasswordFile(config_.mqtt->passwordFile, error);
        if (!read)
            return false;
        password = *read;
    }
    mqtt_ = std::make_unique<MqttPublisher>(*config_.mqtt, password);
    // The publisher is also the context object of the connections below, so they end with it and
    // the lambda cannot run on a pointer that is gone.
    MqttPublisher* mqtt = mqtt_.get();
    if (store_) {
        mqtt_->setStore(store_.get(), config_.store.catchUpPerS);
        connect(store_.get(), &ReadingStore::committed, mqtt, &MqttPublisher::takeStored);
    }
    // The readings before the change reach the broker's queue first, so that the hub has the values
    // before it is told the sensor's state.
    connect(board_.get(), &SensorBoard::availabilityChanged, mqtt,
            [this, mqtt](const QString& name, bool online) {
                if (store_)
                    store_->commit();
                mqtt->publishAvailability(name, online);
            });
    // The parameter rows from the hub, subscribed to before the first connection.
    commands_ = std::make_unique<MqttCommands>(*mqtt_, *client_, config_.sensors);
    mqtt_->start(config_.sensors);
    return true;
}

// An unknown name changes nothing. For a sensor moved from 3 to 7 the log is written first, while
// sensor.address still holds 3.
void Gateway::moveSensor(const QString& name, int address) {
    for (SensorConfig& sensor : config_.sensors) {
        if (sensor.name != name)
            continue;
        LogEvent(QStringLiteral("sensor %1: its address changed from %2 to %3 over the network; polled there "
                                "now (change it in %4 too)")
                     .arg(name)
                     .arg(sensor.address)
                     .arg(address)
                     .arg(config_.file));
        sensor.address = address;
        // Each part with its own view of the sensors has to be told, or it would go on using the
        // old address.
        board_->setSensors(config_.sensors);
        if (mqtt_)
            mqtt_->setSensors(config_.sensors, {});
        if (commands_)
            commands_->setSensors(config_.sensors);
        if (modbusTcp_ && config_.modbusTcp)
            modbusTcp_->setRules(RoutingRulesOf(*config_.modbusTcp, config_.sensors));
        return;
    }
}

bool Gateway::startServers(QString& error) {
    // The Modbus TCP server ([modbus_tcp]) and the HTTP server ([http]) are made here, on the sensor
    // client and the board.
    if (config_.modbusTcp) {
        modbusTcp_ = std::make_unique<ModbusTcpServer>(
            ModbusTcpSettingsOf(*config_.modbusTcp, config_.sensors), *client_,
                                                       ClientLimitsOf(*config_.modbusTcp));
        connect(modbusTcp_.get(), &ModbusTcpServer::logged, this,
                [](const QString& text) { LogEvent(text); });
        if (!modbusTcp_->listen(error))
            return false;
    }
    if (config_.http) {
        // The page, the API and /metrics: a child of the gateway, on its event loop.
        auto* web = new GatewayWeb(*this, this);
        if (!web->start(error))
            return false;
    }
    return true;
}

// Changes nothing itself: it compares the new sections with config_, so it has to run before
// reload() replaces config_.
QStringList Gateway::reloadServers(const GatewayConfig& config) {
    QStringList kept;
    if (config.modbusTcp != config_.modbusTcp)
        kept << QStringLiteral(
            "[modbus_tcp] is kept as it was: its clients would be dropped; restart the gateway "
            "to change it");
    if (config.http != config_.http)
        kept << QStringLiteral("[http] is kept as it was: restart the gateway to change it");
    return kept;
}

QStringList Gateway::reconfigureLine(const LineConfig& line) {
    QStringList notes;
    if (line.port != config_.line.port)
        notes << QStringLiteral("the line stays on %1: moving it to %2 would drop the line; restart the "
                                "gateway for that")
                     .arg(config_.line.port, line.port);
    // Compared with the rate the port runs at, so a rate refused earlier is tried again. At 9600,
    // with 19200 asked for and refused, the note names 19200 as refused and 9600 as kept.
    if (line.baud != client_->port().rate() && !client_->setRate(line.baud))
        notes << QStringLiteral("the rate %1 was refused (%2); the line stays at %3")
                     .arg(line.baud)
                     .arg(client_->port().lastError())
                     .arg(client_->port().rate());
    client_->setTimeoutMs(line.timeoutMs);
    client_->setRetries(line.retries);
    client_->setExtraGapMs(line.gapMs);
    return notes;
}

// The comparisons with config_ come before it is replaced; afterwards old and new could not be
// told apart. The board takes the new sensors before the publisher, which needs the names of those
// that left.
void Gateway::reload(const GatewayConfig& config) {
    QStringList notes = reconfigureLine(config.line);
    const QStringList left = board_->setSensors(config.sensors);
    const bool mqttChanged = config.mqtt != config_.mqtt;
    if (mqttChanged)
        notes << QStringLiteral(
            "[mqtt] is kept as it was: restart the gateway to change the broker's settings");
    if (config.store != config_.store)
        notes << QStringLiteral("[store] is kept as it was: restart the gateway to change it");
    if (mqtt_)
        mqtt_->setSensors(config.sensors, left);
    notes << reloadServers(config);

    // What is kept stays in the running configuration as it was.
    GatewayConfig running = config;
    running.line.port = config_.line.port;
    // The rate comes from the port, so a refused one is not recorded as running.
    running.line.baud = client_->port().rate();
    if (mqttChanged)
        running.mqtt = config_.mqtt;
    running.store = config_.store;
    if (config.modbusTcp != config_.modbusTcp)
        running.modbusTcp = config_.modbusTcp;
    if (config.http != config_.http)
        running.http = config_.http;
    config_ = running;
    if (commands_)
        commands_->setSensors(config_.sensors);
    // The sensors the Modbus TCP server carries follow the configuration's, its own section as it runs.
    if (modbusTcp_ && config_.modbusTcp)
        modbusTcp_->setRules(RoutingRulesOf(*config_.modbusTcp, config_.sensors));
    LogEvent(QStringLiteral("reloaded %1: %2 sensors%3")
                 .arg(config.file)
                 .arg(config.sensors.size())
                 .arg(left.isEmpty() ? QString()
                                     : QStringLiteral(", %1 left").arg(left.join(QStringLiteral(", ")))));
    for (const QString& note : notes)
        LogEvent(QStringLiteral("reload: %1").arg(note));
}

// The gateway has to live until done is called, because finish holds this and may run after stop()
// has returned. Without a broker, done is called before stop() returns. It must hold a function:
// calling an empty std::function throws.
void Gateway::stop(std::function<void()> done) {
    board_->stop();
    // The readings of the last batch reach the broker's queue before it closes.
    if (store_)
        store_->commit();
    auto finish = [this, done = std::move(done)] {
        // With a broker, the client stops only once the publisher's shutdown has ended.
        client_->stop();
        // The last readings and the broker's last acknowledgements, written before the end.
        if (store_)
            store_->commit();
        LogEvent(QStringLiteral("stopped"));
        done();
    };
    if (mqtt_)
        mqtt_->shutDown(ShutDownWaitMs, finish);
    else
        finish();
}

} // namespace t7k5::gateway
