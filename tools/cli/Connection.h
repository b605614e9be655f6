#pragma once

#include "Invocation.h"
#include "PortLine.h"
#include "SensorClient.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

namespace t7k5 {
class ProcessSignals;
class TrafficLog;
} // namespace t7k5

namespace t7k5::cli {

// The sensor client on the line --port names, with the options' time-out, retries and extra gap, the
// trace on standard error when asked, and a stop (Ctrl-C, SIGTERM) that ends the call under way at once.
class Connection {
public:
    using Call = std::function<SensorClient::CallId(SensorClient& client, SensorClient::Done done)>;

    Connection(std::unique_ptr<ToolPort> port, const PortChoice& choice, const LineOptions& options,
               ProcessSignals* stop);
    ~Connection();

    // Opens the line; false, with the message and the exit status, when it cannot be opened.
    bool open(QString& message, int& exitCode);
    // Makes the call and runs the event loop until its result is there: the one place where the tool
    // waits for the sensor.
    SensorResult wait(const Call& call);

    SensorClient& client() { return *client_; }
    bool lineUp() const;
    bool stopped() const;

    void setBaud(int baud);
    void setTimeoutMs(int ms);
    int timeoutMs() const;
    void setRetries(int retries);

    const QString& name() const { return choice_.name; }
    QString deviceName() const;
    QString lastError() const;

private:
    ToolPort* port_; // the client's
    PortChoice choice_;
    std::unique_ptr<SensorClient> client_;
    QFile traceOut_;
    std::unique_ptr<TrafficLog> trace_;
    ProcessSignals* stop_;
};

// The reason a call did not give a right reply, for a message: "time-out: no reply from address 100
// within 500 ms", "the reply to address 100 was refused: CRC error", ... with the tries when more than
// one went out, from the exchange that decided it.
QString FailureText(const SensorResult& result, int address, int timeoutMs);

} // namespace t7k5::cli
