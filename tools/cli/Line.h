#pragma once

#include "Exchange.h"
#include "Invocation.h"
#include "RequestFrame.h"

#include <QFile>
#include <QString>
#include <memory>
#include <optional>

namespace t7k5 {
class SerialLine;
class Session;
class TrafficLog;
} // namespace t7k5

namespace t7k5 {
class StopSignals;
}

namespace t7k5::cli {

// The port to open and its rate: from the options, else from comm.set beside the program as the
// window reads it (a rate of 0 is 9600).
struct PortChoice {
    std::optional<int> number; // COMn through the port map
    QString devicePath;        // or a device, as typed
    int baud = 9600;
    QString name; // "COM4" or the path, for messages
};
// Nothing, with the message, when neither the options nor comm.set name a port.
std::optional<PortChoice> ChoosePort(const LineOptions& options, const QString& settingsPath, QString& error);

// The serial line to the sensor: the port, a session on it, the trace on standard error when asked,
// and the requests with their retries.
class Line {
public:
    Line(const PortChoice& choice, const QString& portMapDir, const LineOptions& options,
         const StopSignals* stop = nullptr);
    ~Line();

    // Opens the port. ExitDone, or the exit status with the message: ExitPort when it cannot be
    // opened (and why), ExitUsage when the device is no serial device.
    int open(QString& message);
    // Opens the port again after it has gone; true when it is open.
    bool reopen();
    bool isOpen() const;
    // Why the last open failed, in a sentence.
    QString openFailureText() const;

    void setBaud(int baud);
    void setTimeoutMs(int ms);
    void setRetries(int retries) { retries_ = retries; }

    // Sends the request and waits for its reply; again after a time-out or a refused reply, up to the
    // retries, while the port is open and no stop has been asked for. tries: how many went out.
    Exchange ask(const RequestFrame& request, int* tries = nullptr);

    const QString& name() const { return choice_.name; }
    QString deviceName() const;
    // What the serial component said last (why the port went away).
    QString lastError() const;

private:
    PortChoice choice_;
    std::unique_ptr<SerialLine> port_;
    std::unique_ptr<Session> session_;
    QFile traceOut_;
    std::unique_ptr<TrafficLog> trace_;
    const StopSignals* stop_;
    int retries_ = DefaultRetries;
};

// The reason an exchange did not give a right reply, for a message: "no reply from address 100
// within 500 ms", "the reply from address 100 failed its CRC check", ...
QString FailureText(const Exchange& exchange, int address, int timeoutMs, int tries);

} // namespace t7k5::cli
