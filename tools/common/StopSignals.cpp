#include "StopSignals.h"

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
volatile std::sig_atomic_t StopPipeWriteEnd = -1;

extern "C" void OnStopSignal(int signo) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (StopPipeWriteEnd >= 0) {
        const ssize_t n = ::write(StopPipeWriteEnd, &b, 1);
        (void)n; // a full pipe already holds a wake-up
    }
    errno = saved;
}

constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace
#endif

StopSignals::StopSignals() {
#if defined(Q_OS_UNIX)
    if (::pipe(pipe_) != 0)
        return;
    for (int fd : pipe_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    StopPipeWriteEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signo : StopSignalNumbers)
        ::sigaction(signo, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::take);
#endif
}

StopSignals::~StopSignals() {
#if defined(Q_OS_UNIX)
    notifier_.reset();
    if (pipe_[0] < 0)
        return;
    for (int signo : StopSignalNumbers)
        std::signal(signo, SIG_DFL);
    StopPipeWriteEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
#endif
}

void StopSignals::take() {
#if defined(Q_OS_UNIX)
    unsigned char b[16];
    ssize_t n = 0;
    while ((n = ::read(pipe_[0], b, sizeof b)) > 0) {
        if (signal_ == 0)
            signal_ = b[0];
    }
#endif
    if (requested_)
        return;
    requested_ = true;
    Q_EMIT stopRequested();
}

} // namespace t7k5
