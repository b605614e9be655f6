// poll: the five values every interval, of one sensor or several in turn, until the count or a stop.
#include "Connection.h"
#include "Context.h"
#include "CsvLog.h"
#include "ExitCodes.h"
#include "PollSummary.h"
#include "ProcessSignals.h"
#include "Rows.h"
#include "Verdicts.h"

#include <QEventLoop>
#include <QTimer>

namespace t7k5::cli {

namespace {

// Runs the event loop until the steady clock reaches dueNs or a stop is asked for.
void WaitUntil(qint64 dueNs, ProcessSignals* stop) {
    const qint64 waitMs = (dueNs - MonotonicNs() + 999'999) / 1'000'000;
    if (waitMs <= 0 || (stop && stop->hasStopRequest()))
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (stop)
        QObject::connect(stop, &ProcessSignals::stopRequested, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(waitMs));
    loop.exec();
}

// Rows go to standard output in the format asked for, and to the CSV file when one is given.
class PollRows {
public:
    PollRows(const Invocation& invocation, const Context& context)
        : writer_(invocation.format, MeasurementColumns(), context.out, true) {}

    bool openCsv(const QString& path, QString& error) {
        csv_ = CsvLog::open(path, CsvHeader(MeasurementColumns()), error);
        return csv_ != nullptr;
    }
    // False, with the reason, when standard output or the CSV file could not take the row.
    bool write(const Row& row, QString& error) {
        writer_.row(row);
        if (writer_.failed()) {
            error = QStringLiteral("cannot write to standard output: %1").arg(writer_.error());
            return false;
        }
        if (csv_ && !csv_->append(CsvLine(row))) {
            error = QStringLiteral("cannot write %1: %2").arg(path_, csv_->error());
            return false;
        }
        return true;
    }
    void setPath(const QString& path) { path_ = path; }

private:
    RowWriter writer_;
    std::unique_ptr<CsvLog> csv_;
    QString path_;
};

// One poll: the rows of every address in turn, the port's comings and goings said once each.
class Poller {
public:
    Poller(const Invocation& invocation, const Context& context, Connection& line, PollRows& rows)
        : invocation_(invocation), context_(context), line_(line), rows_(rows) {}

    // One round over the addresses; false when a row could not be written (error says why). While the
    // port is gone the client opens it again by itself; the rows say port until it is back.
    bool round(QString& error) {
        if (portGone_ && line_.lineUp()) {
            portGone_ = false;
            Complain(
                context_,
                QStringLiteral("%1 is back (%2): polling goes on").arg(line_.name(), line_.deviceName()));
        }
        for (const int address : invocation_.line.addresses) {
            if (line_.stopped())
                return true;
            const SensorResult r = line_.wait([address](SensorClient& client, SensorClient::Done done) {
                return client.readMeasurement(static_cast<uint8_t>(address), std::move(done));
            });
            // A stop cuts the exchange under way: it is no poll.
            if (r.refusal == SensorResult::Refusal::Cancelled || line_.stopped())
                return true;
            if (r.status == ExchangeStatus::Port && !portGone_) {
                portGone_ = true;
                Complain(context_, QStringLiteral("%1 is gone (%2): rows say port until it is back")
                                       .arg(line_.name(), line_.lastError()));
            }
            if (!rows_.write(MeasurementRow(r.time, address, r.statusWord(), r.measurement, r.responseMs),
                             error))
                return false;
            summary_.add(r.status, r.statusWord(), r.responseMs,
                         r.exchange.tries > 1 ? r.exchange.tries - 1 : 0);
        }
        return true;
    }

    const PollSummary& summary() const { return summary_; }

private:
    const Invocation& invocation_;
    const Context& context_;
    Connection& line_;
    PollRows& rows_;
    PollSummary summary_;
    bool portGone_ = false;
};

} // namespace

int RunPoll(const Invocation& invocation, const Context& context) {
    PollRows rows(invocation, context);
    QString error;
    const bool csvFile = !invocation.csvPath.isEmpty() && invocation.csvPath != QLatin1String("-");
    // The file is checked before the line is touched: a file that cannot be continued is a usage error.
    if (csvFile && !rows.openCsv(invocation.csvPath, error)) {
        Complain(context, error);
        return ExitUsage;
    }
    rows.setPath(invocation.csvPath);
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;

    Poller poller(invocation, context, *line, rows);
    const qint64 intervalNs = static_cast<qint64>(invocation.intervalMs) * 1'000'000;
    qint64 dueNs = MonotonicNs();
    bool stretchSaid = false;
    long long rounds = 0;
    while (!line->stopped() && (!invocation.count || rounds < *invocation.count)) {
        const qint64 startNs = MonotonicNs();
        if (!poller.round(error)) {
            Complain(context, error);
            Complain(context, poller.summary().text());
            return ExitOutput;
        }
        ++rounds;
        if (invocation.count && rounds >= *invocation.count)
            break;
        // The next round at the next tick of the interval; ticks that a slow round missed are passed over.
        const qint64 now = MonotonicNs();
        if (now - startNs > intervalNs && !stretchSaid && !line->stopped()) {
            stretchSaid = true;
            Complain(context,
                     QStringLiteral("a round took %1 ms, longer than --interval %2: the polls are stretched "
                                    "to one a round")
                         .arg((now - startNs) / 1'000'000)
                         .arg(invocation.intervalMs));
        }
        dueNs += intervalNs;
        if (dueNs < now)
            dueNs += ((now - dueNs) / intervalNs + 1) * intervalNs;
        WaitUntil(dueNs, context.stop);
    }
    Complain(context, poller.summary().text());
    // A poll that never got a right reply has failed, however long it ran.
    if (poller.summary().good() == 0) {
        if (poller.summary().polls() > 0)
            Complain(context, QStringLiteral("no poll got an ok"));
        return ExitSensor;
    }
    return ExitDone;
}

} // namespace t7k5::cli
