#pragma once

#include "Controls.h"
#include "Form.h"
#include "WindowState.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace t7k5 {

class MessageBoxes;
class SerialPort;
class TimerMessageBoxes;

struct WindowConfig {
    QString settingsFilePath;        // comm.set
    QString portMapDir;              // folder of com1 .. com16 links (ignored on Windows)
    QString settingsStartPath = {};  // see Form
    bool makeSettingsFolder = false; // see Form
};

struct SettingsPlace;
// comm.set and the port map where the settings place says (the port map: $T7K5_PORTS_DIR first).
WindowConfig WindowConfigFor(const SettingsPlace& place);

// frmMain: the one window. It owns every control, the window state and the serial component, lays
// the controls out from the layout tables and binds each control's event to its handler.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // boxes: where messages go; null shows real modal boxes.
    explicit MainWindow(const WindowConfig& config, MessageBoxes* boxes = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up (the Load handler): run once, before the window is first shown.
    void load();
    // Places the window in the middle of its screen's available area.
    void centreOnScreen();

    Form& form() { return *form_; }
    Controls& controls() { return controls_; }
    WindowState& state() { return state_; }
    SerialPort& serialPort() { return *serial_; }

Q_SIGNALS:
    // Every request a handler puts on the line, just before it goes out: what the traffic log judges
    // replies against.
    void requestSent(const t7k5::PendingExchange& pending);

private:
    void bindHandlers();

    Controls controls_;
    WindowState state_;
    std::unique_ptr<SerialPort> serial_;
    std::unique_ptr<MessageBoxes> ownBoxes_;
    std::unique_ptr<StatusIndicator> status_;
    std::unique_ptr<Form> form_;
    // The timers' handlers see the form with message boxes of their own: one box of each message at a time.
    std::unique_ptr<TimerMessageBoxes> timer1Boxes_;
    std::unique_ptr<TimerMessageBoxes> timer2Boxes_;
    std::unique_ptr<Form> timer1Form_;
    std::unique_ptr<Form> timer2Form_;
};

} // namespace t7k5
