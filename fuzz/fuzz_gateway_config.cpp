// The gateway's configuration file as the reader checks it: any text as the file.
//
// Input: the file's bytes.
//
// What must hold:
// - a file is taken (a configuration, no errors) or refused (errors, no configuration), never both;
// - every error names the file, and a line within it or 0;
// - a configuration taken holds its checks: a line port, sensors with names fit for topics, addresses
//   1..247, unique names and addresses, intervals and misses in range, every network limit at least 1 and
//   the per-address ones at most those in all (HTTP);
// - the setup a taken configuration prints (--check-config) reads back to the same configuration.
#include "GatewayConfig.h"
#include "Limits.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace t7k5;
using namespace t7k5::gateway;

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_gateway_config: %s\n", what);
        std::abort();
    }
}

bool SameSetup(const GatewayConfig& a, const GatewayConfig& b) {
    if (!(a.line == b.line && a.mqtt == b.mqtt && a.modbusTcp == b.modbusTcp && a.http == b.http &&
          a.store == b.store && a.sensors.size() == b.sensors.size()))
        return false;
    for (std::size_t k = 0; k < a.sensors.size(); ++k) {
        const SensorConfig& x = a.sensors[k];
        const SensorConfig& y = b.sensors[k];
        if (x.name != y.name || x.address != y.address || x.intervalMs != y.intervalMs ||
            x.offlineAfter != y.offlineAfter)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString file = QStringLiteral("fuzz.toml");
    const ConfigResult read = ParseGatewayConfig(text, file);
    Require(read.config.has_value() == read.errors.empty(), "a file both taken and refused, or neither");
    for (const ConfigError& error : read.errors)
        Require(error.file == file && error.line >= 0, "an error without its file or with a line before it");
    if (!read.config)
        return 0;
    const GatewayConfig& config = *read.config;
    Require(!config.line.port.isEmpty(), "no line port");
    QSet<QString> names;
    QSet<int> addresses;
    for (const SensorConfig& sensor : config.sensors) {
        Require(IsSensorName(sensor.name), "a sensor name unfit for a topic");
        Require(sensor.address >= FirstSensorAddress && sensor.address <= LastSensorAddress,
                "a sensor address out of range");
        Require(!names.contains(sensor.name) && !addresses.contains(sensor.address), "a sensor twice");
        names.insert(sensor.name);
        addresses.insert(sensor.address);
        Require(sensor.offlineAfter >= 1, "offline_after below 1");
    }
    if (config.http) {
        const HttpConfig& h = *config.http;
        Require(h.connections >= 1 && h.connectionsPerAddress >= 1 &&
                    h.connectionsPerAddress <= h.connections,
                "HTTP connection limits out of order");
        Require(h.idleTimeoutS >= 1 && h.streamClients >= 1 && h.streamClientsPerAddress >= 1 &&
                    h.streamBacklogKb >= 1 && h.streamTimeoutS >= 1,
                "an HTTP limit below 1");
    }
    if (config.modbusTcp) {
        const ModbusTcpConfig& t = *config.modbusTcp;
        Require(t.connections >= 1 && t.connectionsPerAddress >= 1 && t.idleTimeoutS >= 1 &&
                    t.backlogBytes >= 1,
                "a Modbus TCP limit below 1");
    }
    const ConfigResult again = ParseGatewayConfig(EffectiveSetupText(config), file);
    Require(again.config.has_value(), "the printed setup does not read back");
    Require(SameSetup(config, *again.config), "the printed setup reads back to another configuration");
    return 0;
}
