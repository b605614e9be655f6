/*
 * Settles which port and rate to use, then carries requests over that port and repeats the ones
 * that fail. ChoosePort merges the options with the stored settings into a PortChoice; the Line
 * constructor sets port, session and trace up from it, and opening is a separate step that comes
 * before any request. The session holds a reference to the port and the trace one to the session,
 * so they are taken down in reverse. Failures end as sentences for the user: openFailureText() for
 * the port, FailureText() for an exchange, fed with the count of tries from ask().
 */
#include "Line.h"

#include "ExitCodes.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "Session.h"
#include "SettingsFile.h"
#include "StopSignals.h"
#include "TrafficLog.h"
#include "Verdicts.h"

#include <QFileInfo>
#include <cstdio>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace t7k5::cli {

namespace {

constexpr int DefaultBaud = 9600;
// A stored port number counts only from 1 to this; 0 or 17 is treated as no port named.
constexpr int PortMapSize = 16;

} // namespace

// Port and rate are settled separately: with --port but no --baud, the rate still comes from the
// stored settings.
std::optional<PortChoice> ChoosePort(const LineOptions& options, const QString& settingsPath,
                                     QString& error) {
    const StoredSettings stored = ReadSettingsFile(settingsPath);
    PortChoice choice;
    if (options.port) {
        choice.number = options.portNumber;
        // Text that is no COMn has no number and is taken as the device path itself.
        if (!choice.number)
            choice.devicePath = *options.port;
        choice.name = choice.number ? QStringLiteral("COM%1").arg(*choice.number) : *options.port;
    } else if (stored.CommNum >= 1 && stored.CommNum <= PortMapSize) {
        choice.number = stored.CommNum;
        choice.name = QStringLiteral("COM%1").arg(stored.CommNum);
    } else {
        error = QStringLiteral("no port given, and comm.set beside the program names none: give --port COMn "
                               "(or a device path)");
        return std::nullopt;
    }
    // As the window does: a stored rate of 0 runs at 9600, one the serial component refuses as well.
    choice.baud = options.baud ? *options.baud : (stored.CommRate > 0 ? stored.CommRate : DefaultBaud);
    return choice;
}

// A time-out or retry count the options leave unset falls back to its default here.
Line::Line(const PortChoice& choice, const QString& portMapDir, const LineOptions& options,
           const StopSignals* stop)
    : choice_(choice), port_(std::make_unique<SerialLine>(PortNames(portMapDir))), stop_(stop) {
    if (choice_.number)
        port_->setPortNumber(*choice_.number);
    else
        port_->setDevicePath(choice_.devicePath);
    port_->setRate(choice_.baud);
    session_ = std::make_unique<Session>(*port_);
    session_->setTimeoutMs(options.timeoutMs.value_or(DefaultTimeoutMs));
    retries_ = options.retries.value_or(DefaultRetries);
    // Unbuffered, so that each trace line appears as it is written; if standard error cannot be
    // opened, the line works without a trace.
    if (options.trace && traceOut_.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        trace_ = std::make_unique<TrafficLog>(*session_, traceOut_);
    }
}

// The trace refers to the session and the session to the port, so the user goes before what it
// uses. The destructor stands here because the header only declares these types, and a unique_ptr
// needs the whole type to delete it.
Line::~Line() {
    trace_.reset();
    session_.reset();
}

QString Line::deviceName() const {
    return port_->deviceName();
}

QString Line::lastError() const {
    return port_->lastError();
}

bool Line::isOpen() const {
    return port_->isOpen();
}

int Line::open(QString& message) {
    const QString device = port_->deviceName();
#if defined(Q_OS_UNIX)
    // Only a character device is opened: a file or a folder under that name is no serial line, and the
    // tool must not write a request into it.
    struct stat st {};
    // stat follows symbolic links, so a link to a serial device passes. When stat itself fails, as
    // for a missing device, the check is skipped and the open below finds the reason.
    if (!device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &st) == 0 &&
        !S_ISCHR(st.st_mode)) {
        message =
            choice_.number
                ? QStringLiteral("%1 leads to %2, which is not a serial device").arg(choice_.name, device)
                : QStringLiteral("%1 is not a serial device").arg(device);
        return ExitUsage;
    }
#endif
    if (port_->open())
        return ExitDone;
    message = openFailureText();
    return ExitPort;
}

bool Line::reopen() {
    return port_->open();
}

QString Line::openFailureText() const {
    const QString device = port_->deviceName();
    // For a mapped port both names are shown, such as "COM4 (/dev/ttyUSB0)", since the user typed
    // one and the system knows the other.
    const QString where = choice_.number ? QStringLiteral("%1 (%2)").arg(choice_.name, device)
                                         : QStringLiteral("%1").arg(device);
    switch (port_->openFailure()) {
    case OpenFailure::NoDevice:
        return QStringLiteral("cannot open %1: no such device. Is the adapter plugged in? 't7k5-cli ports' "
                              "shows the port map and the serial devices")
            .arg(where);
    case OpenFailure::Held:
        return QStringLiteral("cannot open %1: another program holds the port (the window, a terminal "
                              "program?). Close it and try again")
            .arg(where);
    case OpenFailure::NoPermission:
        return QStringLiteral("cannot open %1: no permission. Add your user to the dialout group "
                              "(sudo usermod -aG dialout $USER) and log in again")
            .arg(where);
    // No advice fits these, so the port's own error text is shown.
    case OpenFailure::None:
    case OpenFailure::Other:
        break;
    }
    return QStringLiteral("cannot open %1: %2").arg(where, port_->lastError());
}

void Line::setBaud(int baud) {
    choice_.baud = baud;
    port_->setRate(baud);
}

void Line::setTimeoutMs(int ms) {
    session_->setTimeoutMs(ms);
}

// The first request goes out whatever the retries are: with 2 retries the loop ends after the
// third one sent, as 3 > 2, and with 0 after the first. The caller gets the last exchange, not the
// earlier failures.
Exchange Line::ask(const RequestFrame& request, int* tries) {
    Exchange exchange;
    int count = 0;
    for (;;) {
        exchange = session_->exchange(request);
        if (exchange.sent)
            ++count;
        // A right reply ends it, and so does a port that is gone or a stop asked for; a time-out or a
        // refused reply is tried again.
        if (exchange.right() || !exchange.sent || !port_->isOpen() || count > retries_ ||
            (stop_ && stop_->requested()))
            break;
    }
    // Counts only requests that were really sent, so it is 0 when the port was closed from the
    // start.
    if (tries)
        *tries = count;
    return exchange;
}

// Address, time-out and tries only fill the text, so the caller must pass the values the exchange
// was made with. The tries are mentioned from the second on. An exchange that was not sent is
// sorted out first, before its verdict is looked at.
QString FailureText(const Exchange& exchange, int address, int timeoutMs, int tries) {
    const QString times = tries > 1 ? QStringLiteral(" (tried %1 times)").arg(tries) : QString();
    if (!exchange.sent)
        return QStringLiteral("the port is closed: nothing was sent");
    switch (exchange.judgement.verdict) {
    case ReplyVerdict::Right:
        return {};
    case ReplyVerdict::NoReply:
        return QStringLiteral("time-out: no reply from address %1 within %2 ms%3")
            .arg(address)
            .arg(timeoutMs)
            .arg(times);
    case ReplyVerdict::Exception:
        return QStringLiteral("address %1 refused the request: %2%3")
            .arg(address)
            .arg(VerdictText(exchange.judgement), times);
    default:
        break;
    }
    return QStringLiteral("the reply to address %1 was refused: %2%3")
        .arg(address)
        .arg(VerdictText(exchange.judgement), times);
}

} // namespace t7k5::cli
