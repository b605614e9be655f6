/*
 * Copies the parsed [modbus_tcp] section and the sensor list, field by field, into the structs
 * that the Modbus TCP server is built from.
 */
#include "ServerSettings.h"

namespace t7k5::gateway {

RoutingRules RoutingRulesOf(const ModbusTcpConfig& tcp, const std::vector<SensorConfig>& sensors) {
    RoutingRules rules;
    for (const SensorConfig& s : sensors)
        rules.sensorAddresses.push_back(s.address);
    rules.writes = tcp.writes;
    rules.forwardAny = tcp.forwardAny;
    return rules;
}

// The limits not assigned here, such as pendingRequests and partialFrameTimeoutMs, keep the
// defaults of ClientLimits.
ClientLimits ClientLimitsOf(const ModbusTcpConfig& tcp) {
    ClientLimits limits;
    limits.maxConnections = tcp.connections;
    limits.connectionsPerAddress = tcp.connectionsPerAddress;
    // The configuration counts in seconds, the server in milliseconds: 60 becomes 60000.
    limits.idleTimeoutMs = tcp.idleTimeoutS * 1000;
    limits.bufferedBytes = tcp.backlogBytes;
    return limits;
}

ModbusTcpSettings ModbusTcpSettingsOf(const ModbusTcpConfig& tcp, const std::vector<SensorConfig>& sensors) {
    ModbusTcpSettings settings;
    settings.host = tcp.listen.host;
    settings.port = tcp.listen.port;
    settings.allow = tcp.allow;
    settings.rules = RoutingRulesOf(tcp, sensors);
    return settings;
}

} // namespace t7k5::gateway
