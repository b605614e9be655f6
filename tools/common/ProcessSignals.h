#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace t7k5 {

// SIGINT, SIGTERM and SIGHUP as Qt signals: one handler writes the signal's number into a pipe whose
// other end the event loop watches, so the program reacts on its own thread. SIGINT and SIGTERM ask it
// to stop; a second one has its default effect again (the handler is reset once it has run), for a
// program that does not stop soon enough. SIGHUP stops too, or, for a program that reads its
// configuration again, asks for a reload each time it comes. Not on Windows, where Ctrl-C ends the
// program as it always does. One object per program.
class ProcessSignals : public QObject {
    Q_OBJECT
public:
    enum class HangUp { Stops, Reloads };

    explicit ProcessSignals(HangUp hangUp = HangUp::Stops);
    ~ProcessSignals() override;

    // Whether the signals are watched (false where no pipe could be had, and on Windows).
    bool watching() const { return notifier_ != nullptr; }
    bool hasStopRequest() const { return stopRequested_; }

Q_SIGNALS:
    void stopRequested();
    void reloadRequested();

private:
    void take();

    HangUp hangUp_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stopRequested_ = false;
};

} // namespace t7k5
