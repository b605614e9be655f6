/*
 * Decides which port the tool uses and builds the object that drives it. ChoosePort() settles port
 * and rate from the options and the stored settings; MakeToolPort() then turns that choice into a
 * serial or a network port behind the ToolPort interface. Neither opens anything: that is left to
 * open(), and when it gives false, openFailure() supplies the message and the exit code.
 */
#include "PortLine.h"

#include "ExitCodes.h"
#include "Invocation.h"
#include "Limits.h"
#include "NetLinePort.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SettingsFile.h"

#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace t7k5::cli {

namespace {

// A serial device: COMn through the port map, or a device path. Only a character device is opened: a
// file or a folder under that name is no serial line, and the tool must not write a request into it.
class SerialToolPort : public ToolPort {
public:
    // A number takes precedence over a device path and is resolved through the port map.
    SerialToolPort(const PortChoice& choice, const QString& portMapDir)
        : choice_(choice), port_(PortNames(portMapDir)) {
        if (choice_.number)
            port_.setPortNumber(*choice_.number);
        else
            port_.setDevicePath(choice_.devicePath);
        port_.setRate(choice_.baud);
    }

    // Checks what the name leads to before SerialLine opens it. The flag is cleared first, so a
    // refusal from an earlier try does not colour this one.
    bool open() override {
        notSerial_ = false;
#if defined(Q_OS_UNIX)
        const QString device = port_.deviceName();
        struct stat st {};
        // A name that is empty or cannot be examined goes on to port_.open(), so that a missing
        // device is reported with SerialLine's own reason.
        if (!device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &st) == 0 &&
            !S_ISCHR(st.st_mode)) {
            notSerial_ = true;
            return false;
        }
#endif
        return port_.open();
    }
    Line& line() override {
        return port_;
    }
    void close() override {
        port_.close();
    }
    bool setRate(int rate) override {
        return port_.setRate(rate);
    }
    int rate() const override {
        return port_.rate();
    }
    QString deviceName() const override {
        return port_.deviceName();
    }
    QString lastError() const override {
        return port_.lastError();
    }

    // Meant to be called after open() has given false, as it goes by what that try left behind.
    int openFailure(QString& message) const override {
        const QString device = port_.deviceName();
        // Must come before port_.openFailure(): in this case port_ was not asked to open, so it
        // has no reason to give for this try.
        if (notSerial_) {
            message =
                choice_.number
                    ? QStringLiteral("%1 leads to %2, which is not a serial device").arg(choice_.name, device)
                    : QStringLiteral("%1 is not a serial device").arg(device);
            return ExitUsage;
        }
        // With a number the user sees both names, such as "COM3 (/dev/ttyUSB0)"; a typed path
        // stands alone.
        const QString where = choice_.number ? QStringLiteral("%1 (%2)").arg(choice_.name, device) : device;
        switch (port_.openFailure()) {
        case OpenFailure::NoDevice:
            message =
                QStringLiteral("cannot open %1: no such device. Is the adapter plugged in? 't7k5-cli ports' "
                               "shows the port map and the serial devices")
                    .arg(where);
            return ExitPort;
        case OpenFailure::Held:
            message = QStringLiteral("cannot open %1: another program holds the port (the window, a terminal "
                                     "program?). Close it and try again")
                          .arg(where);
            return ExitPort;
        case OpenFailure::NoPermission:
            message = QStringLiteral("cannot open %1: no permission. Add your user to the dialout group "
                                     "(sudo usermod -aG dialout $USER) and log in again")
                          .arg(where);
            return ExitPort;
        // No ready advice for these, so the message below passes on the line's own error text.
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
        }
        message = QStringLiteral("cannot open %1: %2").arg(where, port_.lastError());
        return ExitPort;
    }

private:
    // Kept after construction for the messages, which name the port as it was chosen.
    PortChoice choice_;
    SerialLine port_;
    bool notSerial_ = false;
};

// A line over the network: a Modbus TCP device or gateway, or an RTU-over-TCP converter.
class NetworkToolPort : public ToolPort {
public:
    NetworkToolPort(const NetPort& port, int baud) : port_(port, baud) {}

    bool open() override { return port_.open(); }
    Line& line() override { return port_.line(); }
    void close() override { port_.close(); }
    bool setRate(int rate) override { return port_.setRate(rate); }
    int rate() const override { return port_.rate(); }
    QString deviceName() const override { return port_.deviceName(); }
    QString lastError() const override { return port_.lastError(); }

    // Causes are not told apart here: each failed connection gives the port's own error text and
    // ExitPort.
    int openFailure(QString& message) const override {
        message = QStringLiteral("cannot connect to %1: %2").arg(port_.deviceName(), port_.lastError());
        return ExitPort;
    }

private:
    NetLinePort port_;
};

} // namespace

// The port option wins over the stored port number, and with neither there is no choice and error
// says why. The rate is settled separately, so a port from the command line can run at the stored
// rate.
std::optional<PortChoice> ChoosePort(const LineOptions& options, const QString& settingsPath,
                                     QString& error) {
    const StoredSettings stored = ReadSettingsFile(settingsPath);
    PortChoice choice;
    if (options.port) {
        // The typed text is kept as it is, for MakeToolPort() to recognise a network line in it.
        // With a stored port it stays empty, and the number decides.
        choice.typed = *options.port;
        choice.number = options.portNumber;
        if (!choice.number)
            choice.devicePath = *options.port;
        choice.name = choice.number ? QStringLiteral("COM%1").arg(*choice.number) : *options.port;
    } else if (IsPortNumber(stored.CommNum)) {
        choice.number = stored.CommNum;
        choice.name = QStringLiteral("COM%1").arg(stored.CommNum);
    } else {
        error = QStringLiteral("no port given, and comm.set beside the program names none: give --port COMn "
                               "(or a device path)");
        return std::nullopt;
    }
    // As the window does: a stored rate of 0 runs at 9600, one the serial component refuses as well.
    choice.baud = options.baud ? *options.baud : (stored.CommRate > 0 ? stored.CommRate : DefaultRate);
    return choice;
}

// Gives null, with the reason in message, when a network line cannot be parsed, be it typed or
// taken from the port map.
std::unique_ptr<ToolPort> MakeToolPort(const PortChoice& choice, const QString& portMapDir,
                                       QString& message) {
    // A COMn whose port map entry names a network line goes there, as the window's COMn does.
    QString network = IsNetPortText(choice.typed) ? choice.typed : QString();
    // The port map is asked just when no network line was typed and there is a number to look up;
    // a typed device path skips it.
    if (network.isEmpty() && choice.number)
        network = PortNames(portMapDir).networkLineFor(*choice.number);
    if (!network.isEmpty()) {
        const std::optional<NetPort> port = ParseNetPort(network, message);
        if (!port)
            return nullptr;
        return std::make_unique<NetworkToolPort>(*port, choice.baud);
    }
    // What is left is a device path or a number without a network line. A name that leads nowhere
    // is not noticed until open().
    return std::make_unique<SerialToolPort>(choice, portMapDir);
}

} // namespace t7k5::cli
