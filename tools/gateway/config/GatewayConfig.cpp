/*
 * Reads the gateway's TOML file into a GatewayConfig, or into a list of errors with their lines,
 * and writes a configuration back out as text. ParseGatewayConfig() walks the top-level keys and
 * wraps each table in a Section, from which the matching Read function takes its keys one by one.
 * Errors go into one shared list and reading carries on, so a single run reports the mistakes of
 * all sections; only a syntax error stops it at once. A configuration is handed out only when that
 * list is empty, so values left over from a refused key never get out.
 */
#include "GatewayConfig.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <functional>
#include <map>
#include <toml++/toml.h>

namespace t7k5::gateway {

namespace {

int LineOf(const toml::source_region& region) {
    return static_cast<int>(region.begin.line);
}

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// One table of the file being read: its keys, taken one by one; what is left at the end is unknown.
class Section {
public:
    // Holds the table and the error list by reference, so both must outlive the section.
    Section(const toml::table& table, QString name, QString file, std::vector<ConfigError>& errors)
        : table_(table), name_(std::move(name)), file_(std::move(file)), errors_(errors) {}

    int line() const { return LineOf(table_.source()); }

    // An empty key puts the error on the section itself; otherwise the two are joined, as in
    // "line.baud".
    void error(int line, const QString& key, const QString& message) {
        errors_.push_back({file_, line, key.isEmpty() ? name_ : name_ + QLatin1Char('.') + key, message});
    }

    // Notes the key as known even when the file leaves it out; the result is null then. Reading a
    // key by any other way leaves it unmarked, and rejectUnknown() would report it.
    const toml::node* take(const char* key) {
        taken_.insert(QString::fromLatin1(key));
        return table_.get(key);
    }

    // Leaves out as it was when the key is absent, of another type or out of range, so the
    // caller's default stands. Both ends of the range are allowed. A float such as 5.0 is not a
    // whole number here.
    void integer(const char* key, int& out, int low, int high) {
        const toml::node* node = take(key);
        if (!node)
            return;
        const auto* value = node->as_integer();
        if (!value) {
            error(LineOf(node->source()), QString::fromLatin1(key), QStringLiteral("must be a whole number"));
            return;
        }
        // Compared in 64 bits before the cast, so a huge value is reported and not cut down to an
        // int that happens to fit.
        const int64_t v = value->get();
        if (v < low || v > high) {
            error(LineOf(node->source()), QString::fromLatin1(key),
                  QStringLiteral("%1 is out of range %2..%3").arg(v).arg(low).arg(high));
            return;
        }
        out = static_cast<int>(v);
    }

    void boolean(const char* key, bool& out) {
        const toml::node* node = take(key);
        if (!node)
            return;
        if (const auto* value = node->as_boolean())
            out = value->get();
        else
            error(LineOf(node->source()), QString::fromLatin1(key), QStringLiteral("must be true or false"));
    }

    // A text; check says what is wrong with it, or nothing.
    bool text(const char* key, QString& out, const std::function<QString(const QString&)>& check = {}) {
        // True only when out was set. False means either an absent key, which is no error, or a
        // refused one, which has been reported.
        const toml::node* node = take(key);
        if (!node)
            return false;
        const auto* value = node->as_string();
        if (!value) {
            error(LineOf(node->source()), QString::fromLatin1(key),
                  QStringLiteral("must be a text in quotes"));
            return false;
        }
        const QString v = QString::fromStdString(value->get());
        if (check) {
            const QString problem = check(v);
            if (!problem.isEmpty()) {
                error(LineOf(node->source()), QString::fromLatin1(key), problem);
                return false;
            }
        }
        out = v;
        return true;
    }

    // The line of a key for errors found after reading, or the section's line when the key is
    // absent. It does not mark the key as taken.
    int lineOf(const char* key) const {
        const toml::node* node = table_.get(key);
        return node ? LineOf(node->source()) : line();
    }

    // Checks presence only; the type and the value are left to the call that takes the key.
    void required(const char* key) {
        if (!table_.get(key))
            error(line(), QString::fromLatin1(key), QStringLiteral("is missing"));
    }

    // Every key not taken is a mistake (a misspelt key must not pass for a default).
    void rejectUnknown() {
        // Has to run after the last take() of the section, as a key that is taken later would be
        // reported as unknown.
        for (auto&& [key, node] : table_) {
            const QString name = QString::fromStdString(std::string(key.str()));
            if (!taken_.contains(name))
                error(LineOf(key.source()), name, QStringLiteral("is not a key of [%1]").arg(name_));
        }
    }

private:
    const toml::table& table_;
    QString name_;
    QString file_;
    std::vector<ConfigError>& errors_;
    QSet<QString> taken_;
};

// A check in the form that text() expects: the problem in words, or an empty string when there is
// none.
QString NotEmpty(const QString& v) {
    return v.isEmpty() ? QStringLiteral("must not be empty") : QString();
}

// A DNS name as Host gives it: labels of letters, digits and '-', dots between them.
QString HostNameProblem(const QString& v) {
    // The lookahead limits the whole name to 253 characters. Each label is a first character, up
    // to 61 in the middle and a last one, so 1 to 63 long and with no '-' at either end:
    // "gate-way.lan" passes, "gateway-.lan" and "gateway." do not.
    static const QRegularExpression form(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-"
                       "9-]{0,61}[A-Za-z0-9])?)*$"));
    return form.match(v).hasMatch()
               ? QString()
               : QStringLiteral("%1 is not a host name (\"gateway.lan\")").arg(Quoted(v));
}

// COMn names a port of the port map (COM1 .. COM16); anything else is a device path.
QString PortProblem(const QString& v) {
    if (v.isEmpty())
        return NotEmpty(v);
    // Only the form of a COM name is judged here. A device path passes as it is, and whether the
    // device exists shows when the line is opened.
    const std::string text = v.toStdString();
    if (IsComPortName(text) && !ComPortNumberOf(text))
        return QStringLiteral("%1 is not a port COM%2..COM%3")
            .arg(Quoted(v))
            .arg(FirstPortNumber)
            .arg(LastPortNumber);
    return {};
}

// "host:port", "[v6]:port".
std::optional<ListenAddress> ParseListen(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]+)):(\\d{1,5})$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    // Five digits at most, so toInt() cannot overflow; 70000 gets this far and fails the range
    // test.
    const int port = m.captured(3).toInt();
    // Takes only numeric addresses and looks no name up, so "localhost:1502" gives a null address
    // and is refused.
    const QHostAddress address(host);
    if (port < 1 || port > 65535 || address.isNull())
        return std::nullopt;
    return ListenAddress{address, static_cast<quint16>(port)};
}

// Uses the parser itself as the check, so a text that passes can be parsed again and dereferenced
// without a test.
QString ListenProblem(const QString& v) {
    return ParseListen(v)
               ? QString()
               : QStringLiteral("%1 is not an IP address and port (\"127.0.0.1:1502\", \"[::1]:1502\")")
                     .arg(Quoted(v));
}

// Only the port must be given; each other key keeps the value that LineConfig starts with.
void ReadLine(Section& s, LineConfig& line) {
    s.required("port");
    s.text("port", line.port, PortProblem);
    s.integer("baud", line.baud, 1, 4000000);
    s.integer("timeout_ms", line.timeoutMs, MinTimeoutMs, MaxTimeoutMs);
    s.integer("retries", line.retries, MinRetries, MaxRetries);
    s.integer("gap_ms", line.gapMs, MinExtraGapMs, MaxExtraGapMs);
    s.rejectUnknown();
}

void ReadSensor(Section& s, SensorConfig& sensor) {
    // Kept for CheckUnique(), which runs when the sections are gone and still has to name the
    // lines.
    sensor.line = s.line();
    sensor.nameLine = s.lineOf("name");
    sensor.addressLine = s.lineOf("address");
    s.required("name");
    s.required("address");
    s.text("name", sensor.name, [](const QString& v) {
        if (!IsSensorName(v))
            return QStringLiteral("%1 may hold only letters, digits, '-' and '_'").arg(Quoted(v));
        // <prefix>/gateway/availability is the gateway's own topic.
        if (v == QLatin1String("gateway"))
            return QStringLiteral("\"gateway\" is the gateway's own topic; give the sensor another name");
        return QString();
    });
    s.integer("address", sensor.address, FirstSensorAddress, LastSensorAddress);
    s.integer("interval_ms", sensor.intervalMs, MinPollIntervalMs, MaxGatewayPollIntervalMs);
    s.integer("offline_after", sensor.offlineAfter, 1, 1000);
    s.rejectUnknown();
}

// '+' and '#' are MQTT wildcards and may not stand in a topic that is published to. A slash at
// either end, or two in a row, would make an empty level: "home/boiler" passes, "/home" and
// "home//boiler" do not.
QString TopicPrefixProblem(const QString& v) {
    if (v.isEmpty())
        return QStringLiteral("must not be empty");
    if (v.contains(QLatin1Char('+')) || v.contains(QLatin1Char('#')) || v.startsWith(QLatin1Char('/')) ||
        v.endsWith(QLatin1Char('/')) || v.contains(QStringLiteral("//")))
        return QStringLiteral("%1 is no topic prefix: no '+', '#', empty levels or a '/' at either end")
            .arg(Quoted(v));
    return {};
}

void ReadMqtt(Section& s, MqttConfig& mqtt) {
    // The result is not needed: the parts are taken below from whatever url now holds.
    if (s.text("url", mqtt.url, [](const QString& v) {
            const QUrl url(v, QUrl::StrictMode);
            const QString scheme = url.scheme();
            // Only a scheme, a host and perhaps a port may stand here. A single "/" after them is
            // let through, any longer path is not.
            if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
                url.host().isEmpty() || !(url.path().isEmpty() || url.path() == QLatin1String("/")) ||
                !url.userInfo().isEmpty())
                return QStringLiteral("%1 is not a broker's address (\"mqtt://HOST:PORT\" or "
                                      "\"mqtts://HOST:PORT\"; the user and password go in their own keys)")
                    .arg(Quoted(v));
            return QString();
        })) {
    }
    // Worked out whether or not the file gives a url, so a default one fills host, port and tls
    // too.
    const QUrl url(mqtt.url);
    mqtt.tls = url.scheme() == QLatin1String("mqtts");
    mqtt.host = url.host();
    mqtt.port = url.port(mqtt.tls ? 8883 : 1883);
    s.text("client_id", mqtt.clientId, NotEmpty);
    s.text("prefix", mqtt.prefix, TopicPrefixProblem);
    s.boolean("discovery", mqtt.discovery);
    s.text("username", mqtt.username, NotEmpty);
    s.text("password_file", mqtt.passwordFile, NotEmpty);
    s.text("ca_file", mqtt.caFile, NotEmpty);
    s.integer("qos", mqtt.qos, 0, 1);
    s.integer("keepalive_s", mqtt.keepaliveS, 5, 3600);
    s.integer("queue_size", mqtt.queueSize, 1, 1000000);
    s.boolean("writes", mqtt.writes);
    // These two checks compare keys with each other, so they wait until all of them are read, in
    // whatever order the file has them.
    if (!mqtt.passwordFile.isEmpty() && mqtt.username.isEmpty())
        s.error(s.lineOf("password_file"), QStringLiteral("password_file"),
                QStringLiteral("needs a username beside it"));
    if (!mqtt.caFile.isEmpty() && !mqtt.tls)
        s.error(s.lineOf("ca_file"), QStringLiteral("ca_file"),
                QStringLiteral("is used only with an mqtts:// url"));
    s.rejectUnknown();
}

void ReadModbusTcp(Section& s, ModbusTcpConfig& tcp) {
    QString listen;
    // Safe to dereference, as text() returns true only after ListenProblem() has parsed the same
    // text.
    if (s.text("listen", listen, ListenProblem))
        tcp.listen = *ParseListen(listen);
    if (const toml::node* node = s.take("allow")) {
        const auto* list = node->as_array();
        if (!list) {
            s.error(LineOf(node->source()), QStringLiteral("allow"),
                    QStringLiteral("must be a list of networks, [\"127.0.0.0/8\"]"));
        } else {
            // A list in the file replaces the default networks and does not add to them; an empty
            // list leaves none.
            tcp.allowText.clear();
            for (const toml::node& item : *list) {
                const auto* entry = item.as_string();
                // An entry that is no text becomes an empty string, and the test of entry below
                // then refuses it.
                const QString text = entry ? QString::fromStdString(entry->get()) : QString();
                const Network network = QHostAddress::parseSubnet(text);
                if (!entry || network.first.isNull()) {
                    s.error(LineOf(item.source()), QStringLiteral("allow"),
                            QStringLiteral("%1 is not a network (\"192.168.1.0/24\", \"::1/128\")")
                                .arg(entry ? Quoted(text) : QStringLiteral("an entry")));
                    continue;
                }
                tcp.allowText.append(text);
            }
        }
    }
    // Built from the texts in every case, so default networks are parsed as well, and both lists
    // hold the same networks in the same order.
    tcp.allow.clear();
    for (const QString& text : tcp.allowText)
        tcp.allow.append(QHostAddress::parseSubnet(text));
    s.boolean("writes", tcp.writes);
    s.boolean("forward_any", tcp.forwardAny);
    s.integer("connections", tcp.connections, 1, 10'000);
    s.integer("connections_per_address", tcp.connectionsPerAddress, 1, 10'000);
    s.integer("idle_timeout_s", tcp.idleTimeoutS, 1, 86'400);
    s.integer("backlog_bytes", tcp.backlogBytes, 260, 1024 * 1024);
    s.rejectUnknown();
}

// Reads the limits first and compares them at the end; a listen address goes through the same
// check and second parse as the Modbus TCP one.
void ReadHttp(Section& s, HttpConfig& http) {
    QString listen;
    if (s.text("listen", listen, ListenProblem))
        http.listen = *ParseListen(listen);
    s.text("token_file", http.tokenFile, NotEmpty);
    // At most 10080 minutes, which is a week.
    s.integer("history_minutes", http.historyMinutes, 1, 7 * 24 * 60);
    s.boolean("protect_all", http.protectAll);
    s.boolean("writes", http.writes);
    if (const toml::node* node = s.take("host_names")) {
        const auto* list = node->as_array();
        if (!list) {
            s.error(LineOf(node->source()), QStringLiteral("host_names"),
                    QStringLiteral("must be a list of names, [\"gateway.lan\"]"));
        } else {
            for (const toml::node& item : *list) {
                const auto* entry = item.as_string();
                const QString name = entry ? QString::fromStdString(entry->get()) : QString();
                // The check also runs for an entry that is no text, on an empty name; the message
                // is then chosen by entry, so the user reads about the type and not about an empty
                // host name.
                if (const QString problem = HostNameProblem(name); !entry || !problem.isEmpty()) {
                    s.error(LineOf(item.source()), QStringLiteral("host_names"),
                            entry ? problem : QStringLiteral("an entry must be a text in quotes"));
                    continue;
                }
                // Host names do not depend on case, so they are kept in lower case; whoever
                // compares with them must lower the other side too.
                http.hostNames.append(name.toLower());
            }
        }
    }
    s.integer("connections", http.connections, 1, 100'000);
    s.integer("connections_per_address", http.connectionsPerAddress, 1, 100'000);
    s.integer("idle_timeout_s", http.idleTimeoutS, 1, 3600);
    s.integer("stream_clients", http.streamClients, 1, 100'000);
    s.integer("stream_clients_per_address", http.streamClientsPerAddress, 1, 100'000);
    s.integer("stream_backlog_kb", http.streamBacklogKb, 4, 64 * 1024);
    s.integer("stream_timeout_s", http.streamTimeoutS, 6, 3600);
    // Equal limits are allowed. When connections_per_address is left out and connections is set
    // below its default, the error points at the section's line.
    if (http.connectionsPerAddress > http.connections)
        s.error(s.lineOf("connections_per_address"), QStringLiteral("connections_per_address"),
                QStringLiteral("%1 is more than connections (%2)")
                    .arg(http.connectionsPerAddress)
                    .arg(http.connections));
    s.rejectUnknown();
}

// A path left out is no error: it stays empty, and EffectiveSetupText() then names the default
// place.
void ReadStore(Section& s, StoreConfig& store) {
    s.text("path", store.path, NotEmpty);
    s.integer("keep_days", store.keepDays, 1, 3650);
    s.integer("max_mb", store.maxMb, 1, 1024 * 1024);
    s.integer("catch_up_per_s", store.catchUpPerS, 1, 100000);
    s.rejectUnknown();
}

// The names and addresses are each sensor's own: a second one with the same is an error at its line.
void CheckUnique(const std::vector<SensorConfig>& sensors, const QString& file,
                 std::vector<ConfigError>& errors) {
    // The maps point into the vector, which must not change while they are in use.
    std::map<QString, const SensorConfig*> names;
    std::map<int, const SensorConfig*> addresses;
    for (const SensorConfig& sensor : sensors) {
        // An empty name is passed over, since ReadSensor() has already reported it as missing or
        // refused.
        if (!sensor.name.isEmpty()) {
            auto [it, fresh] = names.emplace(sensor.name, &sensor);
            if (!fresh)
                errors.push_back({file, sensor.nameLine, QStringLiteral("sensor.name"),
                                  QStringLiteral("%1 is already the name of the sensor at line %2")
                                      .arg(Quoted(sensor.name))
                                      .arg(it->second->nameLine)});
        }
        // Sensors whose address is 0 are not compared with one another.
        if (sensor.address != 0) {
            auto [it, fresh] = addresses.emplace(sensor.address, &sensor);
            if (!fresh)
                errors.push_back({file, sensor.addressLine, QStringLiteral("sensor.address"),
                                  QStringLiteral("%1 is already the address of the sensor at line %2")
                                      .arg(sensor.address)
                                      .arg(it->second->addressLine)});
        }
    }
}

QString Bool(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Quotes a value for the TOML text, where Quoted() serves messages. Backslashes are doubled first;
// done second, it would also double those just put before the quotes.
QString Quote(const QString& v) {
    QString out = v;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return Quoted(out);
}

} // namespace

// Writes the form that ParseListen() reads, with brackets around IPv6: "[::1]:1502".
QString ListenAddress::text() const {
    return host.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(host.toString()).arg(port)
               : QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

QString ConfigError::text() const {
    QString out = file;
    if (line > 0)
        out += QStringLiteral(":%1").arg(line);
    out += QStringLiteral(": ");
    if (!key.isEmpty())
        out += key + QStringLiteral(": ");
    return out + message;
}

// Refuses the empty name as well. Without '/', '+' and '#' a name is always exactly one level of
// an MQTT topic.
bool IsSensorName(const QString& name) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return form.match(name).hasMatch();
}

ConfigResult ParseGatewayConfig(const QString& text, const QString& fileName) {
    ConfigResult result;
    auto& errors = result.errors;
    const std::string source = text.toStdString();
    toml::table root;
    try {
        root = toml::parse(source, fileName.toStdString());
    } catch (const toml::parse_error& e) {
        // After a syntax error there is no table to go through, so this is the only error in the
        // result.
        errors.push_back(
            {fileName, LineOf(e.source()), QString(), QString::fromStdString(std::string(e.description()))});
        return result;
    }

    GatewayConfig config;
    config.file = fileName;
    bool sawLine = false;
    for (auto&& [key, value] : root) {
        const std::string name(key.str());
        const int line = LineOf(key.source());
        // A name of its own for the lambda below: clang before 16 cannot take a structured binding into one.
        const toml::node& node = value;
        // Gives the table, or reports a plain value in its place, such as mqtt = 5, and gives
        // null.
        const auto sectionOf = [&](const char* title) -> const toml::table* {
            const toml::table* table = node.as_table();
            if (!table)
                errors.push_back({fileName, line, QString::fromStdString(name),
                                  QStringLiteral("must be a section, [%1]").arg(QString::fromLatin1(title))});
            return table;
        };
        if (name == "line") {
            if (const toml::table* t = sectionOf("line")) {
                Section s(*t, QStringLiteral("line"), fileName, errors);
                ReadLine(s, config.line);
                // Set even when keys in the section were refused: the section is there, and its
                // own errors are listed.
                sawLine = true;
            }
        } else if (name == "sensor") {
            const toml::array* list = node.as_array();
            // Once this has passed, each item is a table, which the dereference in the loop below
            // relies on.
            if (!list || !list->is_array_of_tables()) {
                errors.push_back({fileName, line, QStringLiteral("sensor"),
                                  QStringLiteral("must be tables, one [[sensor]] a sensor")});
                continue;
            }
            for (const toml::node& item : *list) {
                Section s(*item.as_table(), QStringLiteral("sensor"), fileName, errors);
                SensorConfig sensor;
                ReadSensor(s, sensor);
                // Kept even when some of its keys were refused, so that CheckUnique() can still
                // compare the rest.
                config.sensors.push_back(sensor);
            }
        } else if (name == "mqtt") {
            if (const toml::table* t = sectionOf("mqtt")) {
                Section s(*t, QStringLiteral("mqtt"), fileName, errors);
                // emplace() starts from the defaults, so an empty [mqtt] turns the part on, while
                // a missing one leaves the optional empty.
                ReadMqtt(s, config.mqtt.emplace());
            }
        } else if (name == "modbus_tcp") {
            if (const toml::table* t = sectionOf("modbus_tcp")) {
                Section s(*t, QStringLiteral("modbus_tcp"), fileName, errors);
                ReadModbusTcp(s, config.modbusTcp.emplace());
            }
        } else if (name == "http") {
            if (const toml::table* t = sectionOf("http")) {
                Section s(*t, QStringLiteral("http"), fileName, errors);
                ReadHttp(s, config.http.emplace());
            }
        } else if (name == "store") {
            if (const toml::table* t = sectionOf("store")) {
                Section s(*t, QStringLiteral("store"), fileName, errors);
                // The store is no optional: without [store] it keeps its defaults.
                ReadStore(s, config.store);
            }
        } else {
            errors.push_back({fileName, line, QString::fromStdString(name),
                              QStringLiteral("is not a section of the gateway's file ([line], [[sensor]], "
                                             "[mqtt], [modbus_tcp], [http], [store])")});
        }
    }
    // Told only when nothing else is wrong, so a misspelt [lines] gives the one error about the
    // unknown section and not a second about the missing one.
    if (!sawLine && errors.empty())
        errors.push_back({fileName, 0, QStringLiteral("line"),
                          QStringLiteral("is missing: the gateway needs [line] with its port")});
    CheckUnique(config.sensors, fileName, errors);
    // The table is walked in the order of its keys, not of the file, and CheckUnique() adds its
    // errors last. Sorting puts them in the order of the lines; being stable, it keeps errors of
    // one line as they were found.
    std::stable_sort(errors.begin(), errors.end(),
                     [](const ConfigError& a, const ConfigError& b) { return a.line < b.line; });
    // The caller gets either a configuration or at least one error, never both.
    if (errors.empty())
        result.config = std::move(config);
    return result;
}

ConfigResult ReadGatewayConfig(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ConfigResult result;
        result.errors.push_back(
            {path, 0, QString(), QStringLiteral("cannot be read: %1").arg(file.errorString())});
        return result;
    }
    // Bytes that are not UTF-8 become replacement characters here, before the parser sees the
    // text.
    return ParseGatewayConfig(QString::fromUtf8(file.readAll()), path);
}

// Lists the values in force, defaults included, under the keys that the Read functions take. A
// section that is off appears as a comment line.
QString EffectiveSetupText(const GatewayConfig& c) {
    QString out;
    const auto key = [&](const char* name, const QString& value) {
        // Both arguments go in at one call, so a "%1" inside a value stays as it is; with two
        // calls in a row the second could replace it.
        out += QStringLiteral("%1 = %2\n").arg(QString::fromLatin1(name), value);
    };
    const auto number = [](int v) { return QString::number(v); };
    out += QStringLiteral("# %1\n[line]\n").arg(c.file);
    key("port", Quote(c.line.port));
    key("baud", number(c.line.baud));
    key("timeout_ms", number(c.line.timeoutMs));
    key("retries", number(c.line.retries));
    key("gap_ms", number(c.line.gapMs));
    for (const SensorConfig& s : c.sensors) {
        out += QStringLiteral("\n[[sensor]]\n");
        key("name", Quote(s.name));
        key("address", number(s.address));
        key("interval_ms", number(s.intervalMs));
        key("offline_after", number(s.offlineAfter));
    }
    if (c.mqtt) {
        const MqttConfig& m = *c.mqtt;
        out += QStringLiteral("\n[mqtt]\n");
        key("url", Quote(m.url));
        key("client_id", Quote(m.clientId));
        key("prefix", Quote(m.prefix));
        key("discovery", Bool(m.discovery));
        // Optional texts are written only when set, because NotEmpty() would refuse an empty one
        // if the text were read in again.
        if (!m.username.isEmpty())
            key("username", Quote(m.username));
        if (!m.passwordFile.isEmpty())
            key("password_file", Quote(m.passwordFile));
        if (!m.caFile.isEmpty())
            key("ca_file", Quote(m.caFile));
        key("qos", number(m.qos));
        key("keepalive_s", number(m.keepaliveS));
        key("queue_size", number(m.queueSize));
        key("writes", Bool(m.writes));
    } else {
        out += QStringLiteral("\n# [mqtt] left out: no MQTT\n");
    }
    if (c.modbusTcp) {
        const ModbusTcpConfig& t = *c.modbusTcp;
        out += QStringLiteral("\n[modbus_tcp]\n");
        key("listen", Quote(t.listen.text()));
        QStringList allow;
        // The networks appear as they were written in the file, not as the parsed pairs.
        for (const QString& n : t.allowText)
            allow << Quote(n);
        key("allow", QStringLiteral("[%1]").arg(allow.join(QStringLiteral(", "))));
        key("writes", Bool(t.writes));
        key("forward_any", Bool(t.forwardAny));
        key("connections", number(t.connections));
        key("connections_per_address", number(t.connectionsPerAddress));
        key("idle_timeout_s", number(t.idleTimeoutS));
        key("backlog_bytes", number(t.backlogBytes));
    } else {
        out += QStringLiteral("\n# [modbus_tcp] left out: no Modbus TCP server\n");
    }
    if (c.http) {
        const HttpConfig& h = *c.http;
        out += QStringLiteral("\n[http]\n");
        key("listen", Quote(h.listen.text()));
        if (!h.tokenFile.isEmpty())
            key("token_file", Quote(h.tokenFile));
        key("history_minutes", number(h.historyMinutes));
        key("protect_all", Bool(h.protectAll));
        key("writes", Bool(h.writes));
        QStringList names;
        for (const QString& n : h.hostNames)
            names << Quote(n);
        key("host_names", QStringLiteral("[%1]").arg(names.join(QStringLiteral(", "))));
        key("connections", number(h.connections));
        key("connections_per_address", number(h.connectionsPerAddress));
        key("idle_timeout_s", number(h.idleTimeoutS));
        key("stream_clients", number(h.streamClients));
        key("stream_clients_per_address", number(h.streamClientsPerAddress));
        key("stream_backlog_kb", number(h.streamBacklogKb));
        key("stream_timeout_s", number(h.streamTimeoutS));
    } else {
        out += QStringLiteral("\n# [http] left out: no HTTP server\n");
    }
    out += QStringLiteral("\n[store]\n");
    // An empty path gets a comment in place of a key, for the same reason as the optional texts
    // above.
    if (c.store.path.isEmpty())
        out += QStringLiteral("# path left out: readings.db in the gateway's state folder\n");
    else
        key("path", Quote(c.store.path));
    key("keep_days", number(c.store.keepDays));
    key("max_mb", number(c.store.maxMb));
    key("catch_up_per_s", number(c.store.catchUpPerS));
    return out;
}

} // namespace t7k5::gateway
