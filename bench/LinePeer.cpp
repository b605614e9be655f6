/*
 * Plays a Modbus sensor on the master side of a pseudo-terminal and records when requests came and
 * replies ended. The constructor opens both ends and sets the line's starting mode; start()
 * launches a thread in run(), which gathers bytes into 8-byte requests and hands the matching ones
 * to answer(). That paces the reply byte by byte and then appends an Exchange. The list is shared
 * with the caller's thread under mutex_, while the atomics running_ and answering_ serve stop()
 * and waitIdle().
 */
#include "LinePeer.h"

#include "Crc16.h"
#include "ReplyFrames.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace t7k5::bench {

namespace {

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The deadline is absolute, so a sleep broken off by a signal resumes toward the same moment, and
// a time already past returns at once.
void SleepUntil(int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

speed_t SpeedOf(int baud) {
    switch (baud) {
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B0;
    }
}

} // namespace

// Ten bits go to a byte (start, eight data, stop): at 9600 baud byteNs_ is 1041666 and
// turnaroundNs_ 3645831. The second is computed from the first, so byteNs_ must stay declared
// before it.
LinePeer::LinePeer(int baud, int address)
    : baud_(baud), address_(address), byteNs_(10'000'000'000LL / baud), turnaroundNs_(byteNs_ * 7 / 2) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ::close(master_);
        // The destructor closes every descriptor that is not negative, so without this reset it
        // would close this one again.
        master_ = -1;
        return;
    }
    std::array<char, 128> name{};
    if (ptsname_r(master_, name.data(), name.size()) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name.data());
    slave_ = ::open(name.data(), O_RDWR | O_NOCTTY);
    if (slave_ >= 0) {
        termios t{};
        tcgetattr(slave_, &t);
        t.c_lflag |= ICANON;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO); // nothing the program sends comes back
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        tcsetattr(slave_, TCSANOW, &t);
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

LinePeer::~LinePeer() {
    stop();
    for (int fd : {master_, slave_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LinePeer::start() {
    if (running_ || !isValid())
        return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void LinePeer::stop() {
    if (!running_)
        return;
    // The wake byte ends a waiting poll() at once. A reply already going out is finished first, so
    // join() can last as long as that reply.
    running_ = false;
    const char wake = 1;
    [[maybe_unused]] const auto n = ::write(wake_[1], &wake, 1);
    thread_.join();
}

std::vector<LinePeer::Exchange> LinePeer::exchanges() const {
    const std::lock_guard lock(mutex_);
    return exchanges_;
}

std::size_t LinePeer::exchangeCount() const {
    const std::lock_guard lock(mutex_);
    return exchanges_.size();
}

void LinePeer::waitIdle(int timeoutMs) const {
    const int64_t deadline = MonotonicNs() + int64_t{timeoutMs} * 1'000'000;
    while (answering_ && MonotonicNs() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void LinePeer::clearExchanges() {
    const std::lock_guard lock(mutex_);
    exchanges_.clear();
}

bool LinePeer::configuredAt(int baud) const {
    termios t{};
    if (master_ < 0 || tcgetattr(master_, &t) != 0)
        return false;
    // On Linux, termios read through the master are those of the slave side, which is how the
    // other program's settings are seen here.
    return cfgetospeed(&t) == SpeedOf(baud) && !(t.c_lflag & ICANON);
}

void LinePeer::run() {
    std::array<uint8_t, 256> frame{};
    std::size_t have = 0;
    int64_t firstByteNs = 0;
    while (running_) {
        // poll() skips a negative descriptor, so even without the pipe the loop sees running_
        // change within 200 ms.
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, 200) <= 0)
            continue;
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int64_t readNs = MonotonicNs();
        std::array<uint8_t, 256> chunk{};
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        for (ssize_t k = 0; k < n; ++k) {
            if (have == 0)
                firstByteNs = readNs;
            frame[have++] = chunk[static_cast<std::size_t>(k)];
            if (have < 8)
                continue;
            // With one stray byte ahead of a request, the first eight bytes fail, the slide drops
            // the stray one and the ninth byte completes the frame.
            const std::span<const uint8_t> request(frame.data(), 8);
            if (request[0] == address_ && request[1] == 3 && HasValidCrc(request)) {
                answering_ = true;
                answer(frame.data(), firstByteNs);
                // Cleared after answer() has stored the exchange; waitIdle() relies on this order.
                answering_ = false;
                have = 0;
            } else { // not a frame boundary: slide by one byte
                std::copy(frame.begin() + 1, frame.begin() + 8, frame.begin());
                have = 7;
            }
        }
    }
}

void LinePeer::answer(const uint8_t* request, int64_t requestNs) {
    const int start = request[2] * 256 + request[3];
    const int count = std::min(request[4] * 256 + request[5], 100);
    ++replies_;
    std::vector<uint16_t> registers;
    // For start 0 the first reply carries 2001, 3001, 4001 and so on, the second 2002, 3002. The
    // values come round again after 500 replies.
    for (int r = 0; r < count; ++r) // plausible readings that change from one reply to the next
        registers.push_back(static_cast<uint16_t>((start + r) * 1000 + 2000 + replies_ % 500));
    const std::vector<uint8_t> reply = RegistersReply(static_cast<uint8_t>(address_), 3, registers);

    // A pseudo-terminal hands over the request at once; on a line its last byte would be in 8 byte
    // times after the first. Each reply byte is written when it would have fully arrived.
    int64_t due = requestNs + 8 * byteNs_ + turnaroundNs_;
    int64_t lastByteNs = 0;
    for (uint8_t byte : reply) {
        // Adding to due rather than to the current time keeps a late wake-up from delaying the
        // later bytes. At 9600 baud the first byte goes out 13.02 ms after requestNs, and the last
        // of 15 at 27.60 ms.
        due += byteNs_;
        SleepUntil(due);
        lastByteNs = MonotonicNs(); // taken before the write: the program cannot have the byte earlier
        [[maybe_unused]] const auto n = ::write(master_, &byte, 1);
    }
    const std::lock_guard lock(mutex_);
    exchanges_.push_back({requestNs, lastByteNs, registers.empty() ? uint16_t{0} : registers.front()});
}

} // namespace t7k5::bench
