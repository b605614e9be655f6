#pragma once

#include "ComLine.h"
#include "InputBuffer.h"
#include "Limits.h"
#include "SerialLine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace t7k5 {

// Event codes that CommEvent() reports.
enum CommEventCode : int16_t {
    comEvReceive = 2,     // at least RThreshold bytes wait
    comEventBreak = 1001, // break condition on the line
    comEventFrame = 1004, // framing error
    comEventRxParity = 1009,
};

// The serial component the window's handlers are written against: its properties and its OnComm event
// over a plain serial line, or over the network line a port map entry names instead (ComLine.h), with
// the same steps and the same events.
// It keeps its own input buffer and raises OnComm on the window's thread once at least RThreshold
// bytes wait (never while RThreshold is 0), and with other codes for line errors. Every arrival that
// leaves at least RThreshold bytes waiting raises the event again. Events are delivered through the
// event loop, after the bytes were read; a data event whose bytes have been taken (or whose
// threshold was raised) by then is dropped. Input always yields bytes, whatever InputMode says.
// Every property is accepted while the port is closed. Opening a port that another program holds,
// or that does not exist, leaves PortOpen false; a port that vanishes while open makes PortOpen
// false without an event.
class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(PortNames names, QObject* parent = nullptr);
    ~SerialPort() override;

    // Port number, 1 for COM1. Numbers below 1 or above 255 are rejected and the old number stays;
    // so is any number while the port is open (CommPort then still names the open port).
    void setCommPort(int16_t number);
    int16_t CommPort() const { return commPort_; }
    // A device to open instead of the one the port number names; empty goes back to the port number.
    // Like the port number, kept while open.
    void setDevicePath(const QString& device);

    // Line settings "rate,N,8,1". A text in another form, or a rate below 1, is rejected.
    // Applied at once when the port is open.
    bool setSettings(const QString& settings);
    const QString& Settings() const { return settings_; }

    bool PortOpen() const { return line_.isOpen(); }
    // true opens the port named by CommPort with Settings, false closes it. A failed open is passed
    // over: PortOpen stays false and lastError() says why.
    void setPortOpen(bool open);

    // 1: Input yields bytes, as the window sets it; Input gives the bytes as they came whatever the mode.
    void setInputMode(int mode) { inputMode_ = mode; }
    int InputMode() const { return inputMode_; }
    void setInputLen(int length) { inputLen_ = length; } // 0: Input takes every waiting byte
    int InBufferCount() const { return static_cast<int>(input_.size()); }
    void setInBufferCount(int count);  // 0 discards every byte not yet taken
    void setOutBufferCount(int count); // 0 discards every byte not yet sent
    // The send side's threshold: the window sets 0, no event for the send side, and none is raised.
    void setSThreshold(int count) { sThreshold_ = count; }
    int SThreshold() const { return sThreshold_; }
    void setRThreshold(int16_t count) { input_.setThreshold(count); }
    int16_t RThreshold() const { return input_.threshold(); }

    // Sends the bytes in order; returns at once. Passed over (nothing sent) while the port is closed.
    void Output(const QByteArray& bytes) { line_.write(bytes); }
    // Every waiting byte, in order of arrival (or InputLen bytes when that is above 0).
    QByteArray Input();
    // The kind of the event being handled.
    int16_t CommEvent() const { return commEvent_; }

    // The line below, whose traffic a log listens to.
    ComLine& line() { return line_; }

    // For diagnostics and tests: the device the port number maps to, the rate the open line runs at
    // (read back from the device where it can be; 0 while the port is closed), the last error.
    QString deviceName() const { return line_.deviceName(); }
    int lineBaudRate() const { return line_.deviceRate(); }
    QString lastError() const { return line_.lastError(); }
    OpenFailure openFailure() const { return line_.openFailure(); }

Q_SIGNALS:
    void OnComm();

private:
    void arrived(const QByteArray& bytes);
    void readWaiting();
    void raise(int16_t code);
    void deliverEvents();

    ComLine line_;
    // The bytes waiting to be taken, the receive threshold and whether a receive event is on its way.
    InputBuffer input_;
    QString settings_ = LineSettings(DefaultRate);
    int16_t commPort_ = 1;
    int16_t commEvent_ = 0;
    int inputMode_ = 0;
    int inputLen_ = 0;
    int sThreshold_ = 0;
    // Bytes read on the component's own behalf (by Input and the buffer reset) wait without an event.
    bool readingWaiting_ = false;

    // Events wait here until the event loop delivers them, so that OnComm never runs inside the
    // port's own read notification, and a handler that opens a message box does not hold up reading.
    std::vector<int16_t> pendingEvents_;
    bool deliveryPosted_ = false;
};

} // namespace t7k5
