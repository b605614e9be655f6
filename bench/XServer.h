#pragma once

#include <QProcess>
#include <QString>

namespace t7k5::bench {

// An X server of the bench's own (Xvfb, from Debian's xvfb), so that the window can also be measured
// painting to a real X display rather than to the offscreen platform's memory.
class XServer {
public:
    XServer() = default;
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb on a display number it picks itself and waits until it serves.
    bool start(int timeoutMs = 10000);
    void stop();
    // ":N" once started.
    const QString& display() const { return display_; }
    const QString& errorText() const { return error_; }

private:
    QProcess process_;
    QString display_;
    QString error_;
};

} // namespace t7k5::bench
