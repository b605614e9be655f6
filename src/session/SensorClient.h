#pragma once

#include "Exchange.h"
#include "Line.h"
#include "ReplyDecoding.h"
#include "RequestFrame.h"
#include "Verdicts.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace t7k5 {

class Session;

// What the client opens and reopens: a line with what a front end needs of it beside its bytes. A serial
// device, RTU frames over TCP, or Modbus TCP; the client never knows which.
class LinePort {
public:
    virtual ~LinePort() = default;
    virtual Line& line() = 0;
    // Opens it (again); true when it is open. lastError() says why not.
    virtual bool open() = 0;
    virtual void close() = 0;
    // The serial rate (scan tries several); false when it is refused. A network line takes any.
    virtual bool setRate(int rate) = 0;
    virtual int rate() const = 0;
    // What it opens, for messages and traces: "/dev/ttyUSB0", "tcp://127.0.0.1:1502".
    virtual QString deviceName() const = 0;
    // Why it could not be opened, or why it went away.
    virtual QString lastError() const = 0;
};

// What came of one call, whatever it asked: one type for every call, as a QModbusReply is.
struct SensorResult {
    ExchangeStatus status = ExchangeStatus::Port;
    uint8_t exceptionCode = 0; // with ExchangeStatus::Exception
    // The exchange that decided the result: the read-back for a write, the proving read for an address
    // change, the only one otherwise. Its reply bytes are those received for its last try.
    Exchange exchange;
    // Every exchange the call made, in order (a write's echo and read-back; an address change's check at
    // the new address, the change and the proving read): what a front end may warn about beside the result.
    std::vector<Exchange> steps;
    // Request handed to the line -> the reply's last byte; none when no reply came (time-out, port).
    std::optional<double> responseMs;
    // The reply's last byte, or the end of the time-out (UTC); for a call that could not go out, when it
    // was refused.
    QDateTime time;
    qint64 endNs = 0; // the same on the steady clock (MonotonicNs)

    // The values, for the calls that give them.
    std::optional<Measurement> measurement;   // readMeasurement
    std::vector<ParameterReading> parameters; // readParameters (25 rows), readParameter (one)
    std::optional<uint16_t> written;          // writeParameter: the register value sent
    std::optional<uint16_t> readBack;         // writeParameter: the register value read back
    std::optional<uint8_t> address;           // queryAddress, changeAddress (the new one, proven)

    // A failure in words, for a person: "time-out: no reply from address 100 within 500 ms",
    // "row 7 reads back 12 after 15 was written", "address 42 answers already". Empty when ok().
    QString failure;
    // A failure that is no exchange's status: the read-back differs, the new address is taken, the lane
    // was full, the call was cancelled or its owner left.
    enum class Refusal { None, ReadBackMismatch, AddressTaken, LaneFull, Cancelled };
    Refusal refusal = Refusal::None;

    bool ok() const { return status == ExchangeStatus::Ok && refusal == Refusal::None; }
    QString statusWord() const { return StatusWord(status, exceptionCode); }
};

// The queue a call waits in: the polls, or network clients (Modbus TCP, HTTP, a command line).
enum class SensorLane { Poll, Network };

// How one call goes out.
struct SensorCallOptions {
    SensorLane lane = SensorLane::Network;
    quintptr owner = 0;         // who asked (0: nobody in particular)
    int timeoutMs = 0;          // 0: the client's time-out
    std::optional<int> retries; // nothing: the client's retries

    static SensorCallOptions poll() {
        SensorCallOptions options;
        options.lane = SensorLane::Poll;
        return options;
    }
    static SensorCallOptions network(quintptr owner) {
        SensorCallOptions options;
        options.owner = owner;
        return options;
    }
};

// The sensor's operations over one line, written once for every front end but the window (which keeps
// its own steps): the idea of Qt's QModbusClient at this system's scale. It owns the line (opening it,
// reopening it with a growing pause after it went away, the share of time it is in use), the session on
// it (the bus's silence, time-out, retries) and a bounded queue of calls, served one call at a time (a
// call's own exchanges, a write's echo and its read-back, go together).
//
// Lanes: polls and network clients take turns, call by call, so the first network call waiting goes after
// the call under way (and the one poll whose turn it is) and a flood of network calls cannot starve the
// polls; the network lane is bounded, in all and per owner
// (a full lane refuses the call with Refusal::LaneFull, done called from the event loop). A call's owner
// (a connection, say) may leave: dropOwner() ends its waiting calls (Refusal::Cancelled), so a client that
// sent and went away takes nothing from those who stay.
//
// Every call returns at once; done is called exactly once, from the event loop (never from inside the
// call), with its result. Nothing here blocks.
class SensorClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const SensorResult&)>;
    using CallId = quint64; // 0 for none

    // Declared outside the class (a default argument of the class's own type would need the whole class),
    // named here as ever: SensorClient::Lane, SensorClient::CallOptions.
    using Lane = SensorLane;
    using CallOptions = SensorCallOptions;

    // Calls waiting in the network lane at once, and of one owner; more are refused.
    static constexpr int NetworkLaneSize = 64;
    static constexpr int OwnerShare = 8;

    explicit SensorClient(std::unique_ptr<LinePort> port, QObject* parent = nullptr);
    ~SensorClient() override;

    // Opens the line and keeps opening it (a growing pause up to 5 s) until it is there; after it went
    // away the same. Every waiting call ends (status port) when the line goes.
    void start();
    // Ends the call under way and every waiting one (Cancelled), and closes the line.
    void stop();

    void setTimeoutMs(int milliseconds);
    int timeoutMs() const;
    void setRetries(int retries);
    int retries() const;
    void setExtraGapMs(int milliseconds);
    int extraGapMs() const;
    bool setRate(int rate);

    // Each call returns its id, or 0 when it is refused at once (a full lane): done still comes, from the
    // event loop, with the refusal.
    // The five live values.
    CallId readMeasurement(uint8_t address, Done done, CallOptions options = {});
    // All 25 parameter rows in one batch read.
    CallId readParameters(uint8_t address, Done done, CallOptions options = {});
    CallId readParameter(uint8_t address, int row, Done done, CallOptions options = {});
    // Writes the register value into a row: its echo, then a read-back compared as 16 bits; a read-back
    // that differs fails (Refusal::ReadBackMismatch) with both values.
    CallId writeParameter(uint8_t address, int row, uint16_t value, Done done, CallOptions options = {});
    // The address query, which a single sensor on the line answers whatever its address.
    CallId queryAddress(Done done, CallOptions options = {});
    // Reads at newAddress first and refuses (Refusal::AddressTaken, nothing written) when anything answers
    // there, unless forced; then the change, then a read at newAddress that proves it.
    CallId changeAddress(uint8_t address, uint8_t newAddress, bool force, Done done,
                         CallOptions options = {});
    // Any request as it is (Modbus TCP forwarding); the result's exchange holds the reply.
    CallId request(const RequestFrame& frame, Done done, CallOptions options = {});

    // Ends a waiting call (Cancelled); a call under way finishes its exchange first (the sensor may be
    // answering), then ends Cancelled.
    void cancel(CallId call);
    // Ends every waiting call of owner (Cancelled); its call under way, if any, ends as cancel() ends it.
    void dropOwner(quintptr owner);

    bool lineUp() const;
    int waiting() const; // calls waiting, the one under way not counted
    // The share of time the line carried an exchange since start(), 0 .. 1.
    double lineUse() const;
    quint64 reopens() const;   // how often the line came back after going away
    quint64 exchanges() const; // exchanges that went out
    QString deviceName() const;
    QString lastError() const;
    // The session, for traffic logs and traces (its signals carry every frame and every noise byte).
    Session& session();
    LinePort& port();

Q_SIGNALS:
    void lineWentUp();
    void lineWentDown(const QString& why);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace t7k5
