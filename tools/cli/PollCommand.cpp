// poll: the five values every interval, of one sensor or several in turn, until the count or a stop.
#include "Context.h"
#include "CsvLog.h"
#include "ExitCodes.h"
#include "Line.h"
#include "PollSummary.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Rows.h"
#include "SensorRequests.h"
#include "SerialLine.h"
#include "StopSignals.h"

#include <QEventLoop>
#include <QTimer>

namespace t7k5::cli {

namespace {

// Runs the event loop until the steady clock reaches dueNs or a stop is asked for.
void WaitUntil(qint64 dueNs, StopSignals* stop) {
    const qint64 waitMs = (dueNs - MonotonicNs() + 999'999) / 1'000'000;
    if (waitMs <= 0 || (stop && stop->requested()))
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (stop)
        QObject::connect(stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(waitMs));
    loop.exec();
}

bool Stopped(const Context& context) {
    return context.stop && context.stop->requested();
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
    // False when the CSV file could not take the row.
    bool write(const Row& row) {
        writer_.row(row);
        return !csv_ || csv_->append(CsvLine(row));
    }
    QString csvError() const { return csv_ ? csv_->error() : QString(); }

private:
    RowWriter writer_;
    std::unique_ptr<CsvLog> csv_;
};

} // namespace

int RunPoll(const Invocation& invocation, const Context& context) {
    PollRows rows(invocation, context);
    QString error;
    // The file is checked before the line is touched: a file that cannot be continued is a usage error.
    if (!invocation.csvPath.isEmpty() && !rows.openCsv(invocation.csvPath, error)) {
        Complain(context, error);
        return ExitUsage;
    }
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;

    PollSummary summary;
    const qint64 intervalNs = static_cast<qint64>(invocation.intervalMs) * 1'000'000;
    qint64 dueNs = MonotonicNs();
    bool portGone = false;
    long long rounds = 0;
    while (!Stopped(context) && (!invocation.count || rounds < *invocation.count)) {
        // A port that has gone is opened again at each round until it is back.
        if (!line->isOpen()) {
            const bool back = line->reopen();
            if (back && portGone)
                Complain(
                    context,
                    QStringLiteral("%1 is back (%2): polling goes on").arg(line->name(), line->deviceName()));
            portGone = !back;
        }
        for (const int address : invocation.line.addresses) {
            if (Stopped(context))
                break;
            int tries = 0;
            Exchange exchange;
            if (line->isOpen()) {
                exchange =
                    line->ask(MeasurementQueryFrame(static_cast<uint8_t>(address), ReadHoldingRegisters,
                                                    FirstMeasurementRegister, MeasurementCount),
                              &tries);
            }
            const QString status = StatusOf(exchange, *line);
            if (status == QLatin1String("port") && !portGone) {
                portGone = true;
                Complain(context, QStringLiteral("%1 is gone (%2): rows say port until it is back")
                                      .arg(line->name(), line->lastError()));
            }
            const std::optional<double> responseMs = ResponseMsOf(exchange);
            if (!rows.write(
                    MeasurementRow(TimeOf(exchange), address, status, MeasurementOf(exchange), responseMs))) {
                Complain(context,
                         QStringLiteral("cannot write %1: %2").arg(invocation.csvPath, rows.csvError()));
                Complain(context, summary.text());
                return ExitSensor;
            }
            summary.add(status, responseMs, tries > 1 ? tries - 1 : 0);
        }
        ++rounds;
        if (invocation.count && rounds >= *invocation.count)
            break;
        // The next round at the next tick of the interval; ticks that a slow round missed are passed over.
        const qint64 now = MonotonicNs();
        dueNs += intervalNs;
        if (dueNs < now)
            dueNs += ((now - dueNs) / intervalNs + 1) * intervalNs;
        WaitUntil(dueNs, context.stop);
    }
    Complain(context, summary.text());
    return ExitDone;
}

} // namespace t7k5::cli
