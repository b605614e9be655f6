/*
 * A sensor client that works by callbacks is wrapped here so that a command can make a call and
 * simply wait for its result. The constructor sets up the client, the stop signal and the trace;
 * open() must then succeed before calls are made, and wait() runs an event loop for each call. The
 * client owns the port, and the raw pointer kept beside it serves for names and errors while the
 * client lives. FailureText turns a finished result into the reason shown to the user.
 */
#include "Connection.h"

#include "Mbap.h"
#include "ProcessSignals.h"
#include "TrafficLog.h"
#include "Verdicts.h"

#include <QEventLoop>
#include <QStringList>
#include <optional>

namespace t7k5::cli {

// port_ takes the raw pointer before the body moves the port into the client; after the move, port
// itself is empty.
Connection::Connection(std::unique_ptr<ToolPort> port, const PortChoice& choice, const LineOptions& options,
                       ProcessSignals* stop)
    : port_(port.get()), choice_(choice), stop_(stop) {
    client_ = std::make_unique<SensorClient>(std::move(port));
    // The defaults stand in only for options that were not given: --retries 0 is a value, so it
    // stays 0.
    client_->setTimeoutMs(options.timeoutMs.value_or(DefaultTimeoutMs));
    client_->setRetries(options.retries.value_or(DefaultRetries));
    client_->setExtraGapMs(options.extraGapMs);
    // The client is the context object of the connection, so Qt drops the connection when the
    // client is destroyed and a late signal cannot reach it.
    if (stop_)
        QObject::connect(stop_, &ProcessSignals::stopRequested, client_.get(), [this] { client_->stop(); });
    if (options.trace && traceOut_.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        trace_ = std::make_unique<TrafficLog>(client_->session(), traceOut_);
        QStringList addresses;
        for (const int a : options.addresses)
            addresses << QString::number(a);
        trace_->note(QStringLiteral("t7k5-cli %1, port %2, device %3, %4 baud, address %5, time-out %6 ms")
                         .arg(QStringLiteral(T7K5_VERSION), choice_.name, port_->deviceName())
                         .arg(choice_.baud)
                         .arg(addresses.join(QLatin1Char(',')))
                         .arg(client_->timeoutMs()));
    }
}

// The trace was made on the client's session, so it goes first, while that session still exists.
// After client_.reset() port_ must not be used.
Connection::~Connection() {
    trace_.reset();
    client_->stop();
    client_.reset();
}

bool Connection::open(QString& message, int& exitCode) {
    // The client opens the line at once; a line it cannot open is the tool's answer, not a wait.
    client_->start();
    if (client_->lineUp())
        return true;
    // The reason is taken from the port before the client is stopped. On success neither message
    // nor exitCode is touched.
    exitCode = port_->openFailure(message);
    client_->stop();
    return false;
}

// The callback refers to the local result and loop, so this must not return before it has run. It
// stores the result before it quits the loop.
SensorResult Connection::wait(const Call& call) {
    std::optional<SensorResult> result;
    QEventLoop loop;
    call(*client_, [&](const SensorResult& r) {
        result = r;
        loop.quit();
    });
    // The result always comes from the event loop, never from inside the call.
    if (!result)
        loop.exec();
    return *result;
}

bool Connection::lineUp() const {
    return client_->lineUp();
}

bool Connection::stopped() const {
    return stop_ && stop_->hasStopRequest();
}

// The kept choice changes along with the client; the trace's opening note still shows the rate
// from construction.
void Connection::setBaud(int baud) {
    choice_.baud = baud;
    client_->setRate(baud);
}

void Connection::setTimeoutMs(int ms) {
    client_->setTimeoutMs(ms);
}

int Connection::timeoutMs() const {
    return client_->timeoutMs();
}

void Connection::setRetries(int retries) {
    client_->setRetries(retries);
}

QString Connection::deviceName() const {
    return port_->deviceName();
}

// The client's own reason comes first, and the port's is used only when the client has none.
QString Connection::lastError() const {
    const QString why = client_->lastError();
    return why.isEmpty() ? port_->lastError() : why;
}

QString FailureText(const SensorResult& result, int address, int timeoutMs) {
    const Exchange& exchange = result.exchange;
    const QString times =
        exchange.tries > 1 ? QStringLiteral(" (tried %1 times)").arg(exchange.tries) : QString();
    // Tested before the sent flag, or a call stopped before anything went out would be reported as
    // a closed port.
    if (result.refusal == SensorResult::Refusal::Cancelled || exchange.cancelled)
        return QStringLiteral("stopped (Ctrl-C or SIGTERM) before address %1 answered").arg(address);
    if (!exchange.sent)
        return QStringLiteral("the port is closed: nothing was sent");
    switch (exchange.judgement.verdict) {
    // A right reply gives an empty text.
    case ReplyVerdict::Right:
        return {};
    // With address 100, 500 ms and three tries: "time-out: no reply from address 100 within 500 ms
    // (tried 3 times)".
    case ReplyVerdict::NoReply:
        return QStringLiteral("time-out: no reply from address %1 within %2 ms%3")
            .arg(address)
            .arg(timeoutMs)
            .arg(times);
    case ReplyVerdict::Exception:
        // A gateway's own exceptions (over tcp://) say that no device answered, not that one refused.
        if (exchange.judgement.exceptionCode == GatewayTargetFailedToRespond)
            return QStringLiteral("the gateway says no device answered at address %1 (%2)%3")
                .arg(address)
                .arg(VerdictText(exchange.judgement), times);
        if (exchange.judgement.exceptionCode == GatewayPathUnavailable)
            return QStringLiteral("the gateway does not reach address %1 (%2: the unit is not one it serves, "
                                  "or its line is down)%3")
                .arg(address)
                .arg(VerdictText(exchange.judgement), times);
        return QStringLiteral("address %1 refused the request: %2%3")
            .arg(address)
            .arg(VerdictText(exchange.judgement), times);
    default:
        break;
    }
    return QStringLiteral("the reply to address %1 was refused: %2%3")
        .arg(address)
        .arg(VerdictText(exchange.judgement), times);
}

} // namespace t7k5::cli
