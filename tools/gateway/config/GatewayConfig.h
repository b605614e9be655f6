#pragma once

#include "Limits.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace t7k5::gateway {

// The gateway's configuration file, as read: every section with its keys under their TOML names, the
// defaults filled in. Pure: nothing here opens a port, a socket or a file other than the one read.
// A section compares equal to another (==) when every setting is the same, wherever it stood in its file:
// that is how a reload tells which sections changed.

// [line]: the one serial line the gateway owns.
struct LineConfig {
    QString port; // "COM4" through the port map, or a device path
    int baud = DefaultRate;
    int timeoutMs = DefaultTimeoutMs; // timeout_ms
    int retries = DefaultRetries;
    int gapMs = 0; // gap_ms: extra silence before each frame, beyond the 3.5 characters
    bool operator==(const LineConfig&) const = default;
};

// [[sensor]]: one table a sensor on the line.
struct SensorConfig {
    QString name;          // letters, digits, '-' and '_': used in topics and metric labels
    int address = 0;       // FirstSensorAddress .. LastSensorAddress
    int intervalMs = 1000; // interval_ms
    int offlineAfter = 3;  // offline_after: missed polls in a row before the sensor counts as offline
    int line = 0;          // where its [[sensor]] stands, and its name and address keys
    int nameLine = 0;
    int addressLine = 0;
};

// A host and a port to listen on: "127.0.0.1:1502", "[::1]:1502", read once into the address the servers
// bind.
struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
    QString text() const;
    bool operator==(const ListenAddress&) const = default;
};

// [mqtt]: the broker.
struct MqttConfig {
    QString url = QStringLiteral("mqtt://127.0.0.1:1883"); // mqtt:// or mqtts://
    QString clientId = QStringLiteral("t7k5-gateway");     // client_id
    QString prefix = QStringLiteral("t7k5");
    bool discovery = false;
    QString username;
    QString passwordFile; // password_file: the password is read from it, never from the config itself
    QString caFile;       // ca_file, for mqtts://
    int qos = 0;
    int keepaliveS = 30;  // keepalive_s
    int queueSize = 1000; // queue_size: readings kept while the broker is away; the oldest goes first
    bool writes = false;  // parameter rows written from <prefix>/<name>/parameters/<key>/set
    // From the url.
    bool tls = false;
    QString host;
    int port = 1883;
    bool operator==(const MqttConfig&) const = default;
};

// An IPv4 or IPv6 network clients may come from: "127.0.0.0/8", "::1/128".
using Network = QPair<QHostAddress, int>;

// [modbus_tcp]: the Modbus TCP server.
struct ModbusTcpConfig {
    ListenAddress listen{QHostAddress(QHostAddress::LocalHost), 1502};
    QStringList allowText{QStringLiteral("127.0.0.0/8"), QStringLiteral("::1/128")}; // allow, as written
    QList<Network> allow;                                                            // and as networks
    bool writes = false;
    bool forwardAny = false; // forward_any
    // What clients may hold: connections in all and from one address, how long one may sit idle, how many
    // bytes of replies may wait unread for one before its requests wait unread too.
    int connections = 32;
    int connectionsPerAddress = 8; // connections_per_address
    int idleTimeoutS = 60;         // idle_timeout_s
    int backlogBytes = 4096;       // backlog_bytes
    bool operator==(const ModbusTcpConfig&) const = default;
};

// [http]: the web face.
struct HttpConfig {
    ListenAddress listen{QHostAddress(QHostAddress::LocalHost), 8080};
    QString tokenFile;         // token_file: writes (and with protect_all every request) need its token
    int historyMinutes = 1440; // history_minutes
    bool protectAll = false;   // protect_all
    bool writes = false;       // parameter PUTs only when true
    QStringList hostNames;     // host_names: names a request's Host may give besides the listen address
    // What clients may hold: connections in all and from one address, how long one may sit idle (a request
    // half-sent too), stream clients in all and from one address, what may wait unsent for one stream client,
    // and how long a stream client may take nothing before it is closed.
    int connections = 256;
    int connectionsPerAddress = 16;  // connections_per_address
    int idleTimeoutS = 10;           // idle_timeout_s
    int streamClients = 1000;        // stream_clients
    int streamClientsPerAddress = 8; // stream_clients_per_address
    int streamBacklogKb = 256;       // stream_backlog_kb
    int streamTimeoutS = 45;         // stream_timeout_s
    bool operator==(const HttpConfig&) const = default;
};

// [store]: the readings on disk (the section may be left out: the defaults hold).
struct StoreConfig {
    QString path;          // the database's file; empty: readings.db in the gateway's state folder
    int keepDays = 7;      // keep_days: readings older than this go
    int maxMb = 256;       // max_mb: beyond this the oldest readings go first
    int catchUpPerS = 200; // catch_up_per_s: readings a second sent to the broker while catching up
    bool operator==(const StoreConfig&) const = default;
};

struct GatewayConfig {
    QString file; // the file it was read from
    LineConfig line;
    std::vector<SensorConfig> sensors;
    std::optional<MqttConfig> mqtt;           // section left out: no MQTT
    std::optional<ModbusTcpConfig> modbusTcp; // section left out: no Modbus TCP server
    std::optional<HttpConfig> http;           // section left out: no HTTP server
    StoreConfig store;
};

// One fault in the file, with where it is: "gateway.toml:7: sensor.address: 300 is not an address 1..247".
struct ConfigError {
    QString file;
    int line = 0; // 0: the file as a whole
    QString key;  // "line.baud", "sensor.address"; empty for a syntax error
    QString message;
    QString text() const;
};

struct ConfigResult {
    std::optional<GatewayConfig> config; // only when there are no errors
    std::vector<ConfigError> errors;
};

// Reads a configuration from its text; fileName is what the errors name.
ConfigResult ParseGatewayConfig(const QString& text, const QString& fileName);
// Reads the file (an unreadable file is one error naming it).
ConfigResult ReadGatewayConfig(const QString& path);

// The effective setup, every key with the value the gateway will use, in the file's own form. The
// password itself is never part of it, only the file it is read from.
QString EffectiveSetupText(const GatewayConfig& config);

// Whether a sensor's name can stand in a topic and a metric label: letters, digits, '-' and '_'.
bool IsSensorName(const QString& name);

} // namespace t7k5::gateway
