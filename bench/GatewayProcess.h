#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <utility>

namespace t7k5::bench {

// A port on 127.0.0.1 that nothing listens on at the moment (0 when none could be had).
quint16 FreePort();

// t7k5-gateway as a child process, the one way the benchmark programs start it: its configuration
// written into a folder of its own, the port map folder given through T7K5_PORTS_DIR, its log in a file
// in that folder (a pipe that nobody reads while a benchmark is busy would fill and stall it).
class GatewayProcess {
public:
    explicit GatewayProcess(QString program) : program_(std::move(program)) {}
    ~GatewayProcess() { stop(); }
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // Starts it on the configuration text; ports: the port map folder, empty for the user's own. With
    // readyText, also waits until its log holds that text. False, with error() telling why, when it did
    // not start (or its log did not say readyText) within timeoutMs.
    bool start(const QString& config, const QString& ports, const QString& readyText = {},
               int timeoutMs = 15000);
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Its log so far.
    QByteArray log() const;
    const QString& error() const { return error_; }
    // SIGTERM, and SIGKILL when it has not ended within 5 s.
    void stop();

private:
    QString program_;
    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};

} // namespace t7k5::bench
