// scan: finds sensors whose rate or address is unknown.
#include "Context.h"
#include "ExitCodes.h"
#include "Line.h"
#include "RegisterMap.h"
#include "RequestFrames.h"
#include "Rows.h"
#include "SensorRequests.h"
#include "StopSignals.h"

#include <QStringList>
#include <algorithm>
#include <set>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace t7k5::cli {

namespace {

// A measurement read: 8 bytes out, 15 back, 10 bit times a byte; and what a sensor may take to turn
// round, with room for the system's own delays.
constexpr int ExchangeBytes = 8 + 15;
constexpr int TurnaroundMs = 50;

int ShortTimeoutMs(int baud) {
    return ExchangeBytes * 10 * 1000 / baud + 1 + TurnaroundMs;
}

bool ErrIsTerminal(const Context& context) {
#if defined(Q_OS_UNIX)
    return ::isatty(::fileno(context.err)) == 1;
#elif defined(Q_OS_WIN)
    return ::_isatty(::_fileno(context.err)) != 0;
#else
    return false;
#endif
}

// The progress line, rewritten in place, on a terminal only.
class Progress {
public:
    explicit Progress(const Context& context) : context_(context), shown_(ErrIsTerminal(context)) {}
    ~Progress() { clear(); }

    void show(const QString& text) {
        if (!shown_)
            return;
        std::fputs(QStringLiteral("\r\033[K%1").arg(text).toUtf8().constData(), context_.err);
        std::fflush(context_.err);
        dirty_ = true;
    }
    void clear() {
        if (!dirty_)
            return;
        std::fputs("\r\033[K", context_.err);
        std::fflush(context_.err);
        dirty_ = false;
    }

private:
    const Context& context_;
    bool shown_;
    bool dirty_ = false;
};

RequestFrame MeasurementRead(int address) {
    return MeasurementQueryFrame(static_cast<uint8_t>(address), ReadHoldingRegisters,
                                 FirstMeasurementRegister, MeasurementCount);
}

// A sensor answered when its reply was right, or when it refused the request from its own address.
bool Answered(const Exchange& exchange) {
    return exchange.right() || exchange.judgement.verdict == ReplyVerdict::Exception;
}

} // namespace

int RunScan(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Line> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    // Each address is asked once unless --retries says otherwise: a sweep is many requests.
    line->setRetries(invocation.line.retries.value_or(0));

    RowWriter writer(invocation.format, ScanColumns(), context.out, true);
    Progress progress(context);
    int found = 0;
    const auto report = [&](int baud, int address, const char* how, const Exchange& read) {
        progress.clear();
        writer.row(ScanRow(baud, address, QLatin1String(how), StatusOf(read, *line), MeasurementOf(read)));
        ++found;
    };
    const int addressCount = static_cast<int>(invocation.scanAddresses.size());
    for (const int baud : invocation.bauds) {
        if (context.stop && context.stop->requested())
            break;
        line->setBaud(baud);
        line->setTimeoutMs(invocation.line.timeoutMs.value_or(ShortTimeoutMs(baud)));
        std::set<int> listed;
        progress.show(QStringLiteral("%1 baud: address query (found %2)").arg(baud).arg(found));
        const std::optional<uint8_t> queried = AddressOf(line->ask(AddressQueryFrame()));
        if (queried && *queried >= 1) {
            report(baud, *queried, "query", line->ask(MeasurementRead(*queried)));
            listed.insert(*queried);
        }
        int done = 0;
        for (const int address : invocation.scanAddresses) {
            if (context.stop && context.stop->requested())
                break;
            ++done;
            if (listed.count(address))
                continue;
            progress.show(QStringLiteral("%1 baud: address %2 (%3 of %4), found %5")
                              .arg(baud)
                              .arg(address)
                              .arg(done)
                              .arg(addressCount)
                              .arg(found));
            const Exchange read = line->ask(MeasurementRead(address));
            if (Answered(read))
                report(baud, address, "sweep", read);
            if (!line->isOpen()) {
                progress.clear();
                Complain(context, QStringLiteral("%1 went away: %2").arg(line->name(), line->lastError()));
                return ExitPort;
            }
        }
    }
    progress.clear();
    writer.finish();
    if (found > 0)
        return ExitDone;
    QStringList bauds;
    for (int b : invocation.bauds)
        bauds << QString::number(b);
    Complain(context, QStringLiteral("no sensor answered at %1 baud (%2 addresses swept)")
                          .arg(bauds.join(QStringLiteral(", ")))
                          .arg(addressCount));
    return ExitSensor;
}

} // namespace t7k5::cli
