#include "PortLine.h"

#include "ExitCodes.h"
#include "Invocation.h"
#include "Limits.h"
#include "NetPortLine.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SettingsFile.h"

#include <QFile>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace t7k5::cli {

namespace {

// A serial device: COMn through the port map, or a device path.
class SerialPortLine : public PortLine {
public:
    SerialPortLine(const PortChoice& choice, const QString& portMapDir)
        : choice_(choice), serial_(PortNames(portMapDir)) {
        if (choice_.number)
            serial_.setPortNumber(*choice_.number);
        else
            serial_.setDevicePath(choice_.devicePath);
        serial_.setRate(choice_.baud);
    }

    int open(QString& message) {
        const QString device = serial_.deviceName();
#if defined(Q_OS_UNIX)
        // Only a character device is opened: a file or a folder under that name is no serial line, and
        // the tool must not write a request into it.
        struct stat st {};
        if (!device.isEmpty() && ::stat(QFile::encodeName(device).constData(), &st) == 0 &&
            !S_ISCHR(st.st_mode)) {
            message =
                choice_.number
                    ? QStringLiteral("%1 leads to %2, which is not a serial device").arg(choice_.name, device)
                    : QStringLiteral("%1 is not a serial device").arg(device);
            return ExitUsage;
        }
#endif
        if (serial_.open())
            return ExitDone;
        message = openFailureText();
        return ExitPort;
    }

    t7k5::Line& line() override {
        return serial_;
    }
    bool reopen() override {
        return serial_.open();
    }
    bool setRate(int rate) override {
        return serial_.setRate(rate);
    }
    QString deviceName() const override {
        return serial_.deviceName();
    }
    QString lastError() const override {
        return serial_.lastError();
    }

private:
    QString openFailureText() const {
        const QString device = serial_.deviceName();
        const QString where = choice_.number ? QStringLiteral("%1 (%2)").arg(choice_.name, device) : device;
        switch (serial_.openFailure()) {
        case OpenFailure::NoDevice:
            return QStringLiteral(
                       "cannot open %1: no such device. Is the adapter plugged in? 't7k5-cli ports' "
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
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
        }
        return QStringLiteral("cannot open %1: %2").arg(where, serial_.lastError());
    }

    PortChoice choice_;
    SerialLine serial_;
};

} // namespace

std::optional<PortChoice> ChoosePort(const LineOptions& options, const QString& settingsPath,
                                     QString& error) {
    const StoredSettings stored = ReadSettingsFile(settingsPath);
    PortChoice choice;
    if (options.port) {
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

std::unique_ptr<PortLine> OpenPortLine(const PortChoice& choice, const QString& portMapDir, int& exitCode,
                                       QString& message) {
    if (IsNetworkPort(choice))
        return OpenNetworkPortLine(choice, exitCode, message);
    // A COMn whose port map entry names a network line goes there, as the window's COMn does.
    if (choice.number) {
        const QString network = PortNames(portMapDir).networkLineFor(*choice.number);
        if (!network.isEmpty()) {
            PortChoice over = choice;
            over.typed = network;
            return OpenNetworkPortLine(over, exitCode, message);
        }
    }
    auto serial = std::make_unique<SerialPortLine>(choice, portMapDir);
    exitCode = serial->open(message);
    if (exitCode != ExitDone)
        return nullptr;
    return serial;
}

} // namespace t7k5::cli
