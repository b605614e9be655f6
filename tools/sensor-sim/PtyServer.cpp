#include "PtyServer.h"

#include "PeerLineRate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace t7k5::sim {

namespace {

// How long to wait before looking at the line again when nobody has the device open.
constexpr int kUnheardRetryMs = 50;
// After the last reply before vanishing, time for the peer to take it: a closing master discards what the
// peer has not read yet.
constexpr int kVanishGraceMs = 250;
// The measurements move on this often.
constexpr int kDriftMs = 500;
// Retry delay when the terminal's buffer is full.
constexpr int kWriteRetryMs = 5;

int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

QString LinkTarget(const QByteArray& link) {
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n < 0)
        return QString();
    return QString::fromLocal8Bit(target, n);
}

// Links device as linkPath, replacing an older link (never a file that is not a link). The new link is
// made beside it and renamed over it, so the name always points somewhere while it is replaced.
bool LinkDevice(const QString& device, const QString& linkPath, QString& error) {
    const QFileInfo info(linkPath);
    if (!QDir().mkpath(info.absolutePath())) {
        error = QStringLiteral("cannot make the port map folder %1").arg(info.absolutePath());
        return false;
    }
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = QStringLiteral("%1 exists and is not a link; leaving it alone").arg(linkPath);
        return false;
    }
    const QByteArray fresh = link + ".new-" + QByteArray::number(static_cast<qint64>(::getpid()));
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(device).constData(), fresh.constData()) != 0) {
        error = SystemError(("cannot link " + linkPath.toLocal8Bit()).constData());
        return false;
    }
    if (::rename(fresh.constData(), link.constData()) != 0) {
        error = SystemError(("cannot link " + linkPath.toLocal8Bit()).constData());
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}

// Removes the link, but only while it points at our device: another sensor may have taken the name over.
void UnlinkDevice(const QString& device, const QString& linkPath) {
    const QByteArray link = QFile::encodeName(linkPath);
    if (LinkTarget(link) == device)
        ::unlink(link.constData());
}

} // namespace

PtyServer::PtyServer(const SimOptions& options, QString linkPath)
    : options_(options), linkPath_(std::move(linkPath)), timing_(TimingForBaud(options.baud, options.pacing)),
      sensors_(options.addresses, options.seed), responder_(sensors_, options.faults, options.seed),
      assembler_(timing_.silenceUs) {
    retryRead_.setSingleShot(true);
    retryRead_.setInterval(kUnheardRetryMs);
    connect(&retryRead_, &QTimer::timeout, this, [this] {
        if (notifier_ && vanishing_ == Vanishing::No)
            notifier_->setEnabled(true);
    });
    sendTimer_.setSingleShot(true);
    sendTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sendTimer_, &QTimer::timeout, this, &PtyServer::sendDueBytes);
    driftTimer_.setInterval(kDriftMs);
    connect(&driftTimer_, &QTimer::timeout, this, [this] { sensors_.drift(); });
    vanishTimer_.setSingleShot(true);
    connect(&vanishTimer_, &QTimer::timeout, this, &PtyServer::vanishStep);
}

PtyServer::~PtyServer() {
    stop();
}

bool PtyServer::start(QString& error) {
    if (!openTerminal(error))
        return false;
    driftTimer_.start();
    return true;
}

void PtyServer::stop() {
    stopped_ = true;
    vanishTimer_.stop();
    driftTimer_.stop();
    closeTerminal();
}

LineCounts PtyServer::counts() const {
    LineCounts c = responder_.counts();
    c.partial = static_cast<long>(assembler_.discarded());
    return c;
}

bool PtyServer::openTerminal(QString& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = SystemError("cannot open a pseudo-terminal");
        return false;
    }
    const char* name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (name = ::ptsname(master)) == nullptr) {
        error = SystemError("cannot unlock the pseudo-terminal");
        ::close(master);
        return false;
    }
    const QString device = QString::fromLocal8Bit(name);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Raw, so that no byte of a frame is echoed or translated before the peer sets the line up itself.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    if (!LinkDevice(device, linkPath_, error)) {
        ::close(master);
        return false;
    }
    master_ = master;
    device_ = device;
    assembler_.reset();
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &PtyServer::readRequests);
    emit serving(device_, linkPath_);
    return true;
}

void PtyServer::closeTerminal() {
    notifier_.reset();
    retryRead_.stop();
    sendTimer_.stop();
    outgoing_.clear();
    if (master_ >= 0) {
        UnlinkDevice(device_, linkPath_);
        ::close(master_);
        master_ = -1;
    }
}

void PtyServer::readRequests() {
    uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            takeBytes(buffer, static_cast<std::size_t>(n), NowUs());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO: nobody has the device open.
        lineUnheard();
        return;
    }
}

void PtyServer::lineUnheard() {
    // The master reports EIO for as long as nobody has the device open: look again later, do not spin.
    // Whatever was half received or still to be sent belonged to the peer that left.
    if (notifier_)
        notifier_->setEnabled(false);
    retryRead_.start();
    assembler_.reset();
    outgoing_.clear();
    sendTimer_.stop();
}

void PtyServer::takeBytes(const uint8_t* bytes, std::size_t count, int64_t nowUs) {
    // At another rate than its own a sensor hears only noise: no frame, no reply.
    if (options_.strictBaud && PeerLineRate(master_) != options_.baud)
        return;
    for (const RequestFrame& frame : assembler_.feed(std::span(bytes, count), nowUs)) {
        const Transmission reply = responder_.respond(frame);
        if (reply.empty())
            continue;
        // A pseudo-terminal hands the request over at once, where a line takes a byte time for each
        // of its bytes: the reply starts when the request's last byte would have come in. Replies
        // never overlap on the line: a reply starts after the one before it has gone out.
        const int64_t requestEnd = nowUs + static_cast<int64_t>(frame.size()) * timing_.byteUs;
        const int64_t start = outgoing_.empty() ? requestEnd : std::max(requestEnd, outgoing_.back().dueUs);
        for (const TimedByte& b : ScheduleReply(reply, timing_, start))
            outgoing_.push_back(b);
    }
    armSendTimer(nowUs);
}

void PtyServer::armSendTimer(int64_t nowUs) {
    if (outgoing_.empty() || master_ < 0) {
        sendTimer_.stop();
        return;
    }
    const int64_t waitUs = std::max<int64_t>(outgoing_.front().dueUs - nowUs, 0);
    sendTimer_.start(static_cast<int>((waitUs + 999) / 1000));
}

void PtyServer::sendDueBytes() {
    if (master_ < 0)
        return;
    const int64_t now = NowUs();
    uint8_t chunk[512];
    std::size_t size = 0;
    for (const TimedByte& b : outgoing_) {
        if (b.dueUs > now || size == sizeof chunk)
            break;
        chunk[size++] = b.byte;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(master_, chunk + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // Nobody to hear it: the peer has closed the device.
            outgoing_.clear();
            return;
        }
    }
    bool replyDone = false;
    for (std::size_t i = 0; i < written; ++i) {
        if (outgoing_.front().endsReply) {
            ++repliesSinceVanish_;
            replyDone = true;
        }
        outgoing_.pop_front();
    }
    if (options_.faults.vanishAfter > 0 && repliesSinceVanish_ >= options_.faults.vanishAfter && replyDone) {
        vanish();
        return;
    }
    if (written < size) {
        sendTimer_.start(kWriteRetryMs);
        return;
    }
    armSendTimer(now);
}

void PtyServer::vanish() {
    repliesSinceVanish_ = 0;
    vanishing_ = Vanishing::Grace;
    sendTimer_.stop();
    if (notifier_)
        notifier_->setEnabled(false);
    vanishTimer_.start(kVanishGraceMs);
}

void PtyServer::vanishStep() {
    if (stopped_)
        return;
    if (vanishing_ == Vanishing::Grace) {
        closeTerminal();
        ++responder_.counts().vanished;
        std::fprintf(stderr, "t7k5-sim: vanished from %s for %d ms\n", qPrintable(linkPath_),
                     options_.faults.vanishPauseMs);
        vanishing_ = Vanishing::Away;
        vanishTimer_.start(options_.faults.vanishPauseMs);
        return;
    }
    vanishing_ = Vanishing::No;
    QString error;
    if (!openTerminal(error))
        emit failed(error);
}

} // namespace t7k5::sim
