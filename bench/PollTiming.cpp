/*
 * Checks how evenly the real window polls, by letting it talk to a LinePeer that notes when each
 * request arrives. RunPollTiming() links the peer into a port directory, opens the window on it,
 * starts the repeated polling and waits for enough exchanges or a deadline. It then stops the
 * window before the peer, so that the last reply can still come in, and compares the peer's
 * request times and the timer's ticks with the interval asked for.
 */
#include "PollTiming.h"

#include "Clients.h"
#include "Controls.h"
#include "IdleTimer.h"
#include "LinePeer.h"
#include "MainWindow.h"
#include "MeasurementQuery.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cmath>

namespace t7k5::bench {

PollTimingResult RunPollTiming(int baud, int intervalMs, int ticks) {
    PollTimingResult result;
    result.baud = baud;
    result.intervalMs = intervalMs;

    QTemporaryDir portMap;
    LinePeer peer(baud);
    // The window is given this directory and port number 4; the link com4 leads to the peer's
    // slave end.
    if (!peer.isValid() || !QFile::link(peer.slavePath(), portMap.filePath(QStringLiteral("com4")))) {
        result.errors << QStringLiteral("no pseudo-terminal for the poll timing");
        return result;
    }
    peer.start();

    WindowClient client;
    if (!client.open(portMap.path(), 4, baud)) {
        result.errors << QStringLiteral("the window did not open its port for the poll timing");
        return result;
    }
    Form& form = client.window().form();
    Controls& c = client.window().controls();
    // Connected after the window's own handler, so this runs once the tick's request has been handed
    // to the port.
    std::vector<int64_t> ticksNs;
    QObject::connect(c.Timer2, &IdleTimer::Timer, c.Timer2, [&] { ticksNs.push_back(NowNs()); });
    c.txtTimerSet->setText(QString::number(intervalMs));
    cmdOneM_Click(form);
    const int eventsAtStart = client.window().state().CommEventCount; // "循环" sets it to 1

    // Twice the time of two more polls than asked, plus 5 s: 100 ticks at 50 ms allow 15.2 s.
    QDeadlineTimer deadline(static_cast<qint64>(intervalMs) * (ticks + 2) * 2 + 5000);
    // Periods lie between requests, so a number of periods takes one exchange more.
    while (peer.exchangeCount() < static_cast<std::size_t>(ticks + 1) && !deadline.hasExpired())
        WindowClient::idle(std::min(intervalMs, 20));
    cmdStopOnce_Click(form);
    WindowClient::idle(100); // the last reply comes in
    // Joins the peer's thread, so the list read below no longer changes.
    peer.stop();
    result.replies = client.window().state().CommEventCount - eventsAtStart;

    const auto exchanges = peer.exchanges();
    std::vector<double> deviation, absDeviation;
    // Requests at 0, 50.3 and 100.1 ms with an interval of 50 give periods of 50.3 and 49.8, so
    // deviations of +0.3 and -0.2. The signed list keeps early and late apart; the absolute one
    // gives the size alone.
    for (std::size_t k = 1; k < exchanges.size() && k <= static_cast<std::size_t>(ticks); ++k) {
        const double period = NsToMs(exchanges[k].requestNs - exchanges[k - 1].requestNs);
        deviation.push_back(period - intervalMs);
        absDeviation.push_back(std::abs(period - intervalMs));
    }
    // The same measure on the timer's own ticks tells the timer's error from what sending adds.
    std::vector<double> tickDeviation, sendLatency;
    for (std::size_t k = 1; k < ticksNs.size() && k <= static_cast<std::size_t>(ticks); ++k)
        tickDeviation.push_back(std::abs(NsToMs(ticksNs[k] - ticksNs[k - 1]) - intervalMs));
    // Tick and exchange are paired by position, which holds while each tick puts one request on
    // the line.
    for (std::size_t k = 0; k < ticksNs.size() && k < exchanges.size(); ++k)
        sendLatency.push_back(NsToMs(exchanges[k].requestNs - ticksNs[k]));
    result.tickAbsDeviation = Summarize(tickDeviation);
    result.sendLatency = Summarize(sendLatency);
    result.periods = static_cast<int>(deviation.size());
    result.deviation = Summarize(deviation);
    result.absDeviation = Summarize(absDeviation);
    // The summaries are filled even then, from the periods that were seen.
    if (result.periods < ticks)
        result.errors << QStringLiteral("poll at %1 ms: only %2 of %3 periods seen on the line")
                             .arg(intervalMs)
                             .arg(result.periods)
                             .arg(ticks);
    if (!client.messages().isEmpty())
        result.errors
            << QStringLiteral("the window showed: %1").arg(client.messages().join(QStringLiteral(" | ")));
    return result;
}

} // namespace t7k5::bench
