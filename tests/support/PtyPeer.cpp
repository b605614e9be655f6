/*
 * Plays the far end of a serial line on the master side of a pseudo-terminal. Input arrives
 * through a socket notifier, or through readWithoutEvents() when the event loop must not turn;
 * both end in readAvailable(), which fills received_, logs the batch in timeline_ and emits
 * bytesRead. Output goes through write(), which logs to the same timeline. A master_ of -1 means
 * that opening failed or close() has run, and the writing and polling methods then do nothing.
 */
#include "PtyPeer.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace t7k5::test {

namespace {

qint64 SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PtyPeer::PtyPeer() {
    // Not inherited by the programs a test starts: close() must end the line for the program under test.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    // Raw on the master side too, so that no byte is translated on its way.
    termios tio{};
    if (::tcgetattr(master_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
    }
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyPeer::readAvailable);
}

PtyPeer::~PtyPeer() {
    close();
}

void PtyPeer::close() {
    // The notifier must go before its descriptor is closed, or it would go on watching a number
    // the system may hand out again.
    notifier_.reset();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyPeer::write(const QByteArray& bytes) {
    qsizetype done = 0;
    // The descriptor does not block, so a full terminal gives EAGAIN and the write is tried again
    // at once, without running the event loop. Other errors end the loop, and only the bytes that
    // went out are logged.
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    // The time is taken after the last byte was written, so one entry covers the whole batch.
    if (done > 0)
        timeline_.push_back({SteadyNs(), bytes.left(done), true});
}

void PtyPeer::writeSlowly(const QByteArray& bytes, int gapMs) {
    for (char c : bytes) {
        write(QByteArray(1, c));
        QTest::qWait(gapMs);
    }
}

QByteArray PtyPeer::takeReceived() {
    QByteArray out;
    out.swap(received_);
    return out;
}

bool PtyPeer::waitForBytes(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return received_.size() >= count; }, timeoutMs);
}

QByteArray PtyPeer::readWithoutEvents(int timeoutMs) {
    if (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN))
            readAvailable();
    }
    return takeReceived();
}

void PtyPeer::readAvailable() {
    char buffer[512];
    QByteArray read;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            read.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EIO && notifier_) {
            // No one has the slave side open: look again a little later instead of spinning.
            notifier_->setEnabled(false);
            // The timer is dropped if this object dies first, and the inner check covers a close()
            // within the 20 ms.
            QTimer::singleShot(20, this, [this] {
                if (notifier_)
                    notifier_->setEnabled(true);
            });
        }
        break;
    }
    if (read.isEmpty())
        return;
    timeline_.push_back({SteadyNs(), read, false});
    // Stored before the signal, so that a slot can fetch the batch with takeReceived().
    received_.append(read);
    Q_EMIT bytesRead(read);
}

} // namespace t7k5::test
