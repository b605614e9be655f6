/*
 * Runs calls on one line, one after another. The public methods fill a Call, enqueue puts it in
 * one of two lanes, and serveNext takes the lanes in turns. The call taken becomes current:
 * startStep gets its frame from next and hands it to the session, and the ended exchange comes
 * back through exchangeEnded until next has no more frames. Results leave through deliver, from
 * the event loop, which therefore has to run. openLine and goDown keep lineUp and the reopen
 * timer; while the line is down, waiting calls are ended, so start comes before calls can go out.
 */
#include "SensorClient.h"

#include "Mbap.h"
#include "RegisterMap.h"
#include "ReplyValues.h"
#include "RequestFrames.h"
#include "Session.h"
#include "TraceText.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <deque>

namespace t7k5 {

namespace {

// The pause before a new try to open the line doubles from the first value to the last: 200, 400,
// 800, 1600, 3200, then 5000 ms for as long as opening fails.
constexpr int FirstReopenPauseMs = 200;
constexpr int LastReopenPauseMs = 5000;
// How often an idle line is looked at: a device that vanished while nothing was sent says so only here.
constexpr int LineCheckMs = 500;

enum class Kind { Measurement, Parameters, Parameter, Write, Query, ChangeAddress, Raw };

// The steps of the calls that make more than one exchange.
enum class Step {
    Only,     // the one exchange of a single-exchange call
    Echo,     // writeParameter: the write, answered by its echo
    ReadBack, // writeParameter: the row read after it
    Probe,    // changeAddress: a read at the new address, which nothing may answer
    Change,   // changeAddress: the change itself
    Proof,    // changeAddress: a read at the new address, which the sensor must answer
};

QString Tries(const Exchange& exchange) {
    return exchange.tries > 1 ? QStringLiteral(" (tried %1 times)").arg(exchange.tries) : QString();
}

// Why an exchange with address gave nothing, in words for a person.
QString FailureOf(const Exchange& exchange, int address, int timeoutMs) {
    if (!exchange.sent)
        return QStringLiteral("the port is closed: nothing was sent");
    // Asked before the verdict, because a reply cut off by the closing line could otherwise be
    // worded as a time-out or a bad reply. A right reply that came before the line closed still
    // counts.
    if (exchange.lineClosed && !exchange.judgement.right())
        return QStringLiteral("the line went away before address %1 answered").arg(address);
    switch (exchange.judgement.verdict) {
    case ReplyVerdict::Right:
        return {};
    case ReplyVerdict::NoReply:
        return QStringLiteral("time-out: no reply from address %1 within %2 ms%3")
            .arg(address)
            .arg(timeoutMs)
            .arg(Tries(exchange));
    case ReplyVerdict::Exception:
        // Both texts go in with one arg call: in separate calls, a percent sign with a digit
        // inside the first would be taken for the next place to fill.
        return QStringLiteral("address %1 refused the request: %2%3")
            .arg(address)
            .arg(VerdictText(exchange.judgement), Tries(exchange));
    default:
        return QStringLiteral("the reply to address %1 was refused: %2%3")
            .arg(address)
            .arg(VerdictText(exchange.judgement), Tries(exchange));
    }
}

// Here 250 is the broadcast and not a sensor that failed to answer, hence the separate wording; a
// closed or lost line reads the same for both and is left to FailureOf. take calls this only for a
// status other than Ok, so a right verdict has no case of its own.
QString QueryFailureOf(const Exchange& exchange, int timeoutMs) {
    if (!exchange.sent || (exchange.lineClosed && !exchange.judgement.right()))
        return FailureOf(exchange, AddressQueryAddress, timeoutMs);
    if (exchange.judgement.verdict == ReplyVerdict::NoReply)
        return QStringLiteral("the address query (broadcast 250) got no answer within %1 ms%2")
            .arg(timeoutMs)
            .arg(Tries(exchange));
    return QStringLiteral("the answer to the address query (broadcast 250) was refused: %1%2")
        .arg(VerdictText(exchange.judgement), Tries(exchange));
}

// Four digits, padded with zeros: 40 gives 0028, and 65496, the 16 bits of -40, gives FFD8.
QString RegisterHex(uint16_t value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// A reply at the new address from anything but a gateway saying that nobody is there.
bool SomethingAnswers(const Exchange& exchange) {
    const bool gatewaySaysNobody = exchange.judgement.verdict == ReplyVerdict::Exception &&
                                   IsGatewayException(exchange.judgement.exceptionCode);
    // Bytes that fail the check count as an answer too, since a garbled reply still points to a
    // device at that address.
    return exchange.sent && !exchange.reply.isEmpty() && !gatewaySaysNobody;
}

} // namespace

struct SensorClient::Private {
    // One call with all it needs to run without its caller. It is moved, not shared: from its lane
    // to current, or to the list endWaiting works through, and from there to deliver, so that its
    // done is handed over once.
    struct Call {
        CallId id = 0;
        Kind kind = Kind::Raw;
        Lane lane = Lane::Network;
        quintptr owner = 0;
        int timeoutMs = 0;
        int retries = 0;
        Done done;
        uint8_t address = 0;
        uint8_t newAddress = 0;
        int row = 0;
        uint16_t value = 0;
        bool force = false;
        RequestFrame frame{}; // request(): the frame as it is
        Step step = Step::Only;
        // Set on the call under way only; waiting calls are taken out of their lane instead.
        // exchangeEnded acts on it once the exchange is over.
        bool cancelled = false;
        SensorResult result;
    };

    explicit Private(SensorClient* client, std::unique_ptr<LinePort> linePort)
        : q(client), port(std::move(linePort)), session(std::make_unique<Session>(port->line())) {}

    SensorClient* q;
    // Declared before session, whose constructor needs the port's line.
    std::unique_ptr<LinePort> port;
    std::unique_ptr<Session> session;
    int timeoutMs = DefaultTimeoutMs;
    int retries = 0;
    std::deque<Call> polls;
    std::deque<Call> network;
    // The call whose exchanges are on the line; it is in neither lane. While it is set serveNext
    // takes no other, so the steps of a write or an address change are not mixed with other calls.
    std::optional<Call> current;
    bool lastWasNetwork = false;
    bool running = false;
    bool lineUp = false;
    bool everUp = false;
    bool servePosted = false;
    CallId lastId = 0;
    QTimer reopenTimer;
    int reopenPauseMs = 0;
    QTimer lineCheck;
    qint64 startNs = 0;
    qint64 busyNs = 0;
    quint64 reopens = 0;
    quint64 exchanges = 0;
    QString lastError;

    CallId enqueue(Call call, const CallOptions& options);
    void deliver(Call& call);
    void refuse(Call& call, SensorResult::Refusal refusal, const QString& why);
    void endWaiting(const std::function<bool(const Call&)>& which, SensorResult::Refusal refusal,
                    const QString& why);
    void postServe();
    void serveNext();
    void startStep(const Exchange* last);
    void exchangeEnded(const Exchange& exchange);
    std::optional<RequestFrame> next(Call& call, const Exchange* last);
    void take(SensorResult& result, const Exchange& exchange, int address, int waitMs);
    void openLine();
    void goDown(const QString& why);
    QString goneText() const;
    RequestFrame firstFrame(const Call& call) const;
};

SensorClient::SensorClient(std::unique_ptr<LinePort> port, QObject* parent)
    : QObject(parent), d_(std::make_unique<Private>(this, std::move(port))) {
    Session* session = d_->session.get();
    session->setTimeoutMs(d_->timeoutMs);
    session->setRetries(d_->retries);
    connect(session, &Session::finished, this, [this](const Exchange& e) { d_->exchangeEnded(e); });
    // The line's use: every try from its frame handed to the device to its reply or time-out.
    connect(session, &Session::tryEnded, this, [this](const Exchange& e) {
        if (e.sent && e.endNs > e.sentNs)
            d_->busyNs += e.endNs - e.sentNs;
    });
    connect(&d_->port->line(), &Line::closed, this, [this] {
        // The session ends an exchange under way itself (and the line goes down with it); an idle line
        // goes down here.
        if (d_->lineUp && !d_->session->busy())
            d_->goDown(d_->goneText());
    });
    d_->reopenTimer.setSingleShot(true);
    // The pause is a least: a coarse timer may end it early.
    d_->reopenTimer.setTimerType(Qt::PreciseTimer);
    connect(&d_->reopenTimer, &QTimer::timeout, this, [this] { d_->openLine(); });
    d_->lineCheck.setInterval(LineCheckMs);
    connect(&d_->lineCheck, &QTimer::timeout, this, [this] {
        // lineUp keeps a loss the closed handler has already dealt with from being dealt with
        // again. A busy session is left alone, because it ends its own exchange and exchangeEnded
        // then takes the line down.
        if (d_->lineUp && !d_->port->line().isOpen() && !d_->session->busy())
            d_->goDown(d_->goneText());
    });
}

SensorClient::~SensorClient() {
    d_->running = false;
    // Both disconnects come before anything is torn down, so that no signal from the closing
    // session or port runs a handler on a half-destroyed client. Calls still waiting are destroyed
    // without their done being called, and Qt drops results already posted to this object.
    d_->session->disconnect(this);
    d_->port->line().disconnect(this);
    // The session listens to the port's line: it goes first.
    d_->session.reset();
}

void SensorClient::start() {
    if (d_->running)
        return;
    d_->running = true;
    d_->startNs = MonotonicNs();
    d_->busyNs = 0;
    d_->lineCheck.start();
    // Last, as openLine does nothing unless running is set. A failure is not reported here: the
    // reopen timer goes on trying, and lineWentUp tells of success.
    d_->openLine();
}

void SensorClient::stop() {
    // Falls first, so that whatever the ending exchange sets off neither emits lineWentDown nor
    // starts the reopen timer: goDown checks running for both.
    d_->running = false;
    d_->reopenTimer.stop();
    d_->lineCheck.stop();
    if (d_->current)
        d_->current->cancelled = true;
    // The session ends its exchange at once, and the call under way with it.
    if (d_->session->busy())
        d_->session->cancel();
    d_->endWaiting([](const Private::Call&) { return true; }, SensorResult::Refusal::Cancelled,
                   QStringLiteral("the client stopped"));
    // Lowered before the port closes, so that the closed handler finds the line down already and
    // does not call goDown.
    d_->lineUp = false;
    d_->port->close();
}

void SensorClient::setTimeoutMs(int milliseconds) {
    // Read when a call is queued: calls already waiting keep the time-out they were given.
    d_->timeoutMs = milliseconds;
}

int SensorClient::timeoutMs() const {
    return d_->timeoutMs;
}

void SensorClient::setRetries(int retries) {
    d_->retries = std::max(0, retries);
}

int SensorClient::retries() const {
    return d_->retries;
}

void SensorClient::setExtraGapMs(int milliseconds) {
    d_->session->setExtraGapMs(milliseconds);
}

int SensorClient::extraGapMs() const {
    return d_->session->extraGapMs();
}

bool SensorClient::setRate(int rate) {
    return d_->port->setRate(rate);
}

SensorClient::CallId SensorClient::readMeasurement(uint8_t address, Done done, CallOptions options) {
    Private::Call call;
    call.kind = Kind::Measurement;
    call.address = address;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::readParameters(uint8_t address, Done done, CallOptions options) {
    Private::Call call;
    call.kind = Kind::Parameters;
    call.address = address;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::readParameter(uint8_t address, int row, Done done, CallOptions options) {
    Private::Call call;
    call.kind = Kind::Parameter;
    call.address = address;
    call.row = row;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::writeParameter(uint8_t address, int row, uint16_t value, Done done,
                                                  CallOptions options) {
    Private::Call call;
    call.kind = Kind::Write;
    call.address = address;
    call.row = row;
    call.value = value;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::queryAddress(Done done, CallOptions options) {
    Private::Call call;
    call.kind = Kind::Query;
    call.address = AddressQueryAddress;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::changeAddress(uint8_t address, uint8_t newAddress, bool force, Done done,
                                                 CallOptions options) {
    Private::Call call;
    call.kind = Kind::ChangeAddress;
    call.address = address;
    call.newAddress = newAddress;
    call.force = force;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

SensorClient::CallId SensorClient::request(const RequestFrame& frame, Done done, CallOptions options) {
    Private::Call call;
    call.kind = Kind::Raw;
    call.address = frame[0];
    call.frame = frame;
    call.done = std::move(done);
    return d_->enqueue(std::move(call), options);
}

// A call under way is only marked, and its done comes after the try has ended; a waiting one is
// taken out of its lane and refused as Cancelled. An id that is unknown or finished matches
// nothing. A cancelled write or address change may still have reached the sensor; the result's
// steps hold the exchanges made.
void SensorClient::cancel(CallId call) {
    if (call == 0)
        return;
    if (d_->current && d_->current->id == call) {
        d_->current->cancelled = true;
        // Its exchange ends with the try under way: no retry goes out for a call nobody waits for.
        d_->session->setRetries(0);
        return;
    }
    d_->endWaiting([call](const Private::Call& c) { return c.id == call; }, SensorResult::Refusal::Cancelled,
                   QStringLiteral("cancelled"));
}

void SensorClient::dropOwner(quintptr owner) {
    // 0 stands for calls without an owner; going on would cancel all of those.
    if (owner == 0)
        return;
    if (d_->current && d_->current->owner == owner) {
        d_->current->cancelled = true;
        // startStep sets the count anew for each exchange, so this zero does not carry over to the
        // next call.
        d_->session->setRetries(0);
    }
    d_->endWaiting([owner](const Private::Call& c) { return c.owner == owner; },
                   SensorResult::Refusal::Cancelled, QStringLiteral("its client has gone"));
}

bool SensorClient::lineUp() const {
    return d_->lineUp;
}

int SensorClient::waiting() const {
    return static_cast<int>(d_->polls.size() + d_->network.size());
}

double SensorClient::lineUse() const {
    if (d_->startNs == 0)
        return 0.0;
    const qint64 span = MonotonicNs() - d_->startNs;
    // Tries that took 300 ms in the 1000 ms since start give 0.3. Time with the line down is part
    // of the span.
    return span > 0 ? std::min(1.0, static_cast<double>(d_->busyNs) / static_cast<double>(span)) : 0.0;
}

quint64 SensorClient::reopens() const {
    return d_->reopens;
}

quint64 SensorClient::exchanges() const {
    return d_->exchanges;
}

QString SensorClient::deviceName() const {
    return d_->port->deviceName();
}

QString SensorClient::lastError() const {
    return d_->lastError;
}

Session& SensorClient::session() {
    return *d_->session;
}

LinePort& SensorClient::port() {
    return *d_->port;
}

// --- the queue ---

SensorClient::CallId SensorClient::Private::enqueue(Call call, const CallOptions& options) {
    // Settles the options against the client's defaults, checks the limits of the network lane and
    // queues the call. A refused call returns id 0, which cancel ignores, and still gets its done,
    // with LaneFull. The poll lane has no limit here.
    call.lane = options.lane;
    call.owner = options.owner;
    call.timeoutMs = options.timeoutMs > 0 ? options.timeoutMs : timeoutMs;
    // A time-out of 0 means the client's own, but 0 retries is a real choice, so that option can
    // be left unset: with a default of 2, an option of 0 gives none and no option gives 2.
    call.retries = options.retries ? std::max(0, *options.retries) : retries;
    call.result.exchange.request = firstFrame(call);
    if (call.lane == Lane::Network) {
        const auto ofOwner = std::count_if(network.begin(), network.end(),
                                           [&](const Call& c) { return c.owner == call.owner; });
        if (static_cast<int>(network.size()) >= NetworkLaneSize) {
            refuse(call, SensorResult::Refusal::LaneFull,
                   QStringLiteral("the line is busy: %1 requests wait already").arg(network.size()));
            return 0;
        }
        // Only waiting calls count towards the share, not the one under way. Calls without an
        // owner are limited by the lane's size alone.
        if (call.owner != 0 && ofOwner >= OwnerShare) {
            refuse(call, SensorResult::Refusal::LaneFull,
                   QStringLiteral("the line is busy: %1 requests of this client wait already").arg(ofOwner));
            return 0;
        }
    }
    call.id = ++lastId;
    const CallId id = call.id;
    (call.lane == Lane::Network ? network : polls).push_back(std::move(call));
    postServe();
    return id;
}

RequestFrame SensorClient::Private::firstFrame(const Call& call) const {
    switch (call.kind) {
    case Kind::Measurement:
        return MeasurementQueryFrame(call.address, ReadHoldingRegisters, FirstMeasurementRegister,
                                     MeasurementCount);
    case Kind::Parameters:
        return BatchReadFrame(call.address, ReadHoldingRegisters);
    case Kind::Parameter:
        return SingleReadFrame(call.address, ReadHoldingRegisters, call.row);
    case Kind::Write:
        return ParameterWriteFrame(call.address, call.row, call.value);
    case Kind::Query:
        return AddressQueryFrame();
    case Kind::ChangeAddress:
        // A change to the address the sensor already has is not probed: from 5 to 5 the sensor
        // itself would answer and be taken for another one. next picks the first step by the same
        // condition, and the two have to agree, or the reply would be handled as that of the wrong
        // step.
        if (!call.force && call.newAddress != call.address)
            return MeasurementQueryFrame(call.newAddress, ReadHoldingRegisters, FirstMeasurementRegister,
                                         MeasurementCount);
        return AddressChangeFrame(call.address, call.newAddress);
    case Kind::Raw:
        return call.frame;
    }
    return call.frame;
}

// done from the event loop, never from inside the call that asked or ended it.
void SensorClient::Private::deliver(Call& call) {
    QMetaObject::invokeMethod(
        q, [done = std::move(call.done), result = std::move(call.result)] { done(result); },
        Qt::QueuedConnection);
}

void SensorClient::Private::refuse(Call& call, SensorResult::Refusal refusal, const QString& why) {
    SensorResult& r = call.result;
    r.refusal = refusal;
    // A call with steps has its status and times from its last exchange, through take; one that
    // never went out gets them here.
    if (r.steps.empty()) {
        r.status = ExchangeStatus::Port;
        r.endNs = MonotonicNs();
        r.time = QDateTime::currentDateTimeUtc();
    }
    r.failure = why;
    deliver(call);
}

void SensorClient::Private::endWaiting(const std::function<bool(const Call&)>& which,
                                       SensorResult::Refusal refusal, const QString& why) {
    // The calls are taken out of both lanes first and ended afterwards; those that stay keep their
    // order. Refusal None marks a lost line rather than a refused call, and the result then reads
    // like an exchange that ended with Port.
    std::deque<Call> ended;
    for (std::deque<Call>* lane : {&network, &polls}) {
        std::deque<Call> kept;
        for (Call& c : *lane)
            (which(c) ? ended : kept).push_back(std::move(c));
        lane->swap(kept);
    }
    for (Call& c : ended) {
        if (refusal == SensorResult::Refusal::None) {
            // The line went: the call ends as one that could not go out.
            c.result.status = ExchangeStatus::Port;
            c.result.exchange.lineClosed = true;
            c.result.endNs = MonotonicNs();
            c.result.time = QDateTime::currentDateTimeUtc();
            c.result.failure = why;
            deliver(c);
        } else {
            refuse(c, refusal, why);
        }
    }
}

void SensorClient::Private::postServe() {
    if (servePosted)
        return;
    servePosted = true;
    QMetaObject::invokeMethod(
        q, [this] { serveNext(); }, Qt::QueuedConnection);
}

void SensorClient::Private::serveNext() {
    // Cleared first, so that calls queued from here on can post the next run.
    servePosted = false;
    if (current)
        return;
    // A call made while the line is down ends here soon after, instead of waiting for the line to
    // reopen.
    if (!running || !lineUp) {
        const QString why =
            !running ? QStringLiteral("the client is not started")
                     : (lastError.isEmpty() ? QStringLiteral("the line is not open")
                                            : QStringLiteral("the line is down: %1").arg(lastError));
        endWaiting([](const Call&) { return true; }, SensorResult::Refusal::None, why);
        return;
    }
    if (network.empty() && polls.empty())
        return;
    // Turns: after a network call a waiting poll goes first, after a poll a waiting network call.
    const bool takeNetwork = !network.empty() && (polls.empty() || !lastWasNetwork);
    // With N1, N2 and P1, P2 waiting and a poll served last, the order is N1, P1, N2, P2; when one
    // lane is empty the other runs straight through. A call of several exchanges takes one turn.
    std::deque<Call>& lane = takeNetwork ? network : polls;
    current = std::move(lane.front());
    lane.pop_front();
    lastWasNetwork = takeNetwork;
    startStep(nullptr);
}

// Sends the call's following frame, or ends the call when next has none. last is the exchange just
// ended, null for the first step; current must be set.
void SensorClient::Private::startStep(const Exchange* last) {
    const std::optional<RequestFrame> frame = next(*current, last);
    if (!frame) {
        Call done = std::move(*current);
        current.reset();
        deliver(done);
        postServe();
        return;
    }
    session->setTimeoutMs(current->timeoutMs);
    session->setRetries(current->retries);
    session->start(*frame);
}

void SensorClient::Private::exchangeEnded(const Exchange& exchange) {
    if (exchange.sent)
        ++exchanges;
    if (!current)
        return;
    // An exchange that was not sent points to a closed port, unless it was cancelled before it
    // went out.
    const bool lineGone =
        exchange.lineClosed || (!exchange.sent && !exchange.cancelled) || !port->line().isOpen();
    // Stored before the next step is chosen: Proof looks back at the change in these steps.
    current->result.steps.push_back(exchange);
    if (current->cancelled) {
        Call ended = std::move(*current);
        current.reset();
        take(ended.result, exchange, ended.address, ended.timeoutMs);
        refuse(ended, SensorResult::Refusal::Cancelled, QStringLiteral("cancelled"));
        postServe();
    } else {
        // A call whose line went ends at its next step, which cannot go out.
        startStep(&exchange);
    }
    // goDown ends waiting calls only, so the current one is dealt with above, by its own exchange.
    if (lineGone && lineUp)
        goDown(goneText());
}

// Copies what the exchange gave into the result and words its failure. next puts its own text
// around that failure, so there this has to come first. steps, refusal and the decoded values are
// left as they are.
void SensorClient::Private::take(SensorResult& result, const Exchange& exchange, int address, int waitMs) {
    result.exchange = exchange;
    result.status = StatusOf(exchange);
    result.exceptionCode = result.status == ExchangeStatus::Exception ? exchange.judgement.exceptionCode : 0;
    // With these two there is no reply to time, so responseMs stays empty instead of showing 0.
    const bool replied = result.status != ExchangeStatus::Timeout && result.status != ExchangeStatus::Port;
    result.responseMs = replied ? std::optional<double>(exchange.responseMs()) : std::nullopt;
    result.endNs = exchange.endNs;
    result.time = WallTimeOf(exchange.endNs).toUTC();
    // The address picks the wording, so a raw frame sent to 250 is worded as an address query as
    // well.
    result.failure = result.status == ExchangeStatus::Ok ? QString()
                     : address == AddressQueryAddress    ? QueryFailureOf(exchange, waitMs)
                                                         : FailureOf(exchange, address, waitMs);
}

// The next request of the call after the exchange that ended (none before the first), or nothing when
// the call has its result.
std::optional<RequestFrame> SensorClient::Private::next(Call& call, const Exchange* last) {
    // A write goes through Echo and ReadBack, an address change through Probe, Change and Proof,
    // with Probe left out when forced or when the address stays the same; other kinds stay at
    // Only. step names what the coming reply will be, so it has to be set before the frame is
    // returned.
    SensorResult& r = call.result;
    if (!last) {
        if (call.kind == Kind::Write)
            call.step = Step::Echo;
        else if (call.kind == Kind::ChangeAddress)
            call.step = (!call.force && call.newAddress != call.address) ? Step::Probe : Step::Change;
        return firstFrame(call);
    }
    switch (call.step) {
    case Step::Only:
        take(r, *last, call.address, call.timeoutMs);
        if (call.kind == Kind::Measurement)
            r.measurement = MeasurementOf(*last);
        else if (call.kind == Kind::Parameters || call.kind == Kind::Parameter)
            r.parameters = ParametersOf(*last, call.kind == Kind::Parameters ? 0 : call.row)
                               .value_or(std::vector<ParameterReading>{});
        else if (call.kind == Kind::Query)
            r.address = AddressOf(*last);
        return std::nullopt;
    case Step::Echo:
        if (!last->right()) {
            take(r, *last, call.address, call.timeoutMs);
            r.failure = QStringLiteral("row %1 not written: %2").arg(call.row).arg(r.failure);
            return std::nullopt;
        }
        // Kept even if the read-back fails, so that the caller can tell an echoed write from one
        // without a right echo.
        r.written = FrameCountOrValue(last->request);
        call.step = Step::ReadBack;
        return SingleReadFrame(call.address, ReadHoldingRegisters, call.row);
    case Step::ReadBack: {
        take(r, *last, call.address, call.timeoutMs);
        const auto rows = ParametersOf(*last, call.row);
        if (!rows || rows->empty()) {
            // A right reply that gives no row would otherwise stand as Ok beside a failure text.
            if (r.ok())
                r.status = ExchangeStatus::Length;
            r.failure =
                QStringLiteral("row %1 was written (the echo is right) but could not be read back: %2")
                    .arg(call.row)
                    .arg(r.failure);
            return std::nullopt;
        }
        r.parameters = *rows;
        r.readBack = rows->front().raw;
        // The register's 16 bits are compared, so that the signed row's -40 is the FFD8 written for it.
        if (*r.readBack != call.value) {
            // The status stays that of the read, which itself went well; the refusal tells of the
            // mismatch.
            r.refusal = SensorResult::Refusal::ReadBackMismatch;
            r.failure = QStringLiteral("row %1 reads back %2 (%3) after %4 (%5) was written")
                            .arg(call.row)
                            .arg(ParameterValue(call.row, *r.readBack))
                            .arg(RegisterHex(*r.readBack))
                            .arg(ParameterValueWritten(call.row, call.value))
                            .arg(RegisterHex(call.value));
        }
        return std::nullopt;
    }
    case Step::Probe:
        // Without a line the probe says nothing about the address, so the change is not sent.
        if (!last->sent || (last->lineClosed && !last->right())) {
            take(r, *last, call.newAddress, call.timeoutMs);
            r.failure = QStringLiteral("address not changed: %1").arg(r.failure);
            return std::nullopt;
        }
        if (SomethingAnswers(*last)) {
            take(r, *last, call.newAddress, call.timeoutMs);
            r.refusal = SensorResult::Refusal::AddressTaken;
            r.failure = QStringLiteral("address %1 answers already (%2): nothing was changed")
                            .arg(call.newAddress)
                            .arg(StatusWord(*last));
            return std::nullopt;
        }
        // Silence is the wanted outcome here, so a probe of a free address usually lasts until its
        // time-out before the change goes out.
        call.step = Step::Change;
        return AddressChangeFrame(call.address, call.newAddress);
    case Step::Change:
        // Without an answer of its own the change may still have been taken: the proof decides. An
        // exception is the sensor's refusal.
        if (!last->sent || last->judgement.verdict == ReplyVerdict::Exception ||
            (last->lineClosed && !last->right())) {
            take(r, *last, call.address, call.timeoutMs);
            r.failure = QStringLiteral("address not changed: %1").arg(r.failure);
            return std::nullopt;
        }
        call.step = Step::Proof;
        return MeasurementQueryFrame(call.newAddress, ReadHoldingRegisters, FirstMeasurementRegister,
                                     MeasurementCount);
    case Step::Proof:
        take(r, *last, call.newAddress, call.timeoutMs);
        if (r.ok()) {
            // The new address is reported only once a right reply has come from it, whatever the
            // change's own exchange gave.
            r.address = call.newAddress;
            r.measurement = MeasurementOf(*last);
        } else {
            r.failure =
                QStringLiteral("the sensor does not answer at %1: %2").arg(call.newAddress).arg(r.failure);
            // The last step is the proof itself and the one before it the change: index 1 of 3
            // with a probe, 0 of 2 without. Proof is reached only through Change, so there are at
            // least two.
            const Exchange& change = r.steps[r.steps.size() - 2];
            if (!change.right())
                r.failure += QStringLiteral("; the change itself: %1")
                                 .arg(FailureOf(change, call.address, call.timeoutMs));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// --- the line ---

QString SensorClient::Private::goneText() const {
    const QString why = port->lastError();
    return why.isEmpty() ? QStringLiteral("the device went away") : why;
}

void SensorClient::Private::openLine() {
    if (!running || lineUp)
        return;
    if (!port->open()) {
        lastError = port->lastError();
        reopenPauseMs =
            reopenPauseMs == 0 ? FirstReopenPauseMs : std::min(reopenPauseMs * 2, LastReopenPauseMs);
        reopenTimer.start(reopenPauseMs);
        // Nobody waits for a line that is not there.
        endWaiting([](const Call&) { return true; }, SensorResult::Refusal::None,
                   QStringLiteral("the line is down: %1").arg(lastError));
        return;
    }
    reopenPauseMs = 0;
    lineUp = true;
    lastError.clear();
    // The first opening is not a reopening. stop leaves everUp set, so the opening after a later
    // start counts as one.
    if (everUp)
        ++reopens;
    everUp = true;
    Q_EMIT q->lineWentUp();
    postServe();
}

void SensorClient::Private::goDown(const QString& why) {
    const bool wasUp = lineUp;
    // Lowered before anything is ended or emitted, so that a slot asking lineUp sees false and a
    // call it queues ends in serveNext instead of going out.
    lineUp = false;
    lastError = why;
    // Everything waiting ends now: nobody should wait for a line that is gone.
    endWaiting([](const Call&) { return true; }, SensorResult::Refusal::None,
               QStringLiteral("the line went away: %1").arg(why));
    if (wasUp && running)
        Q_EMIT q->lineWentDown(why);
    // The pause starts at 200 ms here; if opening then fails, openLine doubles it to 400. A timer
    // already running is left alone, or another report of the loss would push the reopening back.
    if (running && !reopenTimer.isActive()) {
        reopenPauseMs = FirstReopenPauseMs;
        reopenTimer.start(reopenPauseMs);
    }
}

} // namespace t7k5
