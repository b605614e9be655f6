#pragma once

#include "Limits.h"
#include "Line.h"
#include "LineErrorMarks.h"
#include "PortNames.h"

#include <QString>

class QSerialPort;

namespace t7k5 {

// The line settings the sensor speaks at a rate: "9600,N,8,1" (no parity, 8 data bits, 1 stop bit).
QString LineSettings(int rate);

// Why the last attempt to open the line failed.
enum class OpenFailure {
    None,
    NoDevice,     // no such device (nothing linked, an adapter not plugged in)
    Held,         // another program has the port open
    NoPermission, // the user may not open the device (on Linux: not in the dialout group)
    Other,
};

// An error the device reported for bytes it received.
enum class LineError {
    Break,   // the line was held at space for longer than a byte
    Framing, // a byte without its stop bit
    Parity,  // a byte with a bad parity bit
};

// A plain serial line at 8N1 over QSerialPort: open and close, bytes out (handed to the device at once)
// and bytes in with their times, line errors, and a device that vanishes. COMn goes through the port
// names (the port map on POSIX); a device path typed by a user goes as it is.
class SerialLine : public Line {
    Q_OBJECT
public:
    explicit SerialLine(PortNames names, QObject* parent = nullptr);
    ~SerialLine() override;

    // The port COMn to open, or a device path instead (empty: the port number). Taken at the next open.
    void setPortNumber(int number) { portNumber_ = number; }
    int portNumber() const { return portNumber_; }
    void setDevicePath(const QString& device) { devicePath_ = device; }
    // The device the next open opens: the device path, else what the port number maps to.
    QString deviceName() const;

    // The rate; applied at once when the line is open. A rate the device refuses is refused (false,
    // lastError says why), and the line stays at the rate it ran at.
    bool setRate(int rate);
    int rate() const { return rate_; }
    // The rate the open line runs at, read back from the device where it can be; 0 while closed.
    int deviceRate() const;

    // Opens the device at the rate. An open line stays as it is, unless it has vanished: then it is
    // closed and opened anew. False, with lastError and openFailure, when it cannot be opened.
    bool open();
    void close();
    // False as soon as the device has vanished, before it is closed.
    bool isOpen() const override;

    void write(const QByteArray& frame) override;
    int silenceBaud() const override { return rate_; }

    // Reads what the device holds now, reporting it by bytesArrived before returning.
    void readWaiting();
    // Drops every byte handed to the device and not yet sent.
    void discardOutput();

    const QString& lastError() const { return lastError_; }
    OpenFailure openFailure() const { return openFailure_; }

Q_SIGNALS:
    // Reported before the bytes that came with it.
    void lineError(t7k5::LineError error);

private:
    void readArrived();
    void takeArrived(const QByteArray& raw);
    void portError(int error);
    void closePort();
    void closeVanished();
    bool markLineErrors();
    OpenFailure failureOf(const QString& device) const;

    PortNames names_;
    int portNumber_ = 1;
    QString devicePath_;
    QSerialPort* port_; // a child: it goes with the line
    int rate_ = DefaultRate;
    QString lastError_;
    OpenFailure openFailure_ = OpenFailure::None;
    // The device has gone away; the port is closed on the next turn of the event loop, outside the
    // port's own notification, and counts as closed until then.
    bool gone_ = false;
    // Where the line discipline marks bytes received in error (POSIX), the marks are taken out of the
    // input as it arrives.
    bool lineErrorsMarked_ = false;
    LineErrorMarks marks_;
};

} // namespace t7k5
