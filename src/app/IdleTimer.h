#pragma once

#include <QObject>
#include <QTimer>

namespace t7k5 {

// A window timer as the handlers expect it: it ticks only while it is enabled and its interval is
// above 0 (interval 0 means "not ticking", where a QTimer with 0 would fire continuously).
// A tick that comes while the previous tick's handler is still running (inside a message box) is dropped.
class IdleTimer : public QObject {
    Q_OBJECT
public:
    explicit IdleTimer(QObject* parent = nullptr);

    void setInterval(int milliseconds); // 0 stops the ticks; negative values count as 0
    int Interval() const { return interval_; }
    void setEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    bool isTicking() const { return timer_.isActive(); }

Q_SIGNALS:
    void Timer(); // one tick

private:
    void apply();
    void tick();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
    bool inTick_ = false;
};

} // namespace t7k5
