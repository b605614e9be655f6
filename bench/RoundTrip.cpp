/*
 * Times the same query through the window and through libmodbus against one far end, either the
 * t7k5-sim process or the bench's own line peer. RunRoundTrip starts the far end, then alternates
 * blocks of window and libmodbus queries, and both kinds of block add samples to one RoundTripRun.
 * On the bench line the peer's own timestamps also split each answered query into a send side and
 * a receive side, and the probe tells what the window's thread did in each. Summaries are made
 * once, after the last block, so a run that breaks off returns its errors and lost counts without
 * them.
 */
#include "RoundTrip.h"

#include "Clients.h"
#include "EventProbe.h"
#include "LinePeer.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <thread>

namespace t7k5::bench {

namespace {

constexpr int Com = 4;
constexpr int GapMs = 5;         // idle time between queries, for either client
constexpr int WarmUpQueries = 5; // per block, not counted
constexpr int MaxLost = 10;      // a far end that stops answering ends the run, not 3 s a query

// Owns the far end; of sim and peer only the one in use is set, and a null peer is how the rest
// tells that the line is the sim's. Members are destroyed in reverse order, so the far end goes
// before the directory that holds its port map.
struct Far {
    QTemporaryDir portMap;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<LinePeer> peer;
    QString device;
};

// Leaves two ways to the same port: the port map, through which the window finds its COM number,
// and the device path, which libmodbus opens directly. False means that a reason was added to
// errors.
bool StartFar(const Paths& paths, Line line, int baud, Far& far, QStringList& errors) {
    if (line == Line::Sim) {
        far.sim = std::make_unique<Sim>();
        if (!far.sim->start(paths.sim,
                            {QStringLiteral("--ports"), far.portMap.path(), QStringLiteral("--com"),
                             QString::number(Com), QStringLiteral("--address"), QStringLiteral("100"),
                             QStringLiteral("--baud"), QString::number(baud)})) {
            errors << QStringLiteral("t7k5-sim did not get ready: %1").arg(far.sim->errorText());
            return false;
        }
        far.device = far.sim->device;
        return true;
    }
    far.peer = std::make_unique<LinePeer>(baud);
    // The peer adds no waiting time of its own, so what exceeds the line time belongs to the
    // client and the system.
    far.peer->setTurnaroundMs(0);
    if (!far.peer->isValid()) {
        errors << QStringLiteral("no pseudo-terminal for the bench line");
        return false;
    }
    // The sim is given the port map's path as an argument; for the peer the entry is made here, as
    // a link named com4 to the pseudo-terminal.
    if (!QFile::link(far.peer->slavePath(), far.portMap.filePath(QStringLiteral("com%1").arg(Com)))) {
        errors << QStringLiteral("cannot link com%1 in the port map").arg(Com);
        return false;
    }
    far.peer->start();
    far.device = far.peer->slavePath();
    return true;
}

// The exchange on the bench line that a query started at startNs caused.
const LinePeer::Exchange* ExchangeAfter(const std::vector<LinePeer::Exchange>& exchanges, int64_t startNs) {
    // Takes the first request at or after the start and so passes over exchanges left by warm-up
    // or lost queries: with requests at 10 and 20 and a start at 15 it is the one at 20. The start
    // is used, not the hand-over, so a request already on the line when sentNs was taken is found
    // too.
    for (const auto& e : exchanges) {
        if (e.requestNs >= startNs)
            return &e;
    }
    return nullptr;
}

// One run: the far end, what is measured so far, and the window's thread's probe (bench line only).
class RoundTripRun {
public:
    // The probe is used only with a peer, because the slices are cut at the peer's timestamps. Far
    // and the result are held by reference and must outlive the run.
    RoundTripRun(Far& far, int baud, RoundTripResult& result)
        : far_(far), baud_(baud), result_(result), probe_(far.peer ? ProbedApplication::instance() : nullptr),
          sendBusy_(BusyKinds, 0.0), recvBusy_(BusyKinds, 0.0) {}

    // A block of queries through the window; false when the run cannot go on.
    bool windowBlock(int queries) {
        // The client lives for one block, so the window is gone before the libmodbus block opens
        // the same device.
        WindowClient client;
        if (!client.open(far_.portMap.path(), Com, baud_)) {
            result_.errors << QStringLiteral("the window did not open COM%1 on %2").arg(Com).arg(far_.device);
            return false;
        }
        for (int k = 0; k < WarmUpQueries + queries; ++k) {
            WindowClient::idle(GapMs);
            if (probe_) {
                // Drops the slices recorded during a warm-up or lost query, so that the next take
                // holds this query's alone.
                probe_->takeSlices();
                probe_->setRecording(true);
            }
            const auto t = client.query(3000);
            if (probe_)
                probe_->setRecording(false);
            if (k < WarmUpQueries)
                continue;
            if (!t) {
                // The count lives in the result and adds up over the blocks: ten lost replies are
                // allowed in a run and the eleventh ends it. Lost warm-up queries are not counted.
                if (++result_.windowLost > MaxLost) {
                    result_.errors << QStringLiteral("the window lost more than %1 replies at %2 baud")
                                          .arg(MaxLost)
                                          .arg(baud_);
                    return false;
                }
                continue;
            }
            // The round trip starts at the hand-over; the time in the handler before it is kept as
            // a sample of its own.
            window_.push_back(NsToMs(t->doneNs - t->sentNs));
            handler_.push_back(NsToMs(t->sentNs - t->startNs));
            lineSide(*t, windowSend_, windowRecv_, true);
        }
        // Messages are reported but do not end the run, since the samples of this block are
        // already taken.
        if (!client.messages().isEmpty())
            result_.errors
                << QStringLiteral("the window showed: %1").arg(client.messages().join(QStringLiteral(" | ")));
        return true;
    }

    // A block of the same queries through libmodbus; false when the run cannot go on.
    bool modbusBlock(int queries) {
        ModbusClient client;
        if (!client.open(far_.device, baud_)) {
            result_.errors
                << QStringLiteral("libmodbus could not open %1: %2").arg(far_.device, client.lastError());
            return false;
        }
        for (int k = 0; k < WarmUpQueries + queries; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
            const auto t = client.query();
            if (k < WarmUpQueries)
                continue;
            if (!t) {
                if (++result_.modbusLost > MaxLost) {
                    result_.errors << QStringLiteral("libmodbus lost more than %1 replies at %2 baud: %3")
                                          .arg(MaxLost)
                                          .arg(baud_)
                                          .arg(client.lastError());
                    return false;
                }
                continue;
            }
            // Measured from sentNs to doneNs like the window's round trip, so the two can be
            // compared.
            modbus_.push_back(NsToMs(t->doneNs - t->sentNs));
            lineSide(*t, modbusSend_, modbusRecv_, false);
        }
        return true;
    }

    // The figures of the queries taken so far.
    void summarize() {
        // The sums become means in place, so this may run only once. When nothing was probed the
        // result's busy vectors are left as they are, and the division by zero is avoided.
        if (probed_ > 0) {
            for (int k = 0; k < BusyKinds; ++k) {
                sendBusy_[static_cast<std::size_t>(k)] /= probed_;
                recvBusy_[static_cast<std::size_t>(k)] /= probed_;
            }
            result_.sendBusy = sendBusy_;
            result_.recvBusy = recvBusy_;
        }
        result_.window = Summarize(window_);
        result_.modbus = Summarize(modbus_);
        result_.handler = Summarize(handler_);
        result_.windowSend = Summarize(windowSend_);
        result_.windowRecv = Summarize(windowRecv_);
        result_.modbusSend = Summarize(modbusSend_);
        result_.modbusRecv = Summarize(modbusRecv_);
        if (result_.window.count == 0)
            result_.errors << QStringLiteral("no reply reached the window at %1 baud").arg(baud_);
        if (result_.modbus.count == 0)
            result_.errors << QStringLiteral("no reply reached libmodbus at %1 baud").arg(baud_);
    }

private:
    // On the bench line: the query's send and receive sides, and what the window's thread did in each.
    void lineSide(const QueryTimes& t, std::vector<double>& send, std::vector<double>& recv, bool window) {
        // The sim gives no timestamps from the line, so its runs have round trips but no send and
        // receive sides.
        if (!far_.peer)
            return;
        const auto exchanges = far_.peer->exchanges();
        // Clearing after each timed query keeps the list short; what warm-up queries leave in it
        // is passed over by the search below.
        far_.peer->clearExchanges();
        const auto* e = ExchangeAfter(exchanges, t.startNs);
        if (!e)
            return;
        send.push_back(NsToMs(e->requestNs - t.sentNs));
        recv.push_back(NsToMs(t.doneNs - e->replyDoneNs));
        if (window && probe_)
            probeSides(t, *e);
    }

    // Adds up the thread's time for each kind of event in two windows: from the hand-over until
    // the request is on the line, and from the last reply byte until the value is there. What
    // happens between them, while the line is busy, is left out.
    void probeSides(const QueryTimes& t, const LinePeer::Exchange& e) {
        const auto slices = probe_->takeSlices();
        // When the variable is set, each probed query is printed with times relative to its
        // hand-over, so events that began before it have negative offsets.
        if (qEnvironmentVariableIsSet("T7K5_BENCH_TRACE")) {
            std::fprintf(stderr, "query: sent +0, on line %+.3f, reply done %+.3f, value %+.3f ms\n",
                         NsToMs(e.requestNs - t.sentNs), NsToMs(e.replyDoneNs - t.sentNs),
                         NsToMs(t.doneNs - t.sentNs));
            for (const auto& s : slices)
                std::fprintf(stderr, "  %+9.3f %7.3f ms  event %d to %s\n", NsToMs(s.startNs - t.sentNs),
                             NsToMs(s.endNs - s.startNs), s.type, s.receiverClass);
        }
        const auto s = ProbedApplication::BusyIn(slices, t.sentNs, e.requestNs);
        const auto r = ProbedApplication::BusyIn(slices, e.replyDoneNs, t.doneNs);
        for (int k = 0; k < BusyKinds; ++k) {
            sendBusy_[static_cast<std::size_t>(k)] += s[static_cast<std::size_t>(k)];
            recvBusy_[static_cast<std::size_t>(k)] += r[static_cast<std::size_t>(k)];
        }
        // Counts only queries with a matching exchange, which makes it the right divisor for the
        // means.
        ++probed_;
    }

    Far& far_;
    int baud_;
    RoundTripResult& result_;
    ProbedApplication* probe_;
    std::vector<double> window_, modbus_, handler_, windowSend_, windowRecv_, modbusSend_, modbusRecv_;
    std::vector<double> sendBusy_, recvBusy_;
    int probed_ = 0;
};

} // namespace

RoundTripResult RunRoundTrip(const Paths& paths, Line line, int baud, int queries, int blocks) {
    RoundTripResult result;
    result.baud = baud;
    result.line = line;
    Far far;
    if (!StartFar(paths, line, baud, far, result.errors))
        return result;
    RoundTripRun run(far, baud, result);
    // Rounds up, so at least the requested number is tried: 100 queries in 3 blocks give 102 / 3 =
    // 34 a block, or 102 in all. blocks must be at least 1.
    const int perBlock = (queries + blocks - 1) / blocks;
    for (int block = 0; block < blocks; ++block) {
        // Alternating the clients spreads both over the whole run, so a slow change in the
        // machine's load does not fall on one of them alone.
        if (!run.windowBlock(perBlock) || !run.modbusBlock(perBlock))
            return result;
    }
    run.summarize();
    return result;
}

} // namespace t7k5::bench
