#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace t7k5 {

// SIGINT and SIGTERM (and SIGHUP) as an event: the handler writes a byte into a pipe whose other end the
// event loop watches, so the program ends what it is doing and stops on its own thread. A second
// signal has its default effect again (the handler is reset once it has run), for a program that
// does not stop soon enough. Not on Windows, where Ctrl-C ends the program as it always does.
class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;

    // Whether the signals are watched (false where no pipe could be had, and on Windows).
    bool watching() const { return notifier_ != nullptr; }
    bool requested() const { return requested_; }
    int signalNumber() const { return signal_; }

Q_SIGNALS:
    void stopRequested();

private:
    void take();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
    int signal_ = 0;
};

} // namespace t7k5
