#pragma once

#include "SensorClient.h"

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

// The line --port names as the sensor client's port, and what the tool tells when it cannot be opened.
class ToolPort : public LinePort {
public:
    // Why the last open failed, in words for the user, and the exit status that gives: ExitPort, or
    // ExitUsage for a name that leads to no serial device.
    virtual int openFailure(QString& message) const = 0;
};

// The one place where --port becomes a line: a serial device (COMn through the port map, or a device
// path), Modbus TCP, or RTU frames over TCP. Nothing, with the message, for a network name that does not
// hold (ExitUsage).
std::unique_ptr<ToolPort> MakeToolPort(const PortChoice& choice, const QString& portMapDir, QString& message);

} // namespace t7k5::cli
