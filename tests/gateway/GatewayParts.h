#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace t7k5::test {

// A TCP port on 127.0.0.1 that nothing listens on just now.
quint16 FreePort();

// A real mosquitto broker on 127.0.0.1 and a free port, its state kept in a folder of its own
// (persistence on, so that a subscriber's session and its waiting messages outlive a restart).
class Broker {
public:
    Broker();
    ~Broker() { stop(); }
    // Lines for the listener (certificates), and whether clients without a login may connect.
    QString listenerOptions;
    bool anonymous = true;
    QString folder() const { return dir_.path(); }
    bool start(); // waits until it takes connections
    void stop();  // SIGTERM: it saves its state, as a restarted broker would find it
    quint16 port() const { return port_; }
    QString errorText() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// An independent subscriber: mosquitto_sub on every topic, one line a message with its retain flag.
// Its session is persistent (a fixed client id, QoS 1), so that the broker keeps what comes while it
// is away and it reconnects by itself.
class Subscriber {
public:
    struct Message {
        bool retained = false;
        QString topic;
        QByteArray payload;
    };

    explicit Subscriber(QString clientId = QStringLiteral("t7k5-test-sub"))
        : clientId_(std::move(clientId)) {}
    // Options for a broker with TLS or logins (--cafile, -u, -P), for it and its probe.
    QStringList connectOptions;
    ~Subscriber() { stop(); }
    // Subscribes to '#' and waits until a probe message it published itself has come back.
    bool start(quint16 port, const QString& topics = QStringLiteral("#"));
    void stop();

    // Every message so far (reads what has come).
    const QList<Message>& messages();
    QList<Message> on(const QString& topic);
    // Runs the event loop until a message satisfies the test, or timeoutMs passes.
    bool waitFor(const std::function<bool(const Message&)>& test, int timeoutMs);
    bool waitForCount(const QString& topic, int count, int timeoutMs);

private:
    void take();

    QString clientId_;
    QProcess process_;
    QByteArray partial_;
    QList<Message> messages_;
};

// The built gateway as a process, with its configuration written to a file of its own.
class GatewayProcess {
public:
    GatewayProcess();
    ~GatewayProcess() { stop(); }
    QString configPath() const { return dir_.filePath(QStringLiteral("gateway.toml")); }
    QString logPath() const { return dir_.filePath(QStringLiteral("gateway.log")); }
    // The largest file it may write, in bytes (RLIMIT_FSIZE); 0: no limit of its own.
    qint64 fileSizeLimit = 0;
    // Its XDG_STATE_HOME: the store is t7k5/readings.db in it.
    QString stateFolder() const { return dir_.path(); }
    void writeConfig(const QString& text);
    bool start(const QString& configText, const QString& portMapDir);
    // The descriptor limit (soft and hard) it starts under; 0: the test's own.
    void setDescriptorLimit(unsigned long limit) { descriptorLimit_ = limit; }
    // SIGTERM, then waits for its end; true when it ended by itself with status 0.
    bool stop(int timeoutMs = 5000);
    void hangUp(); // SIGHUP
    bool running() const { return process_.state() == QProcess::Running; }
    // Its standard error so far.
    QString log();
    bool waitForLog(const QString& text, int timeoutMs);

    QProcess& process() { return process_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    unsigned long descriptorLimit_ = 0;
};

// Runs the event loop until test() holds or timeoutMs passes.
bool WaitUntil(const std::function<bool()>& test, int timeoutMs);

} // namespace t7k5::test
