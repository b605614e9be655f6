#include "IdleTimer.h"

namespace t7k5 {

IdleTimer::IdleTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &IdleTimer::deliverTick, Qt::QueuedConnection); });
}

void IdleTimer::setInterval(int milliseconds) {
    interval_ = milliseconds > 0 ? milliseconds : 0;
    apply();
}

void IdleTimer::setEnabled(bool enabled) {
    enabled_ = enabled;
    apply();
}

void IdleTimer::deliverTick() {
    // A tick handed on before the timer was stopped is not handled after it.
    if (timer_.isActive())
        Q_EMIT Timer();
}

void IdleTimer::apply() {
    if (enabled_ && interval_ > 0)
        timer_.start(interval_); // restarts the period, as a changed interval does
    else
        timer_.stop();
}

} // namespace t7k5
