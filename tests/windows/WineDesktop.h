#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace t7k5::test {

class WindowPlaces;

// What a command printed and how it ended.
struct ToolResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return finished && exitCode == 0; }
};

// A Windows desktop for the program under test: a virtual display (Xvfb), a Wine prefix of its own
// and the program's folder unpacked from the zip a user gets ($T7K5_WINDOWS_ZIP). COM ports are given
// to Wine through its registry as links in a folder of the desktop's (COMn -> <folder>/comN), so that a
// test points a COM port at a pseudo-terminal of its own by re-pointing the link.
class WineDesktop {
public:
    WineDesktop() = default;
    ~WineDesktop() { stop(); }

    // Starts the display and makes the prefix; says why not when it cannot.
    bool start(const QString& zip, const QList<int>& comPorts, QString* why);
    void stop();

    // Points COMn at device; the port must be one of those given to start().
    bool pointCom(int port, const QString& device);
    // A fresh copy of the unpacked program folder, named name, under the desktop's folder.
    QString programFolder(const QString& name);
    // A folder that is not the program's, to start programs in.
    QString elsewhere() const { return dir_.filePath(QStringLiteral("elsewhere")); }

    // Runs a command with the desktop's environment, keeping the event loop going meanwhile.
    ToolResult run(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
                   const QByteArray& input = {});
    QProcessEnvironment environment() const { return environment_; }
    QString wine() const { return wine_; }

    // Visible windows whose name matches the extended regular expression.
    QStringList windows(const QString& namePattern);
    QString windowName(const QString& id);

private:
    QTemporaryDir dir_;
    QProcess display_;
    QProcessEnvironment environment_;
    QString wine_;
    QString wineserver_;
    QList<int> ports_;
    bool started_ = false;
};

// A message box as the user sees it: its title, and its text as the box itself gives it to the
// clipboard (Ctrl+C).
struct ShownBox {
    QString id;
    QString title;
    QString text;
};

inline QString BoxSaying(const QString& title, const QString& text) {
    return title + QStringLiteral(": ") + text;
}

// One running t7k5.exe on the desktop, worked with mouse and keyboard from outside (xdotool), its
// texts read through the clipboard (xclip).
class ProgramWindow {
public:
    // What Wine and the program print goes to logPrefix.out and .err: beside the folder unless named.
    ProgramWindow(WineDesktop& desktop, const WindowPlaces& places, QString folder, QString logPrefix = {});
    ~ProgramWindow() { stop(); }

    // Starts the program (from another folder than its own) and waits for its window.
    bool start(QString* why);
    void stop();
    const QString& folder() const { return folder_; }
    const QString& windowId() const { return windowId_; }
    QString windowSize();

    void click(const QString& control);
    void typeInto(const QString& control, const QString& text);
    // The control's text: selected with Ctrl+A, copied with Ctrl+C, read from the clipboard.
    QString textOf(const QString& control);
    // Opens the drop-down list and picks entry index (counted from 0) with the keyboard.
    void pick(const QString& list, int index);
    // Waits for the control's text to become expected; gives the last text read.
    QString waitForText(const QString& control, const QString& expected, int timeoutMs = 10000);

    // The message box that opens, or nothing within timeoutMs.
    std::optional<ShownBox> waitForBox(int timeoutMs = 10000);
    // Presses OK; true once the box has gone.
    bool closeBox(const ShownBox& box);
    // Waits for a message box, presses its OK and gives "<title>: <text>"; nothing when no box opened,
    // "<title>: <text> (not closed)" when it would not close.
    QString answerBox(int timeoutMs = 10000);
    // Whether a message box is open.
    bool boxOpen();

private:
    QString clipboardAfter(const QStringList& keys);
    void key(const QStringList& keys);
    void clickAt(const QString& window, int x, int y);

    WineDesktop& desktop_;
    const WindowPlaces& places_;
    QString folder_;
    QString logPrefix_;
    QString windowId_;
    std::unique_ptr<QProcess> process_;
};

} // namespace t7k5::test
