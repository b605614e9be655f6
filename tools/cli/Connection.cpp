#include "Connection.h"

#include "Mbap.h"
#include "ProcessSignals.h"
#include "Session.h"
#include "TrafficLog.h"
#include "Verdicts.h"

#include <QStringList>

namespace t7k5::cli {

Connection::Connection(std::unique_ptr<PortLine> port, const PortChoice& choice, const LineOptions& options,
                       ProcessSignals* stop)
    : port_(std::move(port)), choice_(choice), stop_(stop) {
    session_ = std::make_unique<Session>(port_->line());
    session_->setTimeoutMs(options.timeoutMs.value_or(DefaultTimeoutMs));
    session_->setRetries(options.retries.value_or(DefaultRetries));
    session_->setExtraGapMs(options.extraGapMs);
    if (stop_)
        QObject::connect(stop_, &ProcessSignals::stopRequested, session_.get(), &Session::cancel);
    if (options.trace && traceOut_.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        trace_ = std::make_unique<TrafficLog>(*session_, traceOut_);
        QStringList addresses;
        for (const int a : options.addresses)
            addresses << QString::number(a);
        trace_->note(QStringLiteral("t7k5-cli %1, port %2, device %3, %4 baud, address %5, time-out %6 ms")
                         .arg(QStringLiteral(T7K5_VERSION), choice_.name, port_->deviceName())
                         .arg(choice_.baud)
                         .arg(addresses.join(QLatin1Char(',')))
                         .arg(session_->timeoutMs()));
    }
}

Connection::~Connection() {
    trace_.reset();
    session_.reset();
}

bool Connection::isOpen() const {
    return port_->line().isOpen();
}

bool Connection::reopen() {
    return port_->reopen();
}

bool Connection::stopped() const {
    return stop_ && stop_->hasStopRequest();
}

void Connection::setBaud(int baud) {
    choice_.baud = baud;
    port_->setRate(baud);
}

void Connection::setTimeoutMs(int ms) {
    session_->setTimeoutMs(ms);
}

int Connection::timeoutMs() const {
    return session_->timeoutMs();
}

void Connection::setRetries(int retries) {
    session_->setRetries(retries);
}

QString FailureText(const Exchange& exchange, int address, int timeoutMs) {
    const QString times =
        exchange.tries > 1 ? QStringLiteral(" (tried %1 times)").arg(exchange.tries) : QString();
    if (exchange.cancelled)
        return QStringLiteral("stopped (Ctrl-C or SIGTERM) before address %1 answered").arg(address);
    if (!exchange.sent)
        return QStringLiteral("the port is closed: nothing was sent");
    switch (exchange.judgement.verdict) {
    case ReplyVerdict::Right:
        return {};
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
