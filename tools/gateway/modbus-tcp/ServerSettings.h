#pragma once

#include "GatewayConfig.h"
#include "ModbusTcpServer.h"

namespace t7k5::gateway {

// The Modbus TCP server's settings from the gateway's configuration: [modbus_tcp] for where it
// listens, who may connect, writes and forward_any; the [[sensor]] tables for the units it carries.
ModbusTcpSettings ModbusTcpSettingsOf(const ModbusTcpConfig& tcp, const std::vector<SensorConfig>& sensors);
// What one client may hold, from [modbus_tcp].
ClientLimits ClientLimitsOf(const ModbusTcpConfig& tcp);
RoutingRules RoutingRulesOf(const ModbusTcpConfig& tcp, const std::vector<SensorConfig>& sensors);

} // namespace t7k5::gateway
