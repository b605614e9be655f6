#pragma once

#include <QObject>
#include <QTimer>

namespace t7k5 {

// A window timer as the handlers expect it: it ticks only while it is enabled and its interval is
// above 0 (interval 0 means "not ticking", where a QTimer with 0 would fire continuously).
// Ticks go on while a tick's handler waits in a message box: the toolkit does not deliver a timer's
// notification again until the previous one has returned, so each tick is handed on from the event loop,
// after its notification has returned, and the next one comes on time inside the box's event loop.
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
    void deliverTick();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
};

} // namespace t7k5
