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
    QString settingsFilePath; // comm.set: read at start, written by "保存设置"
    // Told of every request a handler puts on the line, just before it goes out (the traffic log's cue).
    std::function<void(const PendingExchange&)> requestSent = {};
    // Read at start instead, when set: a comm.set beside a program whose folder cannot be written.
    QString settingsStartPath = {};
    // "保存设置" makes comm.set's folder first: the user's configuration folder, missing until then.
    bool makeSettingsFolder = false;
};

} // namespace t7k5
