#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace t7k5::gateway {

// SIGHUP as an event: re-read the configuration. Made after StopSignals, whose SIGHUP it takes over,
// so that a hang-up reloads the gateway instead of ending it. Every SIGHUP is one reload.
class ReloadSignal : public QObject {
    Q_OBJECT
public:
    ReloadSignal();
    ~ReloadSignal() override;

Q_SIGNALS:
    void reloadRequested();

private:
    void take();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace t7k5::gateway
