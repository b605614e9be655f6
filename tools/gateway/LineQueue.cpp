#include "LineQueue.h"

#include "LineBytes.h"
#include "PortNames.h"
#include "SerialPort.h"
#include "Session.h"

#include <QMetaObject>
#include <algorithm>

namespace t7k5::gateway {

namespace {

constexpr int FirstReopenDelayMs = 200;
constexpr int LastReopenDelayMs = 5000;
constexpr int LineCheckMs = 500;
constexpr qint64 BitsPerCharacter = 10; // 8N1
constexpr qint64 FastLineSilenceNs = 1'750'000;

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
    : QObject(parent), config_(config), port_(std::make_unique<SerialPort>(PortNames(portMapDir))) {
    if (const auto number = PortNumberOf(config_.port))
        port_->setCommPort(static_cast<int16_t>(*number));
    else
        port_->setDevicePath(config_.port);
    port_->setSettings(LineSettings(config_.baud));
    session_ = std::make_unique<Session>(*port_);
    session_->setTimeoutMs(config_.timeoutMs);
    connect(session_.get(), &Session::finished, this, &LineQueue::exchangeEnded);
    connect(session_.get(), &Session::frameSent, this, [this](const QByteArray& bytes, qint64 ns) {
        // A pseudo-terminal or a USB adapter takes the frame at once; its last byte leaves later.
        lastLineByteNs_ = ns + bytes.size() * BitsPerCharacter * 1'000'000'000 / config_.baud;
    });
    connect(session_.get(), &Session::bytesReceived, this,
            [this](const QByteArray&, qint64 ns) { lastLineByteNs_ = std::max(lastLineByteNs_, ns); });
    reopenTimer_.setSingleShot(true);
    connect(&reopenTimer_, &QTimer::timeout, this, &LineQueue::openLine);
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&silenceTimer_, &QTimer::timeout, this, &LineQueue::sendCurrent);
    lineCheck_.setInterval(LineCheckMs);
    connect(&lineCheck_, &QTimer::timeout, this, &LineQueue::checkLine);
}

LineQueue::~LineQueue() {
    running_ = false;
    session_.reset();
}

QString LineQueue::deviceName() const {
    return port_->deviceName();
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
    goDown(QStringLiteral("the gateway stops"));
    port_->setPortOpen(false);
}

double LineQueue::lineUse() const {
    const qint64 span = MonotonicNs() - startNs_;
    return span > 0 ? std::min(1.0, static_cast<double>(busyNs_) / static_cast<double>(span)) : 0.0;
}

qint64 LineQueue::silenceNs() const {
    const qint64 chars = config_.baud > 19200 ? FastLineSilenceNs
                                              : 35 * BitsPerCharacter * 1'000'000'000 / (10 * config_.baud);
    return chars + static_cast<qint64>(config_.gapMs) * 1'000'000;
}

void LineQueue::openLine() {
    if (!running_ || lineUp_)
        return;
    port_->setPortOpen(true);
    if (!port_->PortOpen()) {
        lastError_ = port_->lastError();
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
    lastLineByteNs_ = MonotonicNs();
    Q_EMIT lineWentUp();
    serveNext();
}

void LineQueue::goDown(const QString& why) {
    silenceTimer_.stop();
    const bool wasUp = lineUp_;
    lineUp_ = false;
    lastError_ = why;
    // Everything waiting ends now, not sent: nobody should wait for a line that is gone.
    std::deque<Entry> ended;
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
        unsent.sentNs = unsent.endNs = MonotonicNs();
        e.done(unsent);
    }
    if (wasUp && running_)
        Q_EMIT lineWentDown(why);
    if (running_ && !reopenTimer_.isActive()) {
        reopenDelayMs_ = FirstReopenDelayMs;
        reopenTimer_.start(reopenDelayMs_);
    }
}

void LineQueue::checkLine() {
    if (lineUp_ && !port_->PortOpen() && !session_->busy())
        goDown(port_->lastError().isEmpty() ? QStringLiteral("the device went away") : port_->lastError());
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
    port_->setSettings(LineSettings(config_.baud));
    session_->setTimeoutMs(config_.timeoutMs);
    return kept;
}

bool LineQueue::submit(const RequestFrame& request, Done done) {
    if (static_cast<int>(clients_.size()) >= ClientLaneSize)
        return false;
    clients_.push_back({request, std::move(done), 0, true});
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
    auto& lane = takeClient ? clients_ : polls_;
    current_ = std::move(lane.front());
    lane.pop_front();
    lastWasClient_ = takeClient;
    sendCurrent();
}

void LineQueue::sendCurrent() {
    if (!current_ || session_->busy())
        return;
    const qint64 now = MonotonicNs();
    const qint64 earliest = lastLineByteNs_ + silenceNs();
    if (now < earliest) {
        // Rounded up: a frame must not start inside the silence.
        silenceTimer_.start(static_cast<int>((earliest - now + 999'999) / 1'000'000));
        return;
    }
    ++current_->tries;
    session_->start(current_->request);
}

void LineQueue::exchangeEnded(const Exchange& exchange) {
    if (exchange.sent) {
        ++exchanges_;
        busyNs_ += exchange.endNs - exchange.sentNs;
        Q_EMIT exchangeDone(exchange);
    }
    if (!current_)
        return;
    if (!exchange.sent || !port_->PortOpen()) {
        finishCurrent(exchange);
        goDown(port_->lastError().isEmpty() ? QStringLiteral("the device went away") : port_->lastError());
        return;
    }
    const bool answered = exchange.right() || exchange.judgement.verdict == ReplyVerdict::Exception;
    if (!answered && current_->tries <= config_.retries) {
        sendCurrent(); // after the silence, which a damaged reply's last byte starts again
        return;
    }
    finishCurrent(exchange);
    serveNext();
}

void LineQueue::finishCurrent(const Exchange& exchange) {
    Entry entry = std::move(*current_);
    current_.reset();
    entry.done(exchange);
}

} // namespace t7k5::gateway
