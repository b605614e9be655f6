// The gateway's configuration file: every key of the examples read, and every fault named with its
// file, line and key, both by the parser and by t7k5-gateway --check-config (exit status 2).
#include "GatewayConfig.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>

using namespace t7k5::gateway;

namespace {

const char* const Line = "[line]\nport = \"COM4\"\n";

QString Full() {
    return QStringLiteral("[line]\n"
                          "port = \"COM4\"              # COMn through the port map, or a device path\n"
                          "baud = 19200\n"
                          "timeout_ms = 400\n"
                          "retries = 1\n"
                          "gap_ms = 5\n"
                          "[[sensor]]\n"
                          "name = \"bed-3\"\n"
                          "address = 7\n"
                          "interval_ms = 1000\n"
                          "[[sensor]]\n"
                          "name = \"bed_4\"\n"
                          "address = 42\n"
                          "interval_ms = 250\n"
                          "offline_after = 5\n"
                          "[mqtt]\n"
                          "url = \"mqtts://broker.lan:8884\"\n"
                          "client_id = \"greenhouse-1\"\n"
                          "prefix = \"farm/t7k5\"\n"
                          "discovery = true\n"
                          "username = \"t7k5\"\n"
                          "password_file = \"/etc/t7k5/mqtt.password\"\n"
                          "ca_file = \"/etc/t7k5/ca.pem\"\n"
                          "qos = 1\n"
                          "keepalive_s = 20\n"
                          "queue_size = 50\n"
                          "writes = true\n"
                          "[modbus_tcp]\n"
                          "listen = \"[::1]:1502\"\n"
                          "allow = [\"127.0.0.0/8\", \"192.168.1.0/24\", \"::1/128\"]\n"
                          "writes = true\n"
                          "forward_any = true\n"
                          "[http]\n"
                          "listen = \"0.0.0.0:8080\"\n"
                          "token_file = \"/etc/t7k5/http.token\"\n"
                          "history_minutes = 60\n"
                          "protect_all = true\n"
                          "writes = true\n");
}

} // namespace

class GatewayConfigTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The line's and the sensors' limits are those of every front end: their edges are taken (the values
    // just past them are refused in the table of errors).
    void takesTheLimitsAtTheirEdges() {
        const QString text =
            QStringLiteral("[line]\nport = \"COM4\"\ntimeout_ms = %1\nretries = %2\ngap_ms = %3\n"
                           "[[sensor]]\nname = \"low\"\naddress = 1\n"
                           "[[sensor]]\nname = \"high\"\naddress = 247\noffline_after = %4\n");
        for (const auto& [timeout, retries, gap, offlineAfter] :
             {std::tuple{10, 0, 0, 1}, std::tuple{60000, 10, 10000, 1000}}) {
            const ConfigResult r = ParseGatewayConfig(
                text.arg(timeout).arg(retries).arg(gap).arg(offlineAfter), QStringLiteral("edges.toml"));
            QVERIFY2(r.errors.empty(), qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
            QCOMPARE(r.config->line.timeoutMs, timeout);
            QCOMPARE(r.config->line.retries, retries);
            QCOMPARE(r.config->line.gapMs, gap);
            QCOMPARE(r.config->sensors.back().address, 247);
            QCOMPARE(r.config->sensors.back().offlineAfter, offlineAfter);
        }
        // The ports of the port map, and the intervals, at their edges too.
        const QString ports = QStringLiteral("[line]\nport = \"%1\"\n[[sensor]]\nname = \"a\"\naddress = 1\n"
                                             "interval_ms = %2\n");
        for (const auto& [port, interval] :
             {std::pair{QStringLiteral("COM1"), 50}, std::pair{QStringLiteral("com16"), 86400000},
              std::pair{QStringLiteral("/dev/ttyUSB0"), 1000}}) {
            const ConfigResult r =
                ParseGatewayConfig(ports.arg(port).arg(interval), QStringLiteral("edges.toml"));
            QVERIFY2(r.errors.empty(), qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
            QCOMPARE(r.config->line.port, port);
            QCOMPARE(r.config->sensors.front().intervalMs, interval);
        }
        // Unset, the line's keys take the defaults every front end has.
        const ConfigResult d = ParseGatewayConfig(QString::fromLatin1(Line), QStringLiteral("defaults.toml"));
        QVERIFY(d.errors.empty());
        QCOMPARE(d.config->line.baud, 9600);
        QCOMPARE(d.config->line.timeoutMs, 500);
        QCOMPARE(d.config->line.retries, 2);
        QCOMPARE(d.config->line.gapMs, 0);
    }

    void readsEveryKey() {
        const ConfigResult r = ParseGatewayConfig(Full(), QStringLiteral("full.toml"));
        QVERIFY2(r.errors.empty(), qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
        const GatewayConfig& c = *r.config;
        QCOMPARE(c.line.port, QStringLiteral("COM4"));
        QCOMPARE(c.line.baud, 19200);
        QCOMPARE(c.line.timeoutMs, 400);
        QCOMPARE(c.line.retries, 1);
        QCOMPARE(c.line.gapMs, 5);
        QCOMPARE(c.sensors.size(), std::size_t(2));
        QCOMPARE(c.sensors[0].name, QStringLiteral("bed-3"));
        QCOMPARE(c.sensors[0].address, 7);
        QCOMPARE(c.sensors[0].offlineAfter, 3); // the default
        QCOMPARE(c.sensors[1].intervalMs, 250);
        QCOMPARE(c.sensors[1].offlineAfter, 5);
        QVERIFY(c.mqtt);
        QVERIFY(c.mqtt->tls);
        QCOMPARE(c.mqtt->host, QStringLiteral("broker.lan"));
        QCOMPARE(c.mqtt->port, 8884);
        QCOMPARE(c.mqtt->clientId, QStringLiteral("greenhouse-1"));
        QCOMPARE(c.mqtt->prefix, QStringLiteral("farm/t7k5"));
        QVERIFY(c.mqtt->discovery);
        QCOMPARE(c.mqtt->username, QStringLiteral("t7k5"));
        QCOMPARE(c.mqtt->passwordFile, QStringLiteral("/etc/t7k5/mqtt.password"));
        QCOMPARE(c.mqtt->caFile, QStringLiteral("/etc/t7k5/ca.pem"));
        QCOMPARE(c.mqtt->qos, 1);
        QCOMPARE(c.mqtt->keepaliveS, 20);
        QCOMPARE(c.mqtt->queueSize, 50);
        QVERIFY(c.mqtt->writes);
        QVERIFY(c.modbusTcp);
        QCOMPARE(c.modbusTcp->listen.host, QHostAddress(QStringLiteral("::1")));
        QCOMPARE(c.modbusTcp->listen.port, quint16(1502));
        QCOMPARE(c.modbusTcp->allow.size(), 3);
        QVERIFY(QHostAddress(QStringLiteral("192.168.1.77")).isInSubnet(c.modbusTcp->allow[1]));
        QVERIFY(!QHostAddress(QStringLiteral("192.168.2.1")).isInSubnet(c.modbusTcp->allow[1]));
        QVERIFY(c.modbusTcp->writes);
        QVERIFY(c.modbusTcp->forwardAny);
        QVERIFY(c.http);
        QCOMPARE(c.http->listen.text(), QStringLiteral("0.0.0.0:8080"));
        QCOMPARE(c.http->tokenFile, QStringLiteral("/etc/t7k5/http.token"));
        QCOMPARE(c.http->historyMinutes, 60);
        QVERIFY(c.http->protectAll);
        QVERIFY(c.http->writes);

        // The effective setup is itself a configuration that reads back to the same.
        const QString text = EffectiveSetupText(c);
        const ConfigResult again = ParseGatewayConfig(text, QStringLiteral("again.toml"));
        QVERIFY2(again.errors.empty(), qPrintable(text));
        QCOMPARE(EffectiveSetupText(*again.config).section(QLatin1Char('\n'), 1),
                 text.section(QLatin1Char('\n'), 1));
    }

    // Sections compare by their settings: the same settings written elsewhere in the file, in another
    // order, with comments, are the same section; any one setting changed makes only its section differ.
    void sectionsCompareByTheirSettings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("differs"); // the one section that differs, or none
        const QString full = Full();
        const auto changed = [&](const char* from, const char* to) {
            QString text = full;
            const QString before = QString::fromUtf8(from);
            if (!text.contains(before))
                qFatal("the example holds no %s", from);
            return text.replace(before, QString::fromUtf8(to));
        };
        QTest::newRow("comments, blank lines, another order")
            << QStringLiteral("# the greenhouse's gateway\n\n") +
                   changed("qos = 1\nkeepalive_s = 20\n", "keepalive_s = 20   # seconds\n\nqos = 1\n")
            << QString();
        QTest::newRow("a sensor's interval")
            << changed("interval_ms = 250", "interval_ms = 300") << QString();
        QTest::newRow("line timeout_ms") << changed("timeout_ms = 400", "timeout_ms = 450") << "line";
        QTest::newRow("line port") << changed("port = \"COM4\"", "port = \"COM5\"") << "line";
        QTest::newRow("mqtt qos") << changed("qos = 1", "qos = 0") << "mqtt";
        QTest::newRow("mqtt url's port") << changed("broker.lan:8884", "broker.lan:8885") << "mqtt";
        QTest::newRow("mqtt password_file") << changed("mqtt.password\"", "mqtt.secret\"") << "mqtt";
        QTest::newRow("mqtt queue_size") << changed("queue_size = 50", "queue_size = 51") << "mqtt";
        QTest::newRow("modbus_tcp listen") << changed("[::1]:1502", "[::1]:1503") << "modbus_tcp";
        QTest::newRow("modbus_tcp allow")
            << changed(", \"192.168.1.0/24\"", ", \"192.168.2.0/24\"") << "modbus_tcp";
        QTest::newRow("modbus_tcp forward_any")
            << changed("forward_any = true", "forward_any = false") << "modbus_tcp";
        QTest::newRow("http listen") << changed("0.0.0.0:8080", "0.0.0.0:8081") << "http";
        QTest::newRow("http history_minutes")
            << changed("history_minutes = 60", "history_minutes = 61") << "http";
        QTest::newRow("http protect_all") << changed("protect_all = true", "protect_all = false") << "http";
        QTest::newRow("http left out") << full.left(full.indexOf(QStringLiteral("[http]"))) << "http";
        QTest::newRow("store written with its defaults")
            << full + QStringLiteral("[store]\nkeep_days = 7\n") << QString();
        QTest::newRow("store keep_days") << full + QStringLiteral("[store]\nkeep_days = 8\n") << "store";
    }

    void sectionsCompareByTheirSettings() {
        QFETCH(QString, text);
        QFETCH(QString, differs);
        const ConfigResult a = ParseGatewayConfig(Full(), QStringLiteral("a.toml"));
        const ConfigResult b = ParseGatewayConfig(text, QStringLiteral("b.toml"));
        QVERIFY(a.config);
        QVERIFY2(b.config, qPrintable(b.errors.empty() ? QString() : b.errors.front().text()));
        QCOMPARE(a.config->line == b.config->line, differs != QLatin1String("line"));
        QCOMPARE(a.config->mqtt == b.config->mqtt, differs != QLatin1String("mqtt"));
        QCOMPARE(a.config->modbusTcp == b.config->modbusTcp, differs != QLatin1String("modbus_tcp"));
        QCOMPARE(a.config->http == b.config->http, differs != QLatin1String("http"));
        QCOMPARE(a.config->store == b.config->store, differs != QLatin1String("store"));
    }

    void defaultsAndLeftOutSections() {
        const ConfigResult r = ParseGatewayConfig(QString::fromLatin1(Line), QStringLiteral("min.toml"));
        QVERIFY(r.config);
        QCOMPARE(r.config->line.baud, 9600);
        QCOMPARE(r.config->line.timeoutMs, 500);
        QCOMPARE(r.config->line.retries, 2);
        QCOMPARE(r.config->line.gapMs, 0);
        QVERIFY(r.config->sensors.empty());
        QVERIFY(!r.config->mqtt);
        QVERIFY(!r.config->modbusTcp);
        QVERIFY(!r.config->http);

        const ConfigResult m =
            ParseGatewayConfig(QString::fromLatin1(Line) + QStringLiteral("[mqtt]\n[modbus_tcp]\n[http]\n"),
                               QStringLiteral("sections.toml"));
        QVERIFY(m.config);
        QCOMPARE(m.config->mqtt->host, QStringLiteral("127.0.0.1"));
        QCOMPARE(m.config->mqtt->port, 1883);
        QCOMPARE(m.config->mqtt->prefix, QStringLiteral("t7k5"));
        QCOMPARE(m.config->mqtt->qos, 0);
        QVERIFY(!m.config->mqtt->writes);
        QCOMPARE(m.config->modbusTcp->listen.text(), QStringLiteral("127.0.0.1:1502"));
        QVERIFY(!m.config->modbusTcp->writes);
        QVERIFY(!m.config->modbusTcp->forwardAny);
        // Only this machine unless the file says otherwise.
        QVERIFY(QHostAddress(QHostAddress::LocalHost).isInSubnet(m.config->modbusTcp->allow[0]));
        QVERIFY(!QHostAddress(QStringLiteral("10.0.0.1")).isInSubnet(m.config->modbusTcp->allow[0]));
        QCOMPARE(m.config->http->listen.text(), QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(m.config->http->historyMinutes, 1440);
        QVERIFY(!m.config->http->protectAll);
        QVERIFY(!m.config->http->writes);
    }

    // The example the package installs as /etc/t7k5/gateway.toml is a configuration that holds.
    void packagedExampleHolds() {
        const ConfigResult r = ReadGatewayConfig(QStringLiteral(T7K5_SOURCE_DIR "/packaging/gateway.toml"));
        QVERIFY2(r.errors.empty(), qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
        QVERIFY(r.config->mqtt);
        QCOMPARE(r.config->sensors.size(), std::size_t(1));
    }

    // The README's ten-line example is a configuration that holds, as it stands.
    void readmeExampleHolds() {
        QFile readme(QStringLiteral(T7K5_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype section = text.indexOf(QStringLiteral("## The gateway: t7k5-gateway"));
        QVERIFY(section >= 0);
        const qsizetype from = text.indexOf(QStringLiteral("```toml\n"), section);
        QVERIFY(from >= 0);
        const qsizetype to = text.indexOf(QStringLiteral("```"), from + 8);
        const QString example = text.mid(from + 8, to - from - 8);
        QCOMPARE(example.count(QLatin1Char('\n')), 10);
        const ConfigResult r = ParseGatewayConfig(example, QStringLiteral("README.md"));
        QVERIFY2(r.errors.empty(), qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
        QCOMPARE(r.config->sensors.size(), std::size_t(1));
        QVERIFY(r.config->mqtt && r.config->mqtt->discovery);
    }

    // "HOST:PORT" or "[IPv6]:PORT", read once into the address the server binds and printed back the same.
    void listenAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port"); // -1: refused
        QTest::newRow("default") << "127.0.0.1:8080"
                                 << "127.0.0.1" << 8080;
        QTest::newRow("any") << "0.0.0.0:80"
                             << "0.0.0.0" << 80;
        QTest::newRow("ipv6") << "[::1]:8080"
                              << "::1" << 8080;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "" << -1;
        QTest::newRow("port too big") << "127.0.0.1:70000"
                                      << "" << -1;
        QTest::newRow("port 0") << "127.0.0.1:0"
                                << "" << -1;
        QTest::newRow("name") << "localhost:8080"
                              << "" << -1;
        QTest::newRow("ipv6 without brackets") << "::1:8080"
                                               << "" << -1;
    }

    void listenAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        const ConfigResult r = ParseGatewayConfig(QString::fromLatin1(Line) +
                                                      QStringLiteral("[http]\nlisten = \"%1\"\n").arg(text),
                                                  QStringLiteral("listen.toml"));
        if (port < 0) {
            QVERIFY(!r.config);
            QCOMPARE(r.errors.front().key, QStringLiteral("http.listen"));
            return;
        }
        QVERIFY2(r.config, qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
        QCOMPARE(r.config->http->listen.host, QHostAddress(host));
        QCOMPARE(int(r.config->http->listen.port), port);
        QCOMPARE(r.config->http->listen.text(), text);
    }

    // The limits of the network faces: their defaults, keys read, and what does not hold refused.
    void networkLimits() {
        const ConfigResult d = ParseGatewayConfig(
            QString::fromLatin1(Line) + QStringLiteral("[modbus_tcp]\n[http]\n"), QStringLiteral("d.toml"));
        QVERIFY(d.config);
        QCOMPARE(d.config->http->connections, 256);
        QCOMPARE(d.config->http->connectionsPerAddress, 16);
        QCOMPARE(d.config->http->idleTimeoutS, 10);
        QCOMPARE(d.config->http->streamClientsPerAddress, 8);
        QCOMPARE(d.config->http->streamBacklogKb, 256);
        QCOMPARE(d.config->http->streamTimeoutS, 45);
        QVERIFY(d.config->http->hostNames.isEmpty());
        QCOMPARE(d.config->modbusTcp->connections, 32);
        QCOMPARE(d.config->modbusTcp->connectionsPerAddress, 8);
        QCOMPARE(d.config->modbusTcp->idleTimeoutS, 60);
        QCOMPARE(d.config->modbusTcp->backlogBytes, 4096);
        const ConfigResult r = ParseGatewayConfig(
            QString::fromLatin1(Line) +
                QStringLiteral(
                    "[modbus_tcp]\nconnections = 5\nconnections_per_address = 2\nidle_timeout_s = 9\n"
                    "backlog_bytes = 1000\n[http]\nhost_names = [\"GW.lan\", \"gw-2\"]\n"
                    "connections = 40\nconnections_per_address = 4\nidle_timeout_s = 3\n"
                    "stream_clients = 30\nstream_clients_per_address = 2\nstream_backlog_kb = 8\n"
                    "stream_timeout_s = 12\n"),
            QStringLiteral("r.toml"));
        QVERIFY2(r.config, qPrintable(r.errors.empty() ? QString() : r.errors.front().text()));
        QCOMPARE(r.config->http->hostNames, (QStringList{QStringLiteral("gw.lan"), QStringLiteral("gw-2")}));
        QCOMPARE(r.config->http->connections, 40);
        QCOMPARE(r.config->http->connectionsPerAddress, 4);
        QCOMPARE(r.config->http->idleTimeoutS, 3);
        QCOMPARE(r.config->http->streamClients, 30);
        QCOMPARE(r.config->http->streamClientsPerAddress, 2);
        QCOMPARE(r.config->http->streamBacklogKb, 8);
        QCOMPARE(r.config->http->streamTimeoutS, 12);
        QCOMPARE(r.config->modbusTcp->connections, 5);
        QCOMPARE(r.config->modbusTcp->connectionsPerAddress, 2);
        QCOMPARE(r.config->modbusTcp->idleTimeoutS, 9);
        QCOMPARE(r.config->modbusTcp->backlogBytes, 1000);
        for (const auto& [text, key] :
             {std::pair{QStringLiteral("[http]\nconnections = 4\nconnections_per_address = 5\n"),
                        QStringLiteral("http.connections_per_address")},
              std::pair{QStringLiteral("[http]\nconnections = 0\n"), QStringLiteral("http.connections")},
              std::pair{QStringLiteral("[http]\nhost_names = [\"a b\"]\n"),
                        QStringLiteral("http.host_names")},
              std::pair{QStringLiteral("[http]\nhost_names = \"gw.lan\"\n"),
                        QStringLiteral("http.host_names")},
              std::pair{QStringLiteral("[http]\nstream_timeout_s = 5\n"),
                        QStringLiteral("http.stream_timeout_s")},
              std::pair{QStringLiteral("[modbus_tcp]\nidle_timeout_s = 0\n"),
                        QStringLiteral("modbus_tcp.idle_timeout_s")}}) {
            const ConfigResult bad =
                ParseGatewayConfig(QString::fromLatin1(Line) + text, QStringLiteral("b.toml"));
            QVERIFY2(!bad.config, qPrintable(text));
            QCOMPARE(bad.errors.front().key, key);
        }
    }

    void faults_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("says");
        const QString l = QString::fromLatin1(Line);
        const QString s = QStringLiteral("[[sensor]]\nname = \"bed-3\"\naddress = 7\n");

        QTest::newRow("syntax") << QStringLiteral("[line]\nport = \"COM4\nbaud = 9600\n") << 2 << QString()
                                << QString();
        QTest::newRow("unknown section") << l + QStringLiteral("[lines]\nport = \"COM4\"\n") << 3 << "lines"
                                         << "not a section";
        QTest::newRow("unknown top-level key") << QStringLiteral("port = \"COM4\"\n") + l << 1 << "port"
                                               << "not a section";
        QTest::newRow("no line") << s << 0 << "line"
                                 << "missing";
        QTest::newRow("no port") << QStringLiteral("[line]\nbaud = 9600\n") << 1 << "line.port"
                                 << "missing";
        QTest::newRow("unknown line key") << l + QStringLiteral("speed = 9600\n") << 3 << "line.speed"
                                          << "not a key of [line]";
        QTest::newRow("baud text") << l + QStringLiteral("baud = \"9600\"\n") << 3 << "line.baud"
                                   << "whole number";
        QTest::newRow("timeout 0") << l + QStringLiteral("timeout_ms = 0\n") << 3 << "line.timeout_ms"
                                   << "out of range";
        QTest::newRow("timeout 9: below the least of every front end")
            << l + QStringLiteral("timeout_ms = 9\n") << 3 << "line.timeout_ms"
            << "out of range";
        QTest::newRow("timeout 60001") << l + QStringLiteral("timeout_ms = 60001\n") << 3 << "line.timeout_ms"
                                       << "out of range";
        QTest::newRow("gap 10001") << l + QStringLiteral("gap_ms = 10001\n") << 3 << "line.gap_ms"
                                   << "out of range";
        QTest::newRow("retries 11") << l + QStringLiteral("retries = 11\n") << 3 << "line.retries"
                                    << "out of range";
        QTest::newRow("gap negative") << l + QStringLiteral("gap_ms = -1\n") << 3 << "line.gap_ms"
                                      << "out of range";
        QTest::newRow("sensor name with space")
            << l + QStringLiteral("[[sensor]]\nname = \"bed 3\"\naddress = 7\n") << 4 << "sensor.name"
            << "letters";
        QTest::newRow("sensor named gateway")
            << l + QStringLiteral("[[sensor]]\nname = \"gateway\"\naddress = 7\n") << 4 << "sensor.name"
            << "gateway's own topic";
        QTest::newRow("address 0") << l + QStringLiteral("[[sensor]]\nname = \"a\"\naddress = 0\n") << 5
                                   << "sensor.address"
                                   << "out of range 1..247";
        QTest::newRow("address 248") << l + QStringLiteral("[[sensor]]\nname = \"a\"\naddress = 248\n") << 5
                                     << "sensor.address"
                                     << "out of range 1..247";
        QTest::newRow("no address") << l + QStringLiteral("[[sensor]]\nname = \"a\"\n") << 3
                                    << "sensor.address"
                                    << "missing";
        QTest::newRow("unknown sensor key")
            << l + s + QStringLiteral("interval = 5\n") << 6 << "sensor.interval"
            << "not a key of [sensor]";
        QTest::newRow("offline_after 0: offline before its first poll")
            << l + s + QStringLiteral("offline_after = 0\n") << 6 << "sensor.offline_after"
            << "out of range 1..1000";
        QTest::newRow("offline_after 1001")
            << l + s + QStringLiteral("offline_after = 1001\n") << 6 << "sensor.offline_after"
            << "out of range 1..1000";
        QTest::newRow("interval too short")
            << l + s + QStringLiteral("interval_ms = 5\n") << 6 << "sensor.interval_ms"
            << "out of range";
        QTest::newRow("interval 49: below the least of every front end")
            << l + s + QStringLiteral("interval_ms = 49\n") << 6 << "sensor.interval_ms"
            << "out of range 50..";
        QTest::newRow("interval past a day")
            << l + s + QStringLiteral("interval_ms = 86400001\n") << 6 << "sensor.interval_ms"
            << "out of range";
        QTest::newRow("COM17: past the port map")
            << QStringLiteral("[line]\nport = \"COM17\"\n") << 2 << "line.port"
            << "not a port COM1..COM16";
        QTest::newRow("COM0") << QStringLiteral("[line]\nport = \"com0\"\n") << 2 << "line.port"
                              << "not a port COM1..COM16";
        QTest::newRow("sensor not a table") << QStringLiteral("sensor = 3\n") + l << 1 << "sensor"
                                            << "[[sensor]]";
        QTest::newRow("duplicate name")
            << l + s + QStringLiteral("[[sensor]]\nname = \"bed-3\"\naddress = 8\n") << 7 << "sensor.name"
            << "already the name of the sensor at line 4";
        QTest::newRow("duplicate address")
            << l + s + QStringLiteral("[[sensor]]\nname = \"bed-4\"\naddress = 7\n") << 8 << "sensor.address"
            << "already the address of the sensor at line 5";
        QTest::newRow("duplicate key")
            << l + QStringLiteral("baud = 9600\nbaud = 19200\n") << 4 << QString() << QString();
        QTest::newRow("mqtt url scheme")
            << l + QStringLiteral("[mqtt]\nurl = \"http://127.0.0.1:1883\"\n") << 4 << "mqtt.url"
            << "not a broker's address";
        QTest::newRow("mqtt url with password")
            << l + QStringLiteral("[mqtt]\nurl = \"mqtt://u:secret@127.0.0.1\"\n") << 4 << "mqtt.url"
            << "own keys";
        QTest::newRow("mqtt qos 2") << l + QStringLiteral("[mqtt]\nqos = 2\n") << 4 << "mqtt.qos"
                                    << "out of range";
        QTest::newRow("mqtt password without user")
            << l + QStringLiteral("[mqtt]\npassword_file = \"/p\"\n") << 4 << "mqtt.password_file"
            << "username";
        QTest::newRow("mqtt password in the file")
            << l + QStringLiteral("[mqtt]\npassword = \"x\"\n") << 4 << "mqtt.password"
            << "not a key of [mqtt]";
        QTest::newRow("ca_file without tls")
            << l + QStringLiteral("[mqtt]\nca_file = \"/ca.pem\"\n") << 4 << "mqtt.ca_file"
            << "mqtts://";
        QTest::newRow("mqtt prefix wildcard")
            << l + QStringLiteral("[mqtt]\nprefix = \"t7k5/#\"\n") << 4 << "mqtt.prefix"
            << "no topic prefix";
        QTest::newRow("mqtt discovery text")
            << l + QStringLiteral("[mqtt]\ndiscovery = \"yes\"\n") << 4 << "mqtt.discovery"
            << "true or false";
        QTest::newRow("queue_size 0")
            << l + QStringLiteral("[mqtt]\nqueue_size = 0\n") << 4 << "mqtt.queue_size"
            << "out of range";
        QTest::newRow("tcp listen no port")
            << l + QStringLiteral("[modbus_tcp]\nlisten = \"127.0.0.1\"\n") << 4 << "modbus_tcp.listen"
            << "IP address and port";
        QTest::newRow("tcp listen host name")
            << l + QStringLiteral("[modbus_tcp]\nlisten = \"localhost:1502\"\n") << 4 << "modbus_tcp.listen"
            << "IP address and port";
        QTest::newRow("tcp allow bad network")
            << l + QStringLiteral("[modbus_tcp]\nallow = [\"127.0.0.0/8\",\n  \"300.1.1.0/24\"]\n") << 5
            << "modbus_tcp.allow"
            << "not a network";
        QTest::newRow("tcp allow not a list")
            << l + QStringLiteral("[modbus_tcp]\nallow = \"127.0.0.0/8\"\n") << 4 << "modbus_tcp.allow"
            << "list of networks";
        QTest::newRow("tcp unknown key")
            << l + QStringLiteral("[modbus_tcp]\nforward = true\n") << 4 << "modbus_tcp.forward"
            << "not a key of [modbus_tcp]";
        QTest::newRow("http history 0")
            << l + QStringLiteral("[http]\nhistory_minutes = 0\n") << 4 << "http.history_minutes"
            << "out of range";
        QTest::newRow("http writes text") << l + QStringLiteral("[http]\nwrites = 1\n") << 4 << "http.writes"
                                          << "true or false";
        QTest::newRow("http unknown key")
            << l + QStringLiteral("[http]\ntoken = \"abc\"\n") << 4 << "http.token"
            << "not a key of [http]";
        QTest::newRow("store keep_days 0")
            << l + QStringLiteral("[store]\nkeep_days = 0\n") << 4 << "store.keep_days"
            << "out of range";
        QTest::newRow("store max_mb 0") << l + QStringLiteral("[store]\nmax_mb = 0\n") << 4 << "store.max_mb"
                                        << "out of range";
        QTest::newRow("store catch_up_per_s 0")
            << l + QStringLiteral("[store]\ncatch_up_per_s = 0\n") << 4 << "store.catch_up_per_s"
            << "out of range";
        QTest::newRow("store path empty") << l + QStringLiteral("[store]\npath = \"\"\n") << 4 << "store.path"
                                          << "empty";
        QTest::newRow("store unknown key")
            << l + QStringLiteral("[store]\nfile = \"a.db\"\n") << 4 << "store.file"
            << "not a key of [store]";
    }

    void storeSection() {
        const ConfigResult r = ParseGatewayConfig(
            QString::fromLatin1(Line) + QStringLiteral("[store]\npath = \"/data/r.db\"\nkeep_days = 30\n"
                                                       "max_mb = 64\ncatch_up_per_s = 50\n"),
            QStringLiteral("g.toml"));
        QVERIFY(r.config);
        QCOMPARE(r.config->store.path, QStringLiteral("/data/r.db"));
        QCOMPARE(r.config->store.keepDays, 30);
        QCOMPARE(r.config->store.maxMb, 64);
        QCOMPARE(r.config->store.catchUpPerS, 50);
        const QString text = EffectiveSetupText(*r.config);
        QVERIFY(text.contains(QLatin1String("[store]\npath = \"/data/r.db\"\nkeep_days = 30\nmax_mb = 64\n"
                                            "catch_up_per_s = 50\n")));
        // Left out: the defaults, the file in the state folder.
        const ConfigResult d = ParseGatewayConfig(QString::fromLatin1(Line), QStringLiteral("g.toml"));
        QVERIFY(d.config);
        QCOMPARE(d.config->store, StoreConfig{});
        QCOMPARE(d.config->store.keepDays, 7);
        QCOMPARE(d.config->store.maxMb, 256);
        QVERIFY(EffectiveSetupText(*d.config).contains(QLatin1String("state folder")));
    }

    void faults() {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, key);
        QFETCH(QString, says);
        const ConfigResult r = ParseGatewayConfig(text, QStringLiteral("bad.toml"));
        QVERIFY(!r.config);
        QVERIFY(!r.errors.empty());
        const ConfigError& e = r.errors.front();
        QCOMPARE(e.file, QStringLiteral("bad.toml"));
        QCOMPARE(e.line, line);
        QCOMPARE(e.key, key);
        QVERIFY2(e.message.contains(says), qPrintable(e.text()));
        const QString where =
            line > 0 ? QStringLiteral("bad.toml:%1: ").arg(line) : QStringLiteral("bad.toml: ");
        QVERIFY2(e.text().startsWith(where + (key.isEmpty() ? QString() : key + QStringLiteral(": "))),
                 qPrintable(e.text()));

        // The program says the same on standard error, prints no setup, opens nothing and exits 2.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.toml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        QProcess gateway;
        gateway.start(QStringLiteral(T7K5_GATEWAY_PATH),
                      {QStringLiteral("--config"), path, QStringLiteral("--check-config")});
        QVERIFY(gateway.waitForFinished(10000));
        QCOMPARE(gateway.exitCode(), 2);
        QVERIFY(gateway.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(gateway.readAllStandardError());
        const QString programWhere =
            line > 0 ? QStringLiteral("%1:%2: ").arg(path).arg(line) : path + QStringLiteral(": ");
        QVERIFY2(err.contains(programWhere + (key.isEmpty() ? QString() : key + QStringLiteral(": "))),
                 qPrintable(err));
    }

    // Every fault is told, not just the first.
    void everyFaultTold() {
        const QString text =
            QStringLiteral("[line]\nport = \"COM4\"\nbaud = 0\n[[sensor]]\nname = \"a\"\naddress = 300\n"
                           "[mqtt]\nqos = 3\n");
        const ConfigResult r = ParseGatewayConfig(text, QStringLiteral("bad.toml"));
        QCOMPARE(r.errors.size(), std::size_t(3));
        QCOMPARE(r.errors[0].key, QStringLiteral("line.baud"));
        QCOMPARE(r.errors[1].key, QStringLiteral("sensor.address"));
        QCOMPARE(r.errors[2].key, QStringLiteral("mqtt.qos"));
    }

    void checkConfigPrintsTheSetup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gateway.toml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A port that does not exist: --check-config opens nothing, so it does not matter.
        file.write("[line]\nport = \"/dev/t7k5-no-such-device\"\n[[sensor]]\nname = \"bed-3\"\naddress = 7\n"
                   "[mqtt]\nurl = \"mqtt://127.0.0.1:1\"\nusername = \"u\"\npassword_file = "
                   "\"/nonexistent/password\"\n");
        file.close();
        QProcess gateway;
        gateway.start(QStringLiteral(T7K5_GATEWAY_PATH),
                      {QStringLiteral("--config"), path, QStringLiteral("--check-config")});
        QVERIFY(gateway.waitForFinished(10000));
        QCOMPARE(gateway.exitCode(), 0);
        const QString out = QString::fromUtf8(gateway.readAllStandardOutput());
        for (const char* expected :
             {"port = \"/dev/t7k5-no-such-device\"", "baud = 9600", "timeout_ms = 500", "retries = 2",
              "gap_ms = 0", "name = \"bed-3\"", "address = 7", "interval_ms = 1000", "offline_after = 3",
              "url = \"mqtt://127.0.0.1:1\"", "password_file = \"/nonexistent/password\"",
              "queue_size = 1000", "[modbus_tcp] left out", "[http] left out"})
            QVERIFY2(out.contains(QString::fromLatin1(expected)), expected);
    }

    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // on standard error, for a refused line
        QTest::newRow("no config") << QStringList{} << 2 << QStringLiteral("give --config FILE");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--bogus")} << 2 << QStringLiteral("unknown option --bogus");
        QTest::newRow("stray argument")
            << QStringList{QStringLiteral("--config"), QStringLiteral("g.toml"), QStringLiteral("now")} << 2
            << QStringLiteral("unexpected argument now");
        QTest::newRow("config without its file")
            << QStringList{QStringLiteral("--config")} << 2 << QStringLiteral("--config needs a value");
        QTest::newRow("config twice") << QStringList{QStringLiteral("--config=a.toml"),
                                                     QStringLiteral("--config"), QStringLiteral("b.toml")}
                                      << 2 << QStringLiteral("--config is given twice");
        QTest::newRow("check with a value")
            << QStringList{QStringLiteral("--config"), QStringLiteral("g.toml"),
                           QStringLiteral("--check-config=no")}
            << 2 << QStringLiteral("--check-config takes no value");
        QTest::newRow("missing file")
            << QStringList{QStringLiteral("--config"), QStringLiteral("/nonexistent/g.toml")} << 2
            << QStringLiteral("/nonexistent/g.toml");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QString();
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QString();
    }

    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QProcess gateway;
        gateway.start(QStringLiteral(T7K5_GATEWAY_PATH), arguments);
        QVERIFY(gateway.waitForFinished(10000));
        QCOMPARE(gateway.exitCode(), status);
        if (status != 0) {
            const QString error = QString::fromUtf8(gateway.readAllStandardError());
            QVERIFY(!error.isEmpty());
            QVERIFY2(error.contains(message), qPrintable(error));
        } else {
            QVERIFY(gateway.readAllStandardOutput().contains("t7k5-gateway"));
        }
    }

    // The help names every option that the manual page and README give.
    void helpNamesTheOptions() {
        QProcess gateway;
        gateway.start(QStringLiteral(T7K5_GATEWAY_PATH), {QStringLiteral("--help")});
        QVERIFY(gateway.waitForFinished(10000));
        const QByteArray help = gateway.readAllStandardOutput();
        for (const char* option : {"--config FILE", "--check-config", "--help", "--version", "SIGHUP"})
            QVERIFY2(help.contains(option), option);
    }
};

QTEST_GUILESS_MAIN(GatewayConfigTest)
#include "tst_gateway_config.moc"
