#pragma once

#include <QString>

namespace t7k5 {

struct Controls;
struct WindowState;
class MessageBoxes;
class SerialPort;

// Everything a handler of the window reaches: its controls, its state, the serial component
// and the message boxes. The window owns all of them; handlers get this view of it.
struct Form {
    Controls& controls;
    WindowState& state;
    SerialPort& MSComm1;
    MessageBoxes& boxes;
    QString settingsFilePath; // comm.set beside the program
};

} // namespace t7k5
