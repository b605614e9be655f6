#pragma once

#include "WebServer.h"
#include "WebSource.h"

#include <QObject>
#include <memory>

namespace t7k5::gateway {

class Gateway;
class SensorBoard;
class MqttPublisher;

// The running gateway as the web face sees it: its board's sensors and readings, its sensor client and
// its broker.
class GatewayWebSource : public web::WebSource {
    Q_OBJECT
public:
    GatewayWebSource(Gateway& gateway, QObject* parent = nullptr);

    QList<SensorConfig> sensors() const override;
    std::optional<Reading> latest(const QString& sensor) const override;
    std::optional<Reading> lastGood(const QString& sensor) const override;
    PollStatistics polls(const QString& sensor) const override;
    bool online(const QString& sensor) const override;
    std::optional<std::vector<web::SensorHistory::Point>> storedHistory(const QString& sensor, qint64 fromMs,
                                                                        qint64 nowMs) override;
    web::LineFigures line() const override;
    std::optional<web::BrokerFigures> broker() const override;
    std::optional<web::StoreFigures> store() const override;
    void readParameter(uint8_t address, int row, quintptr owner, Done done) override;
    void writeParameter(uint8_t address, int row, uint16_t value, quintptr owner, Done done) override;
    void dropOwner(quintptr owner) override;
    QList<web::NetworkRefusals> refusals() const override;
    void readParameters(uint8_t address, quintptr owner, Done done) override;
    void changeAddress(uint8_t address, uint8_t newAddress, quintptr owner, Done done) override;
    void probe(uint8_t address, int timeoutMs, quintptr owner, Done done) override;
    void moveSensor(const QString& sensor, int address) override;

private:
    Gateway& gateway_;
};

// The gateway's [http] section served: made by the gateway when the section is there, on its event loop.
class GatewayWeb : public QObject {
    Q_OBJECT
public:
    GatewayWeb(Gateway& gateway, QObject* parent = nullptr);
    ~GatewayWeb() override;

    // Starts listening; false, with the reason, when the section cannot be served.
    bool start(QString& error);
    web::WebServer& server() { return *server_; }

private:
    GatewayWebSource source_;
    std::unique_ptr<web::WebServer> server_;
};

} // namespace t7k5::gateway
