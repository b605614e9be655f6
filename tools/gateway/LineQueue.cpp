/*
 * Shares one serial line between client requests and polls, one exchange at a time. submit() and
 * submitPoll() put a request in one of two lanes, serveNext() moves one into current_ and starts
 * it on the session, and exchangeEnded() hands the outcome to its done and calls serveNext()
 * again. When the line is lost, goDown() ends what waits and arms a timer, and openLine() tries
 * until the device is back. running_ is set from start() to stop(), and without it the line is not
 * opened.
 */
#include "LineQueue.h"

#include "PortNames.h"
#include "SerialLine.h"
#include "Session.h"

#include <QMetaObject>
#include <algorithm>

namespace t7k5::gateway {

namespace {

constexpr int FirstReopenDelayMs = 200;
constexpr int LastReopenDelayMs = 5000;
constexpr int LineCheckMs = 500;

// "COM7" and "com7" give 7; "COM0", "COM256" and "COMx" give nothing, and the constructor then
// takes the text as a device path.
std::optional<int> PortNumberOf(const QString& port) {
    if (!port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    bool ok = false;
    const int n = port.mid(3).toInt(&ok);
    if (!ok || n < 1 || n > 255)
        return std::nullopt;
    return n;
}

} // namespace

LineQueue::LineQueue(const LineConfig& config, const QString& portMapDir, QObject* parent)
    : QObject(parent), config_(config), line_(std::make_unique<SerialLine>(PortNames(portMapDir))) {
    if (const auto number = PortNumberOf(config_.port))
        line_->setPortNumber(*number);
    else
        line_->setDevicePath(config_.port);
    line_->setRate(config_.baud);
    session_ = std::make_unique<Session>(*line_);
    session_->setTimeoutMs(config_.timeoutMs);
    session_->setRetries(config_.retries);
    session_->setExtraGapMs(config_.gapMs);
    connect(session_.get(), &Session::finished, this, &LineQueue::exchangeEnded);
    // The line's use: every try from its frame handed to the device to its reply or time-out.
    connect(session_.get(), &Session::tryEnded, this, [this](const Exchange& e) {
        // A request that is retried adds each of its tries; a try that was not sent adds nothing.
        if (e.sent && e.endNs > e.sentNs)
            busyNs_ += e.endNs - e.sentNs;
    });
    connect(line_.get(), &Line::closed, this, [this] {
        // The session ends an exchange under way itself; an idle line goes down here.
        if (lineUp_ && !session_->busy())
            goDown(goneText());
    });
    reopenTimer_.setSingleShot(true);
    connect(&reopenTimer_, &QTimer::timeout, this, &LineQueue::openLine);
    lineCheck_.setInterval(LineCheckMs);
    connect(&lineCheck_, &QTimer::timeout, this, &LineQueue::checkLine);
}

LineQueue::~LineQueue() {
    // Cleared first so that nothing set off by the session's end reopens the line. The session
    // goes while the line it refers to still exists.
    running_ = false;
    session_.reset();
}

QString LineQueue::deviceName() const {
    return line_->deviceName();
}

QString LineQueue::goneText() const {
    return line_->lastError().isEmpty() ? QStringLiteral("the device went away") : line_->lastError();
}

void LineQueue::start() {
    running_ = true;
    startNs_ = MonotonicNs();
    lineCheck_.start();
    openLine();
}

void LineQueue::stop() {
    running_ = false;
    reopenTimer_.stop();
    lineCheck_.stop();
    // Cancelled before goDown(), which leaves current_ alone while the session is busy.
    if (session_->busy())
        session_->cancel();
    goDown(QStringLiteral("the gateway stops"));
    line_->close();
}

// With 3 s of exchanges in the 12 s since start() this is 0.25. The result is capped at 1.0, and a
// span of zero gives 0 instead of a division by zero.
double LineQueue::lineUse() const {
    const qint64 span = MonotonicNs() - startNs_;
    return span > 0 ? std::min(1.0, static_cast<double>(busyNs_) / static_cast<double>(span)) : 0.0;
}

void LineQueue::openLine() {
    if (!running_ || lineUp_)
        return;
    if (!line_->open()) {
        lastError_ = line_->lastError();
        // Failed tries in a row wait 200, 400, 800, 1600, 3200 and then 5000 ms, since 6400 is
        // over the limit.
        reopenDelayMs_ =
            reopenDelayMs_ == 0 ? FirstReopenDelayMs : std::min(reopenDelayMs_ * 2, LastReopenDelayMs);
        reopenTimer_.start(reopenDelayMs_);
        return;
    }
    reopenDelayMs_ = 0;
    lineUp_ = true;
    if (everUp_)
        ++reopens_;
    everUp_ = true;
    Q_EMIT lineWentUp();
    serveNext();
}

void LineQueue::goDown(const QString& why) {
    const bool wasUp = lineUp_;
    lineUp_ = false;
    lastError_ = why;
    // Everything waiting ends now, not sent: nobody should wait for a line that is gone.
    std::deque<Entry> ended;
    // Taken out of the members before any done runs, because a callback may submit again and would
    // change the lane being walked through.
    ended.swap(clients_);
    for (Entry& e : polls_)
        ended.push_back(std::move(e));
    polls_.clear();
    if (current_ && !session_->busy()) {
        ended.push_front(std::move(*current_));
        current_.reset();
    }
    for (Entry& e : ended) {
        Exchange unsent;
        unsent.request = e.request;
        unsent.lineClosed = true;
        unsent.sentNs = unsent.endNs = MonotonicNs();
        e.done(unsent);
    }
    if (wasUp && running_)
        Q_EMIT lineWentDown(why);
    // A timer already running is left alone, so requests failing while the line is down do not put
    // off the next try.
    if (running_ && !reopenTimer_.isActive()) {
        reopenDelayMs_ = FirstReopenDelayMs;
        reopenTimer_.start(reopenDelayMs_);
    }
}

void LineQueue::checkLine() {
    if (lineUp_ && !line_->isOpen() && !session_->busy())
        goDown(goneText());
}

QString LineQueue::reconfigure(const LineConfig& config) {
    QString kept;
    if (config.port != config_.port)
        kept =
            QStringLiteral("the line stays on %1: moving it to %2 would drop the line; restart the gateway "
                           "for that")
                .arg(config_.port, config.port);
    const QString port = config_.port;
    config_ = config;
    config_.port = port;
    if (!line_->setRate(config_.baud))
        kept += QStringLiteral("%1the rate %2 was refused (%3); the line stays at %4")
                    .arg(kept.isEmpty() ? QString() : QStringLiteral("; "))
                    .arg(config.baud)
                    .arg(line_->lastError())
                    .arg(line_->rate());
    // Holds the rate in use, so a refused one does not stay in config_.
    config_.baud = line_->rate();
    session_->setTimeoutMs(config_.timeoutMs);
    session_->setRetries(config_.retries);
    session_->setExtraGapMs(config_.gapMs);
    return kept;
}

bool LineQueue::submit(const RequestFrame& request, Done done) {
    // On false, done is dropped uncalled. The request under way does not count toward the limit.
    if (static_cast<int>(clients_.size()) >= ClientLaneSize)
        return false;
    clients_.push_back({request, std::move(done), 0, true});
    // Queued, so done does not run inside submit(), even when the line is down.
    QMetaObject::invokeMethod(this, &LineQueue::serveNext, Qt::QueuedConnection);
    return true;
}

void LineQueue::submitPoll(const RequestFrame& request, Done done) {
    polls_.push_back({request, std::move(done), 0, false});
    QMetaObject::invokeMethod(this, &LineQueue::serveNext, Qt::QueuedConnection);
}

void LineQueue::serveNext() {
    if (current_)
        return;
    if (!lineUp_) {
        if (!clients_.empty() || !polls_.empty())
            goDown(lastError_.isEmpty() ? QStringLiteral("the line is not open") : lastError_);
        return;
    }
    if (clients_.empty() && polls_.empty())
        return;
    // Turns: after a client's request a waiting poll goes first, after a poll a waiting client.
    const bool takeClient = !clients_.empty() && (polls_.empty() || !lastWasClient_);
    // With clients c1, c2 and polls p1, p2 waiting after a poll, the order is c1, p1, c2, p2. A
    // lane waiting alone is served without turns.
    auto& lane = takeClient ? clients_ : polls_;
    current_ = std::move(lane.front());
    lane.pop_front();
    lastWasClient_ = takeClient;
    session_->start(current_->request);
}

void LineQueue::exchangeEnded(const Exchange& exchange) {
    if (exchange.sent)
        ++exchanges_;
    Q_EMIT exchangeDone(exchange);
    if (!current_)
        return;
    // current_ is emptied before serveNext(), which returns at once while it is set.
    Entry entry = std::move(*current_);
    current_.reset();
    entry.done(exchange);
    if (exchange.lineClosed || !exchange.sent || !line_->isOpen()) {
        // A callback may have taken the line down already, and then goDown() is not repeated.
        if (lineUp_)
            goDown(goneText());
        return;
    }
    serveNext();
}

} // namespace t7k5::gateway
