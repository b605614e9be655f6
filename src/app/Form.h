#pragma once

#include <QString>
#include <functional>

namespace t7k5 {

struct Controls;
struct WindowState;
class MessageBoxes;
class SerialPort;
struct PendingExchange;

// Everything a handler of the window reaches: its controls, its state, the serial component
// and the message boxes. The window owns all of them; handlers get this view of it.
struct Form {
    Controls& controls;
    WindowState& state;
    SerialPort& MSComm1;
    MessageBoxes& boxes;
    QString settingsFilePath; // comm.set beside the program
    // Told of every request a handler puts on the line, just before it goes out (the traffic log's cue).
    std::function<void(const PendingExchange&)> requestSent = {};
};

} // namespace t7k5
