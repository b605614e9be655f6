#pragma once

#include "Exchange.h"
#include "Invocation.h"
#include "PortLine.h"

#include <QFile>
#include <QString>
#include <memory>

namespace t7k5 {
class Session;
class ProcessSignals;
class TrafficLog;
} // namespace t7k5

namespace t7k5::cli {

// The opened line to the sensor with a session on it (time-out, retries, the extra gap), the trace on
// standard error when asked, and a stop (Ctrl-C, SIGTERM) that cancels the exchange under way at once.
class Connection {
public:
    Connection(std::unique_ptr<PortLine> port, const PortChoice& choice, const LineOptions& options,
               ProcessSignals* stop);
    ~Connection();

    Session& session() { return *session_; }
    bool isOpen() const;
    // Opens the line again after it has gone; true when it is open.
    bool reopen();
    bool stopped() const;

    void setBaud(int baud);
    void setTimeoutMs(int ms);
    int timeoutMs() const;
    void setRetries(int retries);

    const QString& name() const { return choice_.name; }
    QString deviceName() const { return port_->deviceName(); }
    QString lastError() const { return port_->lastError(); }

private:
    std::unique_ptr<PortLine> port_;
    PortChoice choice_;
    std::unique_ptr<Session> session_;
    QFile traceOut_;
    std::unique_ptr<TrafficLog> trace_;
    ProcessSignals* stop_;
};

// The reason an exchange did not give a right reply, for a message: "time-out: no reply from address
// 100 within 500 ms", "the reply to address 100 was refused: CRC error", ... with the tries when more
// than one went out.
QString FailureText(const Exchange& exchange, int address, int timeoutMs);

} // namespace t7k5::cli
