/*
 * Turns SIGHUP into a Qt signal by way of a pipe. The handler only writes one byte, since little
 * else is allowed inside a signal handler; the notifier then wakes the event loop, where take()
 * empties the pipe and emits. Hang-ups that arrive before take() runs are merged into one signal.
 */
#include "ReloadSignal.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace t7k5::gateway {

namespace {

// The write end of the pipe, the one thing the handler may reach.
volatile std::sig_atomic_t ReloadPipeWriteEnd = -1;

extern "C" void OnHangUp(int) {
    // The interrupted code may be about to read errno, so write() must not change it.
    const int saved = errno;
    const unsigned char b = 1;
    if (ReloadPipeWriteEnd >= 0) {
        const ssize_t n = ::write(ReloadPipeWriteEnd, &b, 1);
        (void)n; // a full pipe already holds a wake-up
    }
    errno = saved;
}

} // namespace

ReloadSignal::ReloadSignal() {
    if (::pipe(pipe_) != 0)
        return;
    for (int fd : pipe_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ReloadPipeWriteEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ReloadSignal::take);
}

ReloadSignal::~ReloadSignal() {
    notifier_.reset();
    if (pipe_[0] < 0)
        return;
    // The handler goes before the pipe closes, or it could write to a closed descriptor.
    std::signal(SIGHUP, SIG_DFL);
    ReloadPipeWriteEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void ReloadSignal::take() {
    unsigned char b[16];
    bool any = false;
    while (::read(pipe_[0], b, sizeof b) > 0)
        any = true;
    if (any)
        Q_EMIT reloadRequested();
}

} // namespace t7k5::gateway
