#pragma once

#include "Exchange.h"
#include "GatewayConfig.h"
#include "RequestFrame.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace t7k5 {
class SerialLine;
class Session;
} // namespace t7k5

namespace t7k5::gateway {

// The one queue of exchanges on the gateway's line, and the only thing that writes to it. Scheduled
// polls and network clients' requests are entries, served one at a time by the session with the bus
// discipline: 3.5 characters of silence (1.75 ms above 19200 baud) plus gap_ms before every frame,
// counted from the last byte on the line; a time-out or a refused reply tried again up to the retries
// (never after an exception: the sensor has answered).
//
// Fair both ways: when polls and clients' requests both wait, they take turns, so a client's request
// waits at most for the exchange under way and the poll after it, and a flood of clients cannot
// starve the polls. Clients' requests wait in a bounded lane; a full lane refuses the request.
//
// The line survives its adapter: when the device goes, every waiting entry ends at once (not sent,
// status "port"), lineDown() is signalled, and the queue opens the line again with a growing pause
// (up to 5 s) until it is back, then signals lineUp(). It never gives up.
class LineQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const t7k5::Exchange&)>;
    // Requests from clients that may wait at once; more are refused.
    static constexpr int ClientLaneSize = 64;

    LineQueue(const LineConfig& config, const QString& portMapDir, QObject* parent = nullptr);
    ~LineQueue() override;

    // Opens the line (and keeps opening it until it is there).
    void start();
    // Ends the exchange under way and every waiting entry (not sent), and closes the line.
    void stop();

    // A network client's request. done is called once, from the event loop, with its exchange (the
    // last try); a request that cannot go out (line down) ends not sent. False, and done never called,
    // when the clients' lane is full (a Modbus TCP server answers exception 06 then). done is called
    // even if the client has gone meanwhile: guard what it captures (QPointer).
    bool submit(const t7k5::RequestFrame& request, Done done);
    // A scheduled poll: the same, in the polls' lane, which has no bound (one entry a sensor at most).
    void submitPoll(const t7k5::RequestFrame& request, Done done);

    bool lineUp() const { return lineUp_; }
    // Entries waiting, the one under way not counted.
    int length() const { return static_cast<int>(clients_.size() + polls_.size()); }
    // The fraction of time the line was busy with exchanges (request sent to reply or time-out) since
    // the queue started, 0..1.
    double lineUse() const;
    qint64 busyNs() const { return busyNs_; }
    // How often the line came back after going away.
    quint64 reopens() const { return reopens_; }
    quint64 exchanges() const { return exchanges_; }

    // Applies a new [line] without closing it: rate, time-out, retries and gap. A different port
    // cannot be taken without dropping the line, so it is kept and the reason is returned.
    QString reconfigure(const LineConfig& config);
    const LineConfig& config() const { return config_; }
    // The device the line opens ("/dev/pts/3"), and why it went away or could not open.
    QString deviceName() const;
    QString lastError() const { return lastError_; }

Q_SIGNALS:
    void lineWentUp();
    void lineWentDown(const QString& why);
    // Every exchange that ended (with all its tries), for traces and counters.
    void exchangeDone(const t7k5::Exchange& exchange);

private:
    struct Entry {
        t7k5::RequestFrame request{};
        Done done;
        int tries = 0;
        bool client = false;
    };

    void openLine();
    void goDown(const QString& why);
    void serveNext();
    void exchangeEnded(const t7k5::Exchange& exchange);
    void checkLine();
    QString goneText() const;

    LineConfig config_;
    std::unique_ptr<t7k5::SerialLine> line_;
    std::unique_ptr<t7k5::Session> session_;
    std::deque<Entry> clients_;
    std::deque<Entry> polls_;
    std::optional<Entry> current_;
    bool lastWasClient_ = false;
    bool lineUp_ = false;
    bool running_ = false;
    QTimer reopenTimer_;
    int reopenDelayMs_ = 0;
    QTimer lineCheck_;
    qint64 startNs_ = 0;
    qint64 busyNs_ = 0;
    quint64 reopens_ = 0;
    quint64 exchanges_ = 0;
    bool everUp_ = false;
    QString lastError_;
};

} // namespace t7k5::gateway
