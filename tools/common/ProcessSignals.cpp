#include "ProcessSignals.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace t7k5 {

#if defined(Q_OS_UNIX)
namespace {

// The write end of the pipe: the one piece of state a signal handler may reach, so it has to live
// outside any object. Written before the handlers are installed, cleared after they are removed.
volatile std::sig_atomic_t SignalPipeWriteEnd = -1;

extern "C" void OnProcessSignal(int signo) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (SignalPipeWriteEnd >= 0) {
        const ssize_t n = ::write(SignalPipeWriteEnd, &b, 1);
        (void)n; // a full pipe already holds a wake-up
    }
    errno = saved;
}

constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace
#endif

ProcessSignals::ProcessSignals(HangUp hangUp) : hangUp_(hangUp) {
#if defined(Q_OS_UNIX)
    if (::pipe(pipe_) != 0)
        return;
    for (int fd : pipe_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    SignalPipeWriteEnd = pipe_[1];
    for (int signo : WatchedSignals) {
        struct sigaction action {};
        action.sa_handler = OnProcessSignal;
        sigemptyset(&action.sa_mask);
        // A stop signal's handler runs once, so that a second one ends a program stuck on its way out;
        // a reload may come any number of times.
        const bool repeats = signo == SIGHUP && hangUp_ == HangUp::Reloads;
        action.sa_flags = SA_RESTART | (repeats ? 0 : SA_RESETHAND);
        ::sigaction(signo, &action, nullptr);
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ProcessSignals::take);
#endif
}

ProcessSignals::~ProcessSignals() {
#if defined(Q_OS_UNIX)
    notifier_.reset();
    if (pipe_[0] < 0)
        return;
    for (int signo : WatchedSignals)
        std::signal(signo, SIG_DFL);
    SignalPipeWriteEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
#endif
}

void ProcessSignals::take() {
#if defined(Q_OS_UNIX)
    unsigned char b[16];
    ssize_t n = 0;
    bool stop = false;
    bool reload = false;
    while ((n = ::read(pipe_[0], b, sizeof b)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (b[i] == SIGHUP && hangUp_ == HangUp::Reloads) {
                reload = true;
                continue;
            }
            stop = true;
        }
    }
    // A stop that came with a reload wins: there is nothing to reload for.
    if (stop && !stopRequested_) {
        stopRequested_ = true;
        Q_EMIT stopRequested();
        return;
    }
    if (reload && !stopRequested_)
        Q_EMIT reloadRequested();
#endif
}

} // namespace t7k5
