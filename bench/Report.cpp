/*
 * Turns the measured figures into a markdown table with a column for each baud rate, and then into
 * the page around it. Table writes the header and the line-time floor, then has one function per
 * group of figures append its rows to a shared Rows in a fixed order. Rows that vary by rate hand
 * over a cell function, which looks up the result for one rate and gives a dash when there is
 * none, so a shortened or partly failed run still yields a table. ResultsPage reads the clock and
 * the load average when it is called, so it belongs after the measurements.
 */
#include "Report.h"

#include "EventProbe.h"

#include <QDateTime>
#include <QSysInfo>
#include <QtGlobal>
#include <modbus-version.h>

namespace t7k5::bench {

namespace {

// Fixed-point text without a unit, which the caller adds: 1.239 gives "1.24" at the default two
// decimals.
QString Ms(double v, int decimals = 2) {
    return QString::number(v, 'f', decimals);
}

// Min, median and p99 in one cell. The count is tested first because a summary of no samples has
// no figures to show, and a zero there would read as a measured time.
QString Triple(const Summary& s) {
    if (s.count == 0)
        return QStringLiteral("—");
    return QStringLiteral("%1 / %2 / %3 ms").arg(Ms(s.min), Ms(s.median), Ms(s.p99));
}

// Median and p99 only. An empty summary gives its own dash, so callers can join two of these
// without testing counts: "—; 0.120 / 0.340 ms".
QString Pair(const Summary& s, int decimals = 2) {
    if (s.count == 0)
        return QStringLiteral("—");
    return QStringLiteral("%1 / %2 ms").arg(Ms(s.median, decimals), Ms(s.p99, decimals));
}

// A divisor of zero or less gives a dash instead of an infinite or meaningless ratio; 6.0 against
// 4.0 gives "1.500".
QString Ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', 3) : QStringLiteral("—");
}

// KiB to MiB with one decimal, so 51200 gives "50.0". A negative size stands for an unknown one
// and prints as "?", while zero is still a value.
QString Mb(long kb) {
    return kb >= 0 ? QString::number(kb / 1024.0, 'f', 1) : QStringLiteral("?");
}

// Linear search in which the first match wins. The pointer refers into the caller's vector, so it
// holds only while that vector is unchanged; null means this line was not run at this rate.
const RoundTripResult* Find(const std::vector<RoundTripResult>& all, Line line, int baud) {
    for (const auto& r : all) {
        if (r.line == line && r.baud == baud)
            return &r;
    }
    return nullptr;
}

// The same search for results that are told apart by rate alone; T needs no more than a baud
// member.
template <typename T> const T* FindBaud(const std::vector<T>& all, int baud) {
    for (const auto& r : all) {
        if (r.baud == baud)
            return &r;
    }
    return nullptr;
}

// A poll timing is identified by rate and interval together, since one rate can be timed at
// several intervals.
const PollTimingResult* FindTiming(const std::vector<PollTimingResult>& all, int baud, int interval) {
    for (const auto& r : all) {
        if (r.baud == baud && r.intervalMs == interval)
            return &r;
    }
    return nullptr;
}

// Collects the table's lines in the order they are added; that order is the order on the page.
struct Rows {
    QStringList lines;
    void add(const QString& label, const QStringList& cells) {
        // Both texts go in with a single arg() call, so a percent sign inside a cell is not taken
        // for a place marker.
        lines << QStringLiteral("| %1 | %2 |").arg(label, cells.join(QStringLiteral(" | ")));
    }
};

// CPU time as a total, as a share of one core and per poll. With 300 ms over 60 s and 600 polls:
// 100 × 300 / 60000 gives 0.50 % and 1000 × 300 / 600 gives 500 µs a poll. A failed run, or one
// without a duration to divide by, gives a dash.
QString CostCell(const PollCost& c) {
    if (!c.ok || c.seconds <= 0)
        return QStringLiteral("—");
    // A run without polls keeps its total and its share, and shows 0 µs a poll instead of dividing
    // by zero.
    const double usPerPoll = c.polls > 0 ? 1000.0 * c.cpuMs / c.polls : 0.0;
    return QStringLiteral("%1 ms; %2 % of a core; %3 µs a poll")
        .arg(Ms(c.cpuMs, 0), QString::number(100.0 * c.cpuMs / (1000.0 * c.seconds), 'f', 2),
             QString::number(usPerPoll, 'f', 0));
}

// The peak and the final size, with the size at poll start beside them so that growth during
// polling can be told from what the process held before. Each size can be "?" by itself when it is
// unknown.
QString MemoryCell(const PollCost& c) {
    if (!c.ok)
        return QStringLiteral("—");
    return QStringLiteral("%1 / %2 MiB (%3 at poll start)")
        .arg(Mb(c.peakKb), Mb(c.rssEndKb), Mb(c.rssStartKb));
}

// One cell a rate, in the order of the figures' rates.
template <typename Cell> QStringList Each(const Figures& f, Cell cell) {
    QStringList cells;
    // Cells are matched to columns by position alone, so a cell function has to return a text for
    // a rate without a result too; leaving one out would shift the later rates to the left.
    for (int baud : f.bauds)
        cells << cell(baud);
    return cells;
}

// The round trips on the bench line, and what the window's thread does meanwhile.
void AddBenchLineRows(Rows& rows, const Figures& f) {
    // Binds the figures, so that a row supplies only a function from a rate to its text.
    const auto each = [&](auto cell) { return Each(f, cell); };
    const auto bench = [&](int b) { return Find(f.roundTrips, Line::BenchLine, b); };
    rows.add(
        QStringLiteral("**round trip on the bench line** (exact line time, no turnaround), window − floor: "
                       "median / p99"),
        each([&](int b) {
            const auto* r = bench(b);
            // A result can exist without samples, as when the run broke off before it was
            // summarized; subtracting the floor from that would give a false negative time.
            if (!r || r->window.count == 0)
                return QStringLiteral("—");
            // The floor is the line time of 8 request bytes and 15 reply bytes. At 10 bits a byte
            // that is 230 bits, or 23.958 ms at 9600 baud, so a median of 24.500 ms shows as
            // 0.542: what the client and the system add to the line.
            const double floor = LineTimeMs(23, b);
            return QStringLiteral("%1 / %2 ms")
                .arg(Ms(r->window.median - floor, 3), Ms(r->window.p99 - floor, 3));
        }));
    rows.add(QStringLiteral("bench line, libmodbus − floor: median / p99"), each([&](int b) {
                 const auto* r = bench(b);
                 if (!r || r->modbus.count == 0)
                     return QStringLiteral("—");
                 const double floor = LineTimeMs(23, b);
                 return QStringLiteral("%1 / %2 ms")
                     .arg(Ms(r->modbus.median - floor, 3), Ms(r->modbus.p99 - floor, 3));
             }));
    rows.add(
        QStringLiteral("bench line, window: frame handed over → first byte on the line; last reply byte → "
                       "txtValue(0) (median / p99)"),
        each([&](int b) {
            const auto* r = bench(b);
            // Only the result itself is tested here, as Pair deals with an empty send or receive
            // side.
            return r ? QStringLiteral("%1; %2").arg(Pair(r->windowSend, 3), Pair(r->windowRecv, 3))
                     : QStringLiteral("—");
        }));
    rows.add(QStringLiteral("bench line, libmodbus: call → first byte on the line; last reply byte → return "
                            "(median / p99)"),
             each([&](int b) {
                 const auto* r = bench(b);
                 return r ? QStringLiteral("%1; %2").arg(Pair(r->modbusSend, 3), Pair(r->modbusRecv, 3))
                          : QStringLiteral("—");
             }));
    // Lists the mean time of each kind of event in one cell, in the order of the Busy values. The
    // index into kinds is the enum value, so the vector must have been filled in that same order.
    const auto busy = [&](const std::vector<double>& kinds) {
        // The means are stored only when at least one query was probed. Any other size means there
        // is nothing to show, and the test also keeps the loop below within the vector.
        if (kinds.size() != static_cast<std::size_t>(BusyKinds))
            return QStringLiteral("—");
        QStringList parts;
        for (int k = 0; k < BusyKinds; ++k)
            parts << QStringLiteral("%1 %2").arg(QLatin1String(BusyName(static_cast<Busy>(k))),
                                                 Ms(kinds[static_cast<std::size_t>(k)], 3));
        return parts.join(QStringLiteral(", ")) + QStringLiteral(" ms");
    };
    rows.add(
        QStringLiteral("bench line, window's thread busy (mean a query) before the request is on the line"),
        each([&](int b) { return bench(b) ? busy(bench(b)->sendBusy) : QStringLiteral("—"); }));
    rows.add(QStringLiteral(
                 "bench line, window's thread busy (mean a query) from the last reply byte to txtValue(0)"),
             each([&](int b) { return bench(b) ? busy(bench(b)->recvBusy) : QStringLiteral("—"); }));
}

// The round trips on t7k5-sim and on the bench line, and where the window's time goes.
void AddRoundTripRows(Rows& rows, const Figures& f) {
    const auto each = [&](auto cell) { return Each(f, cell); };
    // Without round trips this leaves out the bench line's rows as well, since they are added from
    // here.
    if (f.roundTrips.empty())
        return;
    const auto sim = [&](int b) { return Find(f.roundTrips, Line::Sim, b); };
    rows.add(QStringLiteral("**round trip on t7k5-sim**, window: min / median / p99"),
             each([&](int b) { return sim(b) ? Triple(sim(b)->window) : QStringLiteral("—"); }));
    rows.add(QStringLiteral("round trip on t7k5-sim, libmodbus: min / median / p99"),
             each([&](int b) { return sim(b) ? Triple(sim(b)->modbus) : QStringLiteral("—"); }));
    // Above 1 the window is slower than libmodbus. Medians are compared with medians and p99 with
    // p99; these are not ratios of single queries.
    rows.add(QStringLiteral("ratio window / libmodbus: median; p99"), each([&](int b) {
                 const auto* r = sim(b);
                 return r ? QStringLiteral("%1; %2").arg(Ratio(r->window.median, r->modbus.median),
                                                         Ratio(r->window.p99, r->modbus.p99))
                          : QStringLiteral("—");
             }));
    rows.add(
        QStringLiteral("t7k5-sim, p99 − floor: window; libmodbus (the sim takes the request at once, so an "
                       "exchange with it can be shorter than the floor)"),
        each([&](int b) {
            const auto* r = sim(b);
            const double floor = LineTimeMs(23, b);
            return r ? QStringLiteral("%1; %2 ms").arg(Ms(r->window.p99 - floor), Ms(r->modbus.p99 - floor))
                     : QStringLiteral("—");
        }));
    // The timed counts hold answered queries after the warm-up; the lost ones are counted apart
    // and are not part of them.
    rows.add(QStringLiteral("queries timed (window; libmodbus), lost"), each([&](int b) {
                 const auto* r = sim(b);
                 return r ? QStringLiteral("%1; %2, lost %3; %4")
                                .arg(r->window.count)
                                .arg(r->modbus.count)
                                .arg(r->windowLost)
                                .arg(r->modbusLost)
                          : QStringLiteral("—");
             }));
    AddBenchLineRows(rows, f);
    // Time spent in the handler ends where the round trip begins, so this figure comes on top of
    // the round trips above and is not a share of them.
    rows.add(QStringLiteral("\"单次\" handler itself (build, reset, send, command text): median / p99"),
             each([&](int b) { return sim(b) ? Pair(sim(b)->handler, 3) : QStringLiteral("—"); }));
}

// "循环" against the bench line: the period and the timer.
void AddPollTimingRows(Rows& rows, const Figures& f) {
    const auto each = [&](auto cell) { return Each(f, cell); };
    // Only these intervals get rows; a timing taken at another one stays in the figures without
    // being shown.
    for (int interval : {50, 100, 1000}) {
        // The first rate decides whether an interval is listed, so bauds must hold at least one
        // rate once this runs. A later rate that lacks the interval gets a dash in its column.
        if (!FindTiming(f.pollTimings, f.bauds.front(), interval))
            continue;
        // One arg() call fills both places marked %1 with the interval.
        rows.add(QStringLiteral(
                     "**\"循环\" at %1 ms**: period on the line − %1 ms: mean; p99 of |deviation| (periods)")
                     .arg(interval),
                 each([&](int b) {
                     const auto* r = FindTiming(f.pollTimings, b, interval);
                     if (!r || r->periods == 0)
                         return QStringLiteral("—");
                     // The mean is signed and the p99 is of absolute values, so the two answer
                     // different questions. Periods of 48 and 52 ms at a 50 ms interval have a
                     // mean deviation of 0 but absolute deviations of 2 ms: no drift, yet jitter.
                     return QStringLiteral("%1; %2 ms (%3)")
                         .arg(Ms(r->deviation.mean, 3), Ms(r->absDeviation.p99, 3))
                         .arg(r->periods);
                 }));
        // Splits the deviation above into the timer's own share and the way from the tick to the
        // line, which shows which of them a late request comes from.
        rows.add(QStringLiteral(
                     "… of which the timer: p99 of |tick period − %1 ms|; tick's request handed over → on "
                     "the line: median / p99")
                     .arg(interval),
                 each([&](int b) {
                     const auto* r = FindTiming(f.pollTimings, b, interval);
                     if (!r || r->periods == 0)
                         return QStringLiteral("—");
                     return QStringLiteral("%1 ms; %2")
                         .arg(Ms(r->tickAbsDeviation.p99, 3), Pair(r->sendLatency, 3));
                 }));
    }
}

// The cost of polling: CPU, the window thread's time by event, memory.
void AddPollCostRows(Rows& rows, const Figures& f) {
    const auto each = [&](auto cell) { return Each(f, cell); };
    if (!(!f.pollCosts.empty()))
        return;
    // Spreads the thread's total time for each kind of event over the polls, in µs: 30 ms over 600
    // polls gives 50. The poll count is tested because it is the divisor.
    const auto busyCell = [](const PollCost& c) {
        if (!c.ok || c.polls == 0)
            return QStringLiteral("—");
        QStringList parts;
        for (int k = 0; k < BusyKinds; ++k)
            parts << QStringLiteral("%1 %2")
                         .arg(QLatin1String(BusyName(static_cast<Busy>(k))))
                         .arg(1000.0 * c.busyMs[static_cast<std::size_t>(k)] / c.polls, 0, 'f', 0);
        return parts.join(QStringLiteral(", "));
    };
    // Builds a row's cells from one of the runs in a PollCostResult. The member pointer picks the
    // run (window, windowX or modbus) and cell turns that run into text, so the same formatter
    // serves all three.
    const auto pollCell = [&](PollCost PollCostResult::*which, auto cell) {
        return each([&, which, cell](int b) {
            const auto* r = FindBaud(f.pollCosts, b);
            return r ? cell(r->*which) : QStringLiteral("—");
        });
    };
    rows.add(QStringLiteral("**polling at %1 ms for %2 s**, window process, offscreen: CPU")
                 .arg(f.costIntervalMs)
                 .arg(f.costSeconds),
             pollCell(&PollCostResult::window, CostCell));
    rows.add(QStringLiteral("window process under an X server (Xvfb): CPU"),
             pollCell(&PollCostResult::windowX, CostCell));
    rows.add(QStringLiteral("window process, offscreen: its thread's time a poll, by event (µs)"),
             pollCell(&PollCostResult::window, busyCell));
    rows.add(QStringLiteral("window process under Xvfb: its thread's time a poll, by event (µs; painting "
                            "includes waiting for the X server)"),
             pollCell(&PollCostResult::windowX, busyCell));
    rows.add(QStringLiteral("window process, offscreen: paint events a poll, most expensive widgets (µs)"),
             each([&](int b) {
                 const auto* r = FindBaud(f.pollCosts, b);
                 if (!r || !r->window.ok || r->window.polls == 0)
                     return QStringLiteral("—");
                 QStringList parts;
                 // Takes at most the first five entries as they stand. Nothing is sorted here, so
                 // the label holds only if paintMs comes with the largest time first.
                 for (std::size_t k = 0; k < r->window.paintMs.size() && k < 5; ++k)
                     parts << QStringLiteral("%1 %2")
                                  .arg(r->window.paintMs[k].first)
                                  .arg(1000.0 * r->window.paintMs[k].second / r->window.polls, 0, 'f', 0);
                 return parts.join(QStringLiteral(", "));
             }));
    rows.add(QStringLiteral("libmodbus loop: CPU"), pollCell(&PollCostResult::modbus, CostCell));
    rows.add(QStringLiteral("CPU ratio window / libmodbus: offscreen; Xvfb"), each([&](int b) {
                 const auto* r = FindBaud(f.pollCosts, b);
                 // The libmodbus loop is the divisor of both ratios, so without it the whole cell
                 // is a dash; a window run that failed blanks only its own half.
                 if (!r || !r->modbus.ok)
                     return QStringLiteral("—");
                 return QStringLiteral("%1; %2").arg(
                     r->window.ok ? Ratio(r->window.cpuMs, r->modbus.cpuMs) : QStringLiteral("—"),
                     r->windowX.ok ? Ratio(r->windowX.cpuMs, r->modbus.cpuMs) : QStringLiteral("—"));
             }));
    rows.add(QStringLiteral("window process resident, offscreen: peak / final"),
             pollCell(&PollCostResult::window, MemoryCell));
    rows.add(QStringLiteral("window process resident under Xvfb: peak / final"),
             pollCell(&PollCostResult::windowX, MemoryCell));
    rows.add(QStringLiteral("libmodbus loop resident: peak / final"),
             pollCell(&PollCostResult::modbus, MemoryCell));
    rows.add(QStringLiteral("polls; replies (window offscreen | window Xvfb | libmodbus)"), each([&](int b) {
                 const auto* r = FindBaud(f.pollCosts, b);
                 return r ? QStringLiteral("%1; %2 | %3; %4 | %5; %6")
                                .arg(r->window.polls)
                                .arg(r->window.replies)
                                .arg(r->windowX.polls)
                                .arg(r->windowX.replies)
                                .arg(r->modbus.polls)
                                .arg(r->modbus.replies)
                          : QStringLiteral("—");
             }));
}

// Start-up: the program seen from outside, and the steps of main() in a bench process.
void AddStartUpRows(Rows& rows, const Figures& f) {
    // Start-up is optional, and a run that did not measure it gets no rows at all.
    if (!(f.startUp))
        return;
    const StartUpResult& s = *f.startUp;
    // Start-up figures do not depend on the rate. The text goes in the first column and dashes
    // fill the rest, so with three rates the row is text, dash, dash and keeps the table's width.
    const auto first = [&](const QString& text) {
        QStringList cells{text};
        while (cells.size() < static_cast<int>(f.bauds.size()))
            cells << QStringLiteral("—");
        return cells;
    };
    // The median with its extremes, which for a small number of starts say more than a p99.
    const auto median = [](const Summary& m) {
        return m.count ? QStringLiteral("%1 ms (%2 – %3)").arg(Ms(m.median, 1), Ms(m.min, 1), Ms(m.max, 1))
                       : QStringLiteral("—");
    };
    // The number of starts behind the median is part of the label.
    rows.add(QStringLiteral(
                 "**start-up**, t7k5: process start → port open, seen on the line: median (min – max) of %1")
                 .arg(s.programPortOpen.count),
             first(median(s.programPortOpen)));
    rows.add(QStringLiteral(
                 "start-up steps of main() in a bench process: → main(); → QApplication; → window built"),
             first(QStringLiteral("%1; %2; %3 ms")
                       .arg(Ms(s.replicaMain.median, 1), Ms(s.replicaApp.median, 1),
                            Ms(s.replicaWindow.median, 1))));
    rows.add(
        QStringLiteral("… → start-up done (port open); → window shown, first event-loop pass: median"),
        first(QStringLiteral("%1; %2 ms").arg(Ms(s.replicaLoaded.median, 1), Ms(s.replicaShown.median, 1))));
}

} // namespace

// The rates in bauds fix the columns for all groups, so a result whose rate is not in that list
// does not appear.
QString Table(const Figures& f) {
    Rows rows;
    // Header and rule grow together, one piece a rate, because markdown needs the same number of
    // columns in both. One rate gives "| figure | 9600 baud |" over "|---|---|".
    QStringList header{QStringLiteral("| figure |")}, rule{QStringLiteral("|---|")};
    for (int baud : f.bauds) {
        header << QStringLiteral(" %1 baud |").arg(baud);
        rule << QStringLiteral("---|");
    }
    // These two lines have to come before any row, or the text is not read as a table.
    rows.lines << header.join(QString()) << rule.join(QString());

    rows.add(QStringLiteral("line-time floor: (8 + 15) bytes × 10 bit"),
             Each(f, [](int b) { return QStringLiteral("%1 ms").arg(Ms(LineTimeMs(23, b))); }));
    AddRoundTripRows(rows, f);
    AddPollTimingRows(rows, f);
    AddPollCostRows(rows, f);
    AddStartUpRows(rows, f);
    return rows.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Wraps a finished table, which the caller passes in. The page has no "## " line of its own:
// WriteHead takes the first such line as the end of the head, so text below one would be left
// behind when the head is next replaced.
QString ResultsPage(const Figures& f, const QString& table) {
    QString page;
    page += QStringLiteral("# Benchmark results\n\n");
    page += QStringLiteral("Written by `scripts/bench%1` on %2.\n\n")
                .arg(f.quick ? QStringLiteral(" --quick") : QString(),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm t")));
    // The Qt version is that of the library in use at run time, while the libmodbus version comes
    // from the header the program was built with.
    page += QStringLiteral("Machine: %1 cores, %2; %3 %4; Qt %5; libmodbus %6.\n\n")
                .arg(CoreCount())
                .arg(CpuModel(), QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                     QString::fromLatin1(qVersion()), QStringLiteral(LIBMODBUS_VERSION_STRING));
    // The first load was stored when the run began and the second is read at this point, so
    // building the page late would describe the wrong moment.
    page += QStringLiteral("Load average (1, 5, 15 min) at the start: %1; at the end: %2.\n\n")
                .arg(f.loadAtStart, LoadAverage());
    page += table;
    // The leading line end makes a blank line after the table, which ends it; otherwise this
    // sentence would be read as another row.
    page += QStringLiteral("\nHow each figure is taken: `bench/README.md`, *What is measured*.\n");
    return page;
}

} // namespace t7k5::bench
