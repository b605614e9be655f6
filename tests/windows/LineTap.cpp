/*
 * Passes bytes between a pseudo-terminal, opened by the program under test, and a sensor's device,
 * and records both directions. Notifiers on the two descriptors call programBytes and sensorBytes,
 * so bytes move only while the Qt event loop runs; the wait methods run it. Without attachSensor
 * the program's bytes are recorded and go nowhere. After vanish, which the destructor and a failed
 * construction use too, the pair is closed and later writes to the program are dropped.
 */
#include "LineTap.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace t7k5::test {

namespace {

void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

// Reads until the descriptor has nothing more. Hang-up, EAGAIN and other errors look alike to the
// caller: an empty or shorter result.
QByteArray ReadAll(int fd) {
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return bytes;
    }
}

// A negative descriptor is accepted and drops the bytes, which lets programBytes run with no
// sensor attached. A short write goes on from done.
void WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

// bytes refers to the tap's own growing record: the slots append to it during qWait, whereas a
// copy would never reach count.
bool WaitFor(const QByteArray& bytes, int count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (bytes.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    return bytes.size() >= count;
}

} // namespace

LineTap::LineTap(Opens opens) {
    // Close-on-exec throughout: a program started later (Wine) that inherited an end of the line would
    // keep it up after the tap lets go.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        return;
    if (opens == Opens::Never) {
        // Until unlockpt(), opening the terminal fails (EIO), whoever tries, root too.
        locked_ = true;
        devicePath_ = QString::fromLocal8Bit(::ptsname(master_));
        return;
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        vanish();
        return;
    }
    devicePath_ = QString::fromLocal8Bit(::ptsname(master_));
    MakeRaw(master_);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        vanish();
        return;
    }
    MakeRaw(slave_);
    // 50 baud, which nobody asks for: until the program sets the line up, it reads as not set up.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfsetspeed(&tio, B50);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    masterNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(masterNotifier_.get(), &QSocketNotifier::activated, this, &LineTap::programBytes);
}

LineTap::~LineTap() {
    vanish();
    sensorNotifier_.reset();
    if (sensor_ >= 0)
        ::close(sensor_);
}

bool LineTap::attachSensor(const QString& device) {
    sensor_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (sensor_ < 0)
        return false;
    MakeRaw(sensor_);
    sensorNotifier_ = std::make_unique<QSocketNotifier>(sensor_, QSocketNotifier::Read);
    connect(sensorNotifier_.get(), &QSocketNotifier::activated, this, &LineTap::sensorBytes);
    return true;
}

// Call before a new exchange, since the wait methods count from the last forget, not from their
// own call.
void LineTap::forget() {
    fromProgram_.clear();
    fromSensor_.clear();
}

void LineTap::writeToProgram(const QByteArray& bytes) {
    WriteAll(master_, bytes);
}

bool LineTap::waitFromProgram(int count, int timeoutMs) {
    return WaitFor(fromProgram_, count, timeoutMs);
}

bool LineTap::waitFromSensor(int count, int timeoutMs) {
    return WaitFor(fromSensor_, count, timeoutMs);
}

// The notifier goes before its descriptor is closed, as it must not watch a closed or reused
// number. Setting -1 lets a second call do nothing and turns isValid false.
void LineTap::vanish() {
    masterNotifier_.reset();
    for (int* fd : {&slave_, &master_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LineTap::programBytes() {
    const QByteArray bytes = ReadAll(master_);
    fromProgram_ += bytes;
    WriteAll(sensor_, bytes);
}

void LineTap::sensorBytes() {
    const QByteArray bytes = ReadAll(sensor_);
    // A hung-up terminal keeps reporting itself readable, so a notifier left on would fire without
    // end.
    if (bytes.isEmpty()) {
        // The sensor's terminal hung up: nothing more will come from it.
        sensorNotifier_->setEnabled(false);
        return;
    }
    fromSensor_ += bytes;
    WriteAll(master_, bytes);
}

} // namespace t7k5::test
