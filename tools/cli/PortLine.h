#pragma once

#include "Line.h"

#include <QString>
#include <memory>
#include <optional>

namespace t7k5::cli {

struct LineOptions;

// The port to open and its rate: from the options, else from comm.set beside the program as the
// window reads it (a rate of 0 is 9600).
struct PortChoice {
    QString typed;             // as --port gave it, or empty when it came from comm.set
    std::optional<int> number; // COMn through the port map
    QString devicePath;        // or a device, as typed
    int baud = 9600;
    QString name; // "COM4" or the path, for messages
};
// Nothing, with the message, when neither the options nor comm.set name a port.
std::optional<PortChoice> ChoosePort(const LineOptions& options, const QString& settingsPath, QString& error);

// The line --port names, with what the commands need of it beside its bytes.
class PortLine {
public:
    virtual ~PortLine() = default;
    virtual t7k5::Line& line() = 0;
    // Opens it again after it has gone; true when it is open.
    virtual bool reopen() = 0;
    // The rate of the serial line (scan tries several); false when it is refused.
    virtual bool setRate(int rate) = 0;
    // What it opens, for messages and the trace: "/dev/ttyUSB0".
    virtual QString deviceName() const = 0;
    // What the line said last (why it could not be opened, why it went away).
    virtual QString lastError() const = 0;
};

// Opens the line the choice names: the one place where --port becomes a line. Nothing, with the exit
// status and the message, when it cannot be opened (ExitPort), or is no serial line (ExitUsage).
std::unique_ptr<PortLine> OpenPortLine(const PortChoice& choice, const QString& portMapDir, int& exitCode,
                                       QString& message);

} // namespace t7k5::cli
