#include "IdleTimer.h"

namespace t7k5 {

IdleTimer::IdleTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &IdleTimer::tick);
}

void IdleTimer::setInterval(int milliseconds) {
    interval_ = milliseconds > 0 ? milliseconds : 0;
    apply();
}

void IdleTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    apply();
}

void IdleTimer::apply() {
    if (enabled_ && interval_ > 0)
        timer_.start(interval_); // restarts the period, as a changed interval does
    else
        timer_.stop();
}

void IdleTimer::tick() {
    if (inTick_)
        return;
    inTick_ = true;
    Q_EMIT Timer();
    inTick_ = false;
}

} // namespace t7k5
