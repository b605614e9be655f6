// scan: finds sensors whose rate or address is unknown.
#include "Connection.h"
#include "Context.h"
#include "ExitCodes.h"
#include "Mbap.h"
#include "Rows.h"
#include "Verdicts.h"

#include <QStringList>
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

// At 9600 baud, 23 bytes are 230 bits, or 23 whole milliseconds; the 1 makes up for the fraction
// the division drops, and with the turnaround the result is 74. The rate must not be 0.
int ShortTimeoutMs(int baud) {
    return ExchangeBytes * 10 * 1000 / baud + 1 + TurnaroundMs;
}

// Asks about the error stream, where the progress goes, so sending the rows to a file does not
// hide the progress line.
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

    bool onTerminal() const { return shown_; }
    void show(const QString& text) {
        if (!shown_)
            return;
        // The carriage return goes back to the line's start and the escape sequence erases to its
        // end, so a shorter text leaves no tail of a longer one.
        std::fputs(QStringLiteral("\r\033[K%1").arg(text).toUtf8().constData(), context_.err);
        std::fflush(context_.err);
        dirty_ = true;
    }
    // Writes only after show() has drawn something. Off a terminal that never happens, so no
    // escape sequences reach a log.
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

// A sensor answered when its reply was right, or when it refused the request from its own address. A
// gateway's exception (0x0A, 0x0B over tcp://) says that nothing answered there.
bool Answered(const Exchange& exchange) {
    return exchange.right() || (exchange.judgement.verdict == ReplyVerdict::Exception &&
                                !IsGatewayException(exchange.judgement.exceptionCode));
}

// Where a scan is, and what it has found.
struct ScanState {
    int baud = 0;
    int address = 0; // 0: the address query
    int found = 0;
    // Counts sweep requests over all rates, without the address query or an address skipped
    // because the query had found it: 10 addresses at two rates with no query answered make 20.
    int asked = 0; // addresses swept
    QString where() const {
        return address == 0 ? QStringLiteral("%1 baud, at the address query").arg(baud)
                            : QStringLiteral("%1 baud, address %2").arg(baud).arg(address);
    }
};

enum class Outcome { Done, Stopped, PortGone };

class Scan {
public:
    // The writer is made streamed, so a table row appears as soon as its sensor is found instead
    // of waiting for finish().
    Scan(const Invocation& invocation, const Context& context, Connection& line)
        : invocation_(invocation), line_(line), writer_(invocation.format, ScanColumns(), context.out, true),
          progress_(context) {}

    // Tries the rates in the order given. The timeout is set anew at each one, because the short
    // default depends on the rate; a timeout from the options holds for all of them. Stopped or
    // PortGone ends the whole scan, not just the current rate.
    Outcome run() {
        for (const int baud : invocation_.bauds) {
            state_.baud = baud;
            line_.setBaud(baud);
            line_.setTimeoutMs(invocation_.line.timeoutMs.value_or(ShortTimeoutMs(baud)));
            if (const Outcome o = atRate(); o != Outcome::Done)
                return o;
            if (enough())
                break;
        }
        return Outcome::Done;
    }

    const ScanState& state() const { return state_; }
    RowWriter& writer() { return writer_; }
    Progress& progress() { return progress_; }

private:
    bool enough() const { return invocation_.stopAtFirst && state_.found > 0; }

    // Asks the address query first, then sweeps the listed addresses at the current rate. Done
    // means that nothing broke off the work; it says nothing about whether a sensor was found.
    Outcome atRate() {
        // Back to 0 so that where() names the address query and not the last address of the
        // previous rate.
        state_.address = 0;
        progress_.show(
            QStringLiteral("%1 baud: address query (found %2)").arg(state_.baud).arg(state_.found));
        std::set<int> listed;
        const SensorResult queried = line_.wait([](SensorClient& client, SensorClient::Done done) {
            return client.queryAddress(std::move(done));
        });
        if (line_.stopped())
            return Outcome::Stopped;
        // Address 0 is not taken as a sensor's own address.
        if (queried.ok() && queried.address && *queried.address >= 1) {
            // The answer to the query already proves a sensor is there, so it is listed and
            // counted even if this read fails; the row then shows the read's status. The stop
            // check comes after the report for the same reason.
            report(*queried.address, "query", read(*queried.address));
            if (line_.stopped())
                return Outcome::Stopped;
            listed.insert(*queried.address);
        }
        int done = 0;
        const auto total = static_cast<int>(invocation_.scanAddresses.size());
        for (const int address : invocation_.scanAddresses) {
            // Checked before each request, so a sensor found by the query ends the work before the
            // sweep sends anything when only the first is wanted.
            if (enough())
                return Outcome::Done;
            // Counted before the skip below, so the progress follows the place in the list: if
            // address 2 of 1 to 10 answered the query, the text goes from "1 of 10" to "3 of 10".
            ++done;
            // The sensor that answered the query is listed once.
            if (listed.count(address))
                continue;
            state_.address = address;
            progress_.show(QStringLiteral("%1 baud: address %2 (%3 of %4), found %5")
                               .arg(state_.baud)
                               .arg(address)
                               .arg(done)
                               .arg(total)
                               .arg(state_.found));
            const SensorResult answer = read(address);
            // Leaves before counting or reporting, so an interrupted exchange is not taken for an
            // address that was asked.
            if (line_.stopped())
                return Outcome::Stopped;
            ++state_.asked;
            if (Answered(answer.exchange))
                report(address, "sweep", answer);
            // An address that stays silent does not end the sweep; a line that is down does. The
            // check follows the report, so an answer already received is still listed.
            if (!line_.lineUp())
                return Outcome::PortGone;
        }
        return Outcome::Done;
    }

    SensorResult read(int address) {
        return line_.wait([address](SensorClient& client, SensorClient::Done done) {
            return client.readMeasurement(static_cast<uint8_t>(address), std::move(done));
        });
    }

    // Clears the progress line first, since the row may go to the same terminal and would
    // otherwise land behind the progress text. The count rises with each row, and enough() relies
    // on it.
    void report(int address, const char* how, const SensorResult& read) {
        progress_.clear();
        writer_.row(ScanRow(state_.baud, address, QLatin1String(how), read.statusWord(), read.measurement));
        ++state_.found;
    }

    // Both references must outlive the scan, which owns neither the invocation nor the connection.
    const Invocation& invocation_;
    Connection& line_;
    RowWriter writer_;
    Progress progress_;
    ScanState state_;
};

QString RatesText(const std::vector<int>& bauds) {
    QStringList rates;
    for (const int b : bauds)
        rates << QString::number(b);
    return rates.join(QStringLiteral(", "));
}

} // namespace

int RunScan(const Invocation& invocation, const Context& context) {
    int exitCode = ExitDone;
    const std::unique_ptr<Connection> line = OpenLine(invocation, context, exitCode);
    if (!line)
        return exitCode;
    // Each address is asked once unless --retries says otherwise: a sweep is many requests.
    line->setRetries(invocation.line.retries.value_or(0));

    Scan scan(invocation, context, *line);
    const Outcome outcome = scan.run();
    // The messages below go to the same stream as the progress line, so it has to be gone before
    // they are written.
    scan.progress().clear();
    const ScanState& s = scan.state();
    switch (outcome) {
    case Outcome::Stopped:
        Complain(context, QStringLiteral("scan interrupted at %1: %2 found").arg(s.where()).arg(s.found));
        return Finish(context, scan.writer(), ExitInterrupted);
    case Outcome::PortGone:
        Complain(context,
                 QStringLiteral("%1 went away at %2: %3").arg(line->name(), s.where(), line->lastError()));
        return Finish(context, scan.writer(), ExitPort);
    case Outcome::Done:
        break;
    }
    // A scan that ran to its end but found nothing counts as a sensor failure, so a script can
    // tell it from a successful one by the exit status alone.
    if (s.found == 0) {
        Complain(context, QStringLiteral("no sensor answered at %1 baud (%2 addresses swept)")
                              .arg(RatesText(invocation.bauds))
                              .arg(invocation.scanAddresses.size()));
        return Finish(context, scan.writer(), ExitSensor);
    }
    // With no progress line to watch, the count at the end.
    if (!scan.progress().onTerminal())
        Complain(context, QStringLiteral("scan done: %1 found, %2 addresses swept at %3 baud")
                              .arg(s.found)
                              .arg(s.asked)
                              .arg(RatesText(invocation.bauds)));
    return Finish(context, scan.writer(), ExitDone);
}

} // namespace t7k5::cli
