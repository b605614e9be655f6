#pragma once

#include "MessageBoxes.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>

struct _modbus;

namespace t7k5 {
class MainWindow;
}

namespace t7k5::bench {

// Times of one measurement query, CLOCK_MONOTONIC ns.
struct QueryTimes {
    int64_t startNs = 0;        // the client was asked to query
    int64_t sentNs = 0;         // the request has been handed to the port (the handler or the call has it)
    int64_t doneNs = 0;         // the decoded value is there
    uint16_t firstRegister = 0; // the value that came: the reply's first register
};

// Message boxes that record instead of waiting for a click: the window must show none while it
// is benchmarked, and a box that appears is reported.
class RecordedBoxes final : public MessageBoxes {
public:
    void show(const MessageBox& box) override { texts << box.text; }
    QStringList texts;
};

// The window, in this process, on the offscreen platform: its settings file says COMn at the rate,
// the port map is the line's. A query is "单次" through the window's own handler, done when the
// reply has been decoded into txtValue(0).
class WindowClient {
public:
    WindowClient();
    ~WindowClient();

    bool open(const QString& portMapDir, int com, int baud);
    void close();
    std::optional<QueryTimes> query(int timeoutMs);
    // Runs the window's event loop for a while: what the program does between clicks.
    static void idle(int ms);

    MainWindow& window() { return *window_; }
    const QStringList& messages() const { return boxes_.texts; }

private:
    QTemporaryDir dir_;
    RecordedBoxes boxes_;
    std::unique_ptr<MainWindow> window_;
};

// libmodbus on the same line: the same query (address 100, function 3, registers 0..4) as a
// blocking call, done when modbus_read_registers returns the five registers.
class ModbusClient {
public:
    ModbusClient() = default;
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool open(const QString& device, int baud);
    void close();
    std::optional<QueryTimes> query();
    QString lastError() const { return error_; }

private:
    _modbus* ctx_ = nullptr;
    QString error_;
};

} // namespace t7k5::bench
