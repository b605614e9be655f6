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

struct Far {
    QTemporaryDir portMap;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<LinePeer> peer;
    QString device;
};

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
    far.peer->setTurnaroundMs(0);
    if (!far.peer->isValid()) {
        errors << QStringLiteral("no pseudo-terminal for the bench line");
        return false;
    }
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
    for (const auto& e : exchanges) {
        if (e.requestNs >= startNs)
            return &e;
    }
    return nullptr;
}

} // namespace

RoundTripResult RunRoundTrip(const Paths& paths, Line line, int baud, int queries, int blocks) {
    RoundTripResult result;
    result.baud = baud;
    result.line = line;
    Far far;
    if (!StartFar(paths, line, baud, far, result.errors))
        return result;

    std::vector<double> window, modbus, handler, wSend, wRecv, mSend, mRecv;
    const int perBlock = (queries + blocks - 1) / blocks;
    ProbedApplication* probe = far.peer ? ProbedApplication::instance() : nullptr;
    std::vector<double> sendBusy(BusyKinds, 0.0), recvBusy(BusyKinds, 0.0);
    int probed = 0;
    const auto lineSide = [&](const QueryTimes& t, std::vector<double>& send, std::vector<double>& recv,
                              bool window) {
        if (!far.peer)
            return;
        const auto exchanges = far.peer->exchanges();
        far.peer->clearExchanges();
        const auto* e = ExchangeAfter(exchanges, t.startNs);
        if (!e)
            return;
        send.push_back(NsToMs(e->requestNs - t.sentNs));
        recv.push_back(NsToMs(t.doneNs - e->replyDoneNs));
        if (window && probe) {
            const auto slices = probe->takeSlices();
            if (qEnvironmentVariableIsSet("T7K5_BENCH_TRACE")) {
                std::fprintf(stderr, "query: sent +0, on line %+.3f, reply done %+.3f, value %+.3f ms\n",
                             NsToMs(e->requestNs - t.sentNs), NsToMs(e->replyDoneNs - t.sentNs),
                             NsToMs(t.doneNs - t.sentNs));
                for (const auto& s : slices)
                    std::fprintf(stderr, "  %+9.3f %7.3f ms  event %d to %s\n", NsToMs(s.startNs - t.sentNs),
                                 NsToMs(s.endNs - s.startNs), s.type, s.receiverClass);
            }
            const auto s = ProbedApplication::BusyIn(slices, t.sentNs, e->requestNs);
            const auto r = ProbedApplication::BusyIn(slices, e->replyDoneNs, t.doneNs);
            for (int k = 0; k < BusyKinds; ++k) {
                sendBusy[static_cast<std::size_t>(k)] += s[static_cast<std::size_t>(k)];
                recvBusy[static_cast<std::size_t>(k)] += r[static_cast<std::size_t>(k)];
            }
            ++probed;
        }
    };

    for (int block = 0; block < blocks; ++block) {
        {
            WindowClient client;
            if (!client.open(far.portMap.path(), Com, baud)) {
                result.errors
                    << QStringLiteral("the window did not open COM%1 on %2").arg(Com).arg(far.device);
                return result;
            }
            for (int k = 0; k < WarmUpQueries + perBlock; ++k) {
                WindowClient::idle(GapMs);
                if (probe) {
                    probe->takeSlices();
                    probe->setRecording(true);
                }
                const auto t = client.query(3000);
                if (probe)
                    probe->setRecording(false);
                if (k < WarmUpQueries)
                    continue;
                if (!t) {
                    if (++result.windowLost > MaxLost) {
                        result.errors << QStringLiteral("the window lost more than %1 replies at %2 baud")
                                             .arg(MaxLost)
                                             .arg(baud);
                        return result;
                    }
                    continue;
                }
                window.push_back(NsToMs(t->doneNs - t->sentNs));
                handler.push_back(NsToMs(t->sentNs - t->startNs));
                lineSide(*t, wSend, wRecv, true);
            }
            if (!client.messages().isEmpty())
                result.errors << QStringLiteral("the window showed: %1")
                                     .arg(client.messages().join(QStringLiteral(" | ")));
        }
        {
            ModbusClient client;
            if (!client.open(far.device, baud)) {
                result.errors
                    << QStringLiteral("libmodbus could not open %1: %2").arg(far.device, client.lastError());
                return result;
            }
            for (int k = 0; k < WarmUpQueries + perBlock; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(GapMs));
                const auto t = client.query();
                if (k < WarmUpQueries)
                    continue;
                if (!t) {
                    if (++result.modbusLost > MaxLost) {
                        result.errors << QStringLiteral("libmodbus lost more than %1 replies at %2 baud: %3")
                                             .arg(MaxLost)
                                             .arg(baud)
                                             .arg(client.lastError());
                        return result;
                    }
                    continue;
                }
                modbus.push_back(NsToMs(t->doneNs - t->sentNs));
                lineSide(*t, mSend, mRecv, false);
            }
        }
    }
    if (probed > 0) {
        for (int k = 0; k < BusyKinds; ++k) {
            sendBusy[static_cast<std::size_t>(k)] /= probed;
            recvBusy[static_cast<std::size_t>(k)] /= probed;
        }
        result.sendBusy = sendBusy;
        result.recvBusy = recvBusy;
    }
    result.window = Summarize(window);
    result.modbus = Summarize(modbus);
    result.handler = Summarize(handler);
    result.windowSend = Summarize(wSend);
    result.windowRecv = Summarize(wRecv);
    result.modbusSend = Summarize(mSend);
    result.modbusRecv = Summarize(mRecv);
    if (result.window.count == 0)
        result.errors << QStringLiteral("no reply reached the window at %1 baud").arg(baud);
    if (result.modbus.count == 0)
        result.errors << QStringLiteral("no reply reached libmodbus at %1 baud").arg(baud);
    return result;
}

} // namespace t7k5::bench
