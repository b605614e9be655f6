/*
 * Times the CLI program against mbpoll and libmodbus on a simulated far end at one baud rate, and
 * lays the results out as a Markdown table. RunCliFigures makes one BenchLine that all clients
 * share in turn, so only one of them may talk at a time. Each timing step waits for the peer to be
 * idle, clears its list of exchanges, runs a client, and then sets the client's times against what
 * the peer recorded. Samples gather in vectors that are summarized once at the end; errors and odd
 * counts go straight into the CliFigures that CliSection later prints.
 */
#include "CliFigures.h"

#include "Clients.h"
#include "LinePeer.h"
#include "Spawn.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace t7k5::bench {

namespace {

// Given to the CLI as --interval and used for the schedule of the libmodbus loop, so that both put
// the same load on the line.
constexpr int PollIntervalMs = 50;

// The far end, linked as COM4 of a port map of its own.
struct BenchLine {
    // The link can only be made once the peer has a slave path, hence the test of isValid() first.
    // ok stays false when either step fails, and RunCliFigures then returns before it times
    // anything.
    explicit BenchLine(int baud) : peer(baud) {
        ok = peer.isValid() && QFile::link(peer.slavePath(), portMap.filePath(QStringLiteral("com4")));
        peer.start();
    }
    LinePeer peer;
    // Declared after peer, so it is destroyed first: the folder and its link go while the terminal
    // they point to still exists.
    QTemporaryDir portMap;
    bool ok = false;
};

// What a client got: when it had it, and the value that came (the reply's first register).
struct Answered {
    // Taken from NowNs(), and compared directly with the times in the peer's exchanges.
    int64_t ns = 0;
    uint16_t firstRegister = 0;
};

// Answers paired with the far end's exchanges by their bytes and times: each answer with the latest
// exchange that ended before it and whose reply carried its value, and that no other answer took.
// Exchanges left over (a retry, a reply the client gave up on) are counted; an answer whose value no
// exchange carried is a wrong value.
struct Pairing {
    // In the order of the answers, not of the exchanges.
    std::vector<std::pair<Answered, LinePeer::Exchange>> pairs;
    int unpairedExchanges = 0;
    std::vector<Answered> wrong;
};

// Goes through the answers in order and gives each the newest exchange that fits. With two
// exchanges of value 2345 ending at 10 and 60, answers at 12 and 62 take one each, since 60 is too
// late for the first. A single answer at 62 takes the one at 60 and leaves the other as unpaired,
// which is how a retry shows up.
Pairing Pair(const std::vector<LinePeer::Exchange>& exchanges, const std::vector<Answered>& answers) {
    Pairing p;
    std::vector<bool> taken(exchanges.size(), false);
    for (const Answered& a : answers) {
        std::optional<std::size_t> match;
        // The test comes before the decrement, so index 0 is still visited and an empty list never
        // enters the loop, although the index is unsigned.
        for (std::size_t i = exchanges.size(); i-- > 0;) {
            if (!taken[i] && exchanges[i].replyDoneNs <= a.ns &&
                exchanges[i].firstRegister == a.firstRegister) {
                match = i;
                break;
            }
        }
        if (!match) {
            p.wrong.push_back(a);
            continue;
        }
        // Without this mark two equal answers could both claim one exchange, and a missing reply
        // would go unnoticed.
        taken[*match] = true;
        p.pairs.push_back({a, exchanges[*match]});
    }
    p.unpairedExchanges = static_cast<int>(std::count(taken.begin(), taken.end(), false));
    return p;
}

// The first register as a row writes it: the air temperature in hundredths, "23.45".
uint16_t RegisterOfHundredths(const QByteArray& text) {
    // Rounds rather than truncates, because a decimal such as 23.45 has no exact binary form and
    // the product could fall just below 2345. A negative value wraps to its two's complement:
    // "-5.00" gives -500, stored as 65036. Text that is not a number gives 0.
    return static_cast<uint16_t>(std::lround(text.toDouble() * 100.0));
}

// Both are counted from the moment the child was spawned.
struct ProcessTimes {
    double firstRequestMs = 0;
    double wholeMs = 0;
};

// Starts program, waits for it to end, and times it against the far end's first exchange.
std::optional<ProcessTimes> TimeProcess(BenchLine& line, const QString& program, const QStringList& arguments,
                                        QStringList& errors, int& extraExchanges) {
    // Idle first, then clear: an exchange still under way from the previous client would otherwise
    // be recorded after the clearing and be taken for this program's first request.
    line.peer.waitIdle();
    line.peer.clearExchanges();
    Spawned child(program, arguments, {QStringLiteral("T7K5_PORTS_DIR=") + line.portMap.path()}, false);
    if (!child.started()) {
        errors << QStringLiteral("could not start %1").arg(program);
        return std::nullopt;
    }
    // 10 s in nanoseconds, counted from the spawn and not from this line.
    const int64_t deadline = child.spawnNs() + 10'000'000'000LL;
    // The end is found by looking every 50 µs, so wholeMs runs late by about that much, plus
    // whatever the scheduler adds. That is little beside times in milliseconds.
    while (child.alive() && NowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Read before the state is asked for again, so that the check adds nothing to the measured
    // time.
    const int64_t endNs = NowNs();
    if (child.alive()) {
        child.stop();
        errors << QStringLiteral("%1 did not end within 10 s").arg(program);
        return std::nullopt;
    }
    // The peer may still be busy with its last exchange when the child is gone; the list is read
    // only after it has settled.
    line.peer.waitIdle();
    const auto exchanges = line.peer.exchanges();
    if (exchanges.empty()) {
        errors << QStringLiteral("%1 made no exchange").arg(program);
        return std::nullopt;
    }
    // More than one: the program tried again on a busy machine; the first is its start.
    extraExchanges += static_cast<int>(exchanges.size()) - 1;
    // For a spawn at 1,000,000 ns, a first request at 4,500,000 and an end at 21,000,000, this
    // gives 3.5 ms and 20 ms.
    return ProcessTimes{NsToMs(exchanges.front().requestNs - child.spawnNs()),
                        NsToMs(endNs - child.spawnNs())};
}

// t7k5-cli polling: each row timed as it comes out of the program.
void CliPollBlock(BenchLine& line, const QString& cli, int baud, int polls, std::vector<double>& roundTrips,
                  std::vector<double>& ownResponse, CliFigures& f) {
    // Leaves only this block's exchanges in the list, which Pair needs: older ones would be
    // counted as unpaired or matched to a new row of the same value.
    line.peer.waitIdle();
    line.peer.clearExchanges();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_PORTS_DIR"), line.portMap.path());
    process.setProcessEnvironment(env);
    process.start(cli,
                  {"poll", "--port", "COM4", "--baud", QString::number(baud), "--interval",
                   QString::number(PollIntervalMs), "--count", QString::number(polls), "--format", "csv"});
    std::vector<Answered> rows;
    QByteArray pending;
    std::vector<double> own;
    // Ends when the program has exited or has written nothing for 5 s, so a program that hangs
    // cannot hold up the bench.
    while (process.waitForReadyRead(5000)) {
        // Taken before the output is read and parsed, so that this work stays out of the round
        // trip. Rows that arrive in one piece share the same time.
        const int64_t now = NowNs();
        pending += process.readAllStandardOutput();
        qsizetype end = 0;
        // A read can stop in the middle of a row; the part without a newline stays in pending
        // until the rest has come.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray row = pending.left(end);
            pending.remove(0, end + 1);
            if (row.startsWith("time,"))
                continue;
            // value() gives an empty field where the row is too short, so a cut row is counted as
            // not ok instead of reading past the end. The columns used are 2 for the status, 3 for
            // the first value and 8 for the response time.
            const QList<QByteArray> fields = row.split(',');
            if (fields.value(2) != "ok") {
                ++f.notOkRows; // a time-out on a busy machine: counted, not a failure
                continue;
            }
            rows.push_back({now, RegisterOfHundredths(fields.value(3))});
            own.push_back(fields.value(8).toDouble());
        }
    }
    // After 5 s of silence the program may still be running. It gets another 5 s here, before its
    // exchanges are read.
    process.waitForFinished(5000);
    line.peer.waitIdle();
    const Pairing paired = Pair(line.peer.exchanges(), rows);
    for (const Answered& a : paired.wrong)
        f.errors
            << QStringLiteral("t7k5-cli poll: a row with %1, which no reply carried").arg(a.firstRegister);
    // Added to, not set: the timed reads and the blocks of both clients share this one count.
    f.unpairedExchanges += paired.unpairedExchanges;
    for (const auto& [row, exchange] : paired.pairs)
        roundTrips.push_back(NsToMs(row.ns - exchange.requestNs));
    // Takes the response time of each ok row, paired or not, so it can hold more samples than
    // roundTrips.
    ownResponse.insert(ownResponse.end(), own.begin(), own.end());
}

// libmodbus polling in this process at the same interval.
void ModbusPollBlock(BenchLine& line, int baud, int polls, std::vector<double>& roundTrips, CliFigures& f) {
    // Opened anew for each block and closed by its destructor on return, which frees the line for
    // the CLI's next block. It opens the terminal by its own path and needs no port map.
    ModbusClient client;
    if (!client.open(line.peer.slavePath(), baud)) {
        f.errors << QStringLiteral("libmodbus: %1").arg(client.lastError());
        return;
    }
    line.peer.waitIdle();
    line.peer.clearExchanges();
    std::vector<Answered> replies;
    // The schedule advances in fixed steps from here, not from the end of each query. If a query
    // started at 0 takes 60 ms, the one due at 50 starts at once and the next is still due at 100,
    // so one slow reply does not shift the rest.
    int64_t due = NowNs();
    for (int i = 0; i < polls; ++i) {
        while (NowNs() < due)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        due += PollIntervalMs * 1'000'000LL;
        const auto times = client.query();
        if (!times) {
            ++f.failedModbusQueries; // a time-out on a busy machine: counted, not a failure
            continue;
        }
        replies.push_back({times->doneNs, times->firstRegister});
    }
    line.peer.waitIdle();
    // Each successful query is matched to the exchange behind it, so a trip starts at the
    // request's first byte on the line, as for the CLI, and not at the call.
    const Pairing paired = Pair(line.peer.exchanges(), replies);
    for (const Answered& a : paired.wrong)
        f.errors << QStringLiteral("libmodbus: a reply with %1, which the far end never sent")
                        .arg(a.firstRegister);
    f.unpairedExchanges += paired.unpairedExchanges;
    for (const auto& [reply, exchange] : paired.pairs)
        roundTrips.push_back(NsToMs(reply.ns - exchange.requestNs));
}

// Two decimals each, for example "3.10 / 3.42 / 4.05 ms".
QString Triple(const Summary& s) {
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(s.min, 0, 'f', 2)
        .arg(s.median, 0, 'f', 2)
        .arg(s.p99, 0, 'f', 2);
}

QString Ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', 3) : QStringLiteral("—");
}

} // namespace

// Runs the process timings first and the polling blocks after them, on one line throughout.
// Failures do not stop it: they are added to errors, and the figures are made from the samples
// that did succeed.
CliFigures RunCliFigures(int baud, int runs, int polls) {
    CliFigures f;
    f.baud = baud;
    f.runs = runs;
    f.polls = polls;
    BenchLine line(baud);
    if (!line.ok) {
        f.errors << QStringLiteral("no pseudo-terminal for the far end");
        return f;
    }
    const QString cli = QStringLiteral(T7K5_CLI_PATH);
    const QString mbpoll = QStringLiteral("/usr/bin/mbpoll");
    const QStringList cliRead{"read", "--port", "COM4", "--baud", QString::number(baud), "--format", "csv"};
    // The same read as the CLI's and ModbusClient's: slave 100, five holding registers, no parity,
    // polled once. mbpoll counts references from 1, so "-r 1" is register 0 on the wire.
    const QStringList mbpollRead{
        "-m", "rtu", "-a", "100", "-b", QString::number(baud), "-P", "none", "-t", "4",
        "-r", "1",   "-c", "5",   "-1", line.peer.slavePath()};
    std::vector<double> cliFirst, mbFirst, cliWhole, mbWhole, ratio;
    // One warm-up each, then the two in turn, so that a drift of the machine's speed touches both.
    int warmUpExtra = 0;
    TimeProcess(line, cli, cliRead, f.errors, warmUpExtra);
    TimeProcess(line, mbpoll, mbpollRead, f.errors, warmUpExtra);
    // The warm-ups count for nothing, their errors included. A program that cannot start will
    // report itself again in the runs below.
    f.errors.clear();
    for (int i = 0; i < runs; ++i) {
        const auto a = TimeProcess(line, cli, cliRead, f.errors, f.unpairedExchanges);
        const auto b = TimeProcess(line, mbpoll, mbpollRead, f.errors, f.unpairedExchanges);
        // Samples are kept only as whole pairs, so the five lists stay equally long and each ratio
        // compares two neighbouring runs.
        if (!a || !b)
            continue;
        cliFirst.push_back(a->firstRequestMs);
        mbFirst.push_back(b->firstRequestMs);
        cliWhole.push_back(a->wholeMs);
        mbWhole.push_back(b->wholeMs);
        ratio.push_back(a->wholeMs / b->wholeMs);
    }
    std::vector<double> cliTrips, mbTrips, own;
    // 400 polls make four blocks of 100 for each client, and 40 make four of 10. With the minimum
    // of 10 the total can exceed what was asked: 25 polls run as three blocks, 30 in all.
    const int block = std::max(10, polls / 4);
    for (int done = 0; done < polls; done += block) {
        CliPollBlock(line, cli, baud, block, cliTrips, own, f);
        ModbusPollBlock(line, baud, block, mbTrips, f);
    }
    // A block clears the list when it begins, not when it ends, so the last block's exchanges are
    // still here. lineMs comes from the final one alone and is no average; it stays 0 when there
    // is none.
    const auto exchanges = line.peer.exchanges();
    if (!exchanges.empty())
        f.lineMs = NsToMs(exchanges.back().replyDoneNs - exchanges.back().requestNs);
    f.cliFirstRequest = Summarize(cliFirst);
    f.mbpollFirstRequest = Summarize(mbFirst);
    f.cliWholeRead = Summarize(cliWhole);
    f.mbpollWholeRead = Summarize(mbWhole);
    f.wholeReadRatio = Summarize(ratio);
    f.cliRoundTrip = Summarize(cliTrips);
    f.modbusRoundTrip = Summarize(mbTrips);
    f.cliOwnResponse = Summarize(own);
    return f;
}

// Gives one column to each entry of figures, in the order given, and one row to each measurement.
// The empty last line makes the text end in a newline.
QString CliSection(const std::vector<CliFigures>& figures, const QString& loadBefore,
                   const QString& loadAfter) {
    QStringList lines;
    lines << QStringLiteral("## t7k5-cli beside mbpoll and libmodbus") << QString()
          << QStringLiteral("Load average (1, 5, 15 min) at the start: %1; at the end: %2.")
                 .arg(loadBefore, loadAfter)
          << QString();
    // Each cell brings its own closing bar, so the parts are joined with nothing between them: "|
    // figure | 9600 baud | 19200 baud |".
    QStringList header{QStringLiteral("| figure |")}, rule{QStringLiteral("|---|")};
    for (const CliFigures& f : figures) {
        header << QStringLiteral(" %1 baud |").arg(f.baud);
        rule << QStringLiteral("---|");
    }
    lines << header.join(QString()) << rule.join(QString());
    // cell is called once per entry, in the same order as the header, which keeps the columns
    // aligned.
    const auto row = [&](const QString& name, auto cell) {
        QString text = QStringLiteral("| %1 |").arg(name);
        for (const CliFigures& f : figures)
            text += QStringLiteral(" %1 |").arg(cell(f));
        lines << text;
    };
    row(QStringLiteral("**start to first request on the line**, `t7k5-cli read`: min / median / p99"),
        [](const CliFigures& f) { return Triple(f.cliFirstRequest); });
    row(QStringLiteral("start to first request, `mbpoll -1`: min / median / p99"),
        [](const CliFigures& f) { return Triple(f.mbpollFirstRequest); });
    row(QStringLiteral("**whole process** (start to exit), `t7k5-cli read`: min / median / p99"),
        [](const CliFigures& f) { return Triple(f.cliWholeRead); });
    row(QStringLiteral("whole process, `mbpoll -1`: min / median / p99"),
        [](const CliFigures& f) { return Triple(f.mbpollWholeRead); });
    row(QStringLiteral("ratio t7k5-cli / mbpoll, pair by pair: median (min – max)"), [](const CliFigures& f) {
        return QStringLiteral("%1 (%2 – %3)")
            .arg(f.wholeReadRatio.median, 0, 'f', 3)
            .arg(f.wholeReadRatio.min, 0, 'f', 3)
            .arg(f.wholeReadRatio.max, 0, 'f', 3);
    });
    row(QStringLiteral("far end's exchange on the line (request's first byte to reply's last)"),
        [](const CliFigures& f) { return QStringLiteral("%1 ms").arg(f.lineMs, 0, 'f', 2); });
    row(QStringLiteral("**poll round trip**, `t7k5-cli poll` (request on the line → row on its stdout): min "
                       "/ median / p99"),
        [](const CliFigures& f) { return Triple(f.cliRoundTrip); });
    row(QStringLiteral("poll round trip, libmodbus (request on the line → `modbus_read_registers` returns)"),
        [](const CliFigures& f) { return Triple(f.modbusRoundTrip); });
    // Divides the summaries of the two clients, unlike the whole-process ratio: their polls run in
    // separate blocks, so there are no pairs to divide.
    row(QStringLiteral("ratio t7k5-cli / libmodbus: median; p99 (target ≤ 1.05)"), [](const CliFigures& f) {
        return QStringLiteral("%1; %2").arg(Ratio(f.cliRoundTrip.median, f.modbusRoundTrip.median),
                                            Ratio(f.cliRoundTrip.p99, f.modbusRoundTrip.p99));
    });
    row(QStringLiteral("t7k5-cli's own response_ms column: median / p99"), [](const CliFigures& f) {
        return QStringLiteral("%1 / %2 ms")
            .arg(f.cliOwnResponse.median, 0, 'f', 1)
            .arg(f.cliOwnResponse.p99, 0, 'f', 1);
    });
    // Counts the samples that went into the summaries, not the runs and polls asked for, so
    // dropped pairs and unmatched rows lower them.
    row(QStringLiteral("processes timed (each); polls (each)"), [](const CliFigures& f) {
        return QStringLiteral("%1; %2").arg(f.wholeReadRatio.count).arg(f.cliRoundTrip.count);
    });
    row(QStringLiteral("not paired: exchanges with no row or reply (retries, replies given up on); t7k5-cli "
                       "rows not ok; libmodbus queries failed"),
        [](const CliFigures& f) {
            return QStringLiteral("%1; %2; %3")
                .arg(f.unpairedExchanges)
                .arg(f.notOkRows)
                .arg(f.failedModbusQueries);
        });
    lines << QString() << QStringLiteral("How each figure is taken: `bench/README.md`, *What is measured*.")
          << QString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace t7k5::bench
