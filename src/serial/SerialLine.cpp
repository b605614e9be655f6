#include "SerialLine.h"

#include <QFile>
#include <QMetaObject>
#include <QSerialPort>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace t7k5 {

namespace {

#if defined(Q_OS_UNIX)
// The rates the device reports as a standard speed code; other rates are set by Qt another way.
int rateOfSpeedCode(speed_t code) {
    switch (code) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}
#endif

} // namespace

qint64 MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString LineSettings(int rate) {
    return QString::number(rate) + QStringLiteral(",N,8,1");
}

SerialLine::SerialLine(PortNames names, QObject* parent)
    : Line(parent), names_(std::move(names)), port_(new QSerialPort(this)) {
    connect(port_, &QSerialPort::readyRead, this, &SerialLine::readArrived);
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { portError(static_cast<int>(error)); });
}

SerialLine::~SerialLine() {
    // Close while this object is still whole: closing may report through errorOccurred.
    port_->disconnect(this);
    if (port_->isOpen())
        port_->close();
}

QString SerialLine::deviceName() const {
    return devicePath_.isEmpty() ? names_.deviceFor(portNumber_) : devicePath_;
}

bool SerialLine::setRate(int rate) {
    if (rate < 1)
        return false;
    if (isOpen() && !port_->setBaudRate(rate)) {
        lastError_ = port_->errorString();
        port_->setBaudRate(rate_); // keep the line at the rate it ran at
        return false;
    }
    rate_ = rate;
    return true;
}

int SerialLine::deviceRate() const {
    if (!isOpen())
        return 0;
#if defined(Q_OS_UNIX)
    termios tio{};
    if (::tcgetattr(static_cast<int>(port_->handle()), &tio) == 0) {
        const int rate = rateOfSpeedCode(::cfgetospeed(&tio));
        if (rate > 0)
            return rate;
    }
#endif
    return port_->baudRate();
}

bool SerialLine::isOpen() const {
    return port_->isOpen() && !gone_;
}

bool SerialLine::open() {
    if (port_->isOpen()) {
        if (!gone_)
            return true;
        closePort(); // a vanished device is opened anew
    }
    marks_.reset();
    const QString device = deviceName();
    if (device.isEmpty()) {
        lastError_ = QStringLiteral("COM%1: no device for this port").arg(portNumber_);
        openFailure_ = OpenFailure::NoDevice;
        return false;
    }
    port_->setPortName(device);
    port_->setBaudRate(rate_);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        lastError_ = QStringLiteral("%1: %2").arg(device, port_->errorString());
        openFailure_ = failureOf(device);
        return false;
    }
    lastError_.clear();
    openFailure_ = OpenFailure::None;
    lineErrorsMarked_ = markLineErrors();
    // A read under way from the start: see readArrived.
    readWaiting();
    return true;
}

void SerialLine::close() {
    if (port_->isOpen())
        closePort();
}

OpenFailure SerialLine::failureOf(const QString& device) const {
    switch (port_->error()) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NoDevice;
    case QSerialPort::PermissionError:
#if defined(Q_OS_UNIX)
        // Qt says "permission" both for a device the user may not open and for one that another program
        // holds (its lock, or the terminal's exclusive mode): the device's own access rights tell them apart.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return OpenFailure::NoPermission;
#else
        Q_UNUSED(device);
#endif
        // Windows denies access to a COM port that another program has open.
        return OpenFailure::Held;
    default:
        return OpenFailure::Other;
    }
}

void SerialLine::closePort() {
    lineErrorsMarked_ = false;
    marks_.reset();
    gone_ = false;
    port_->close();
    Q_EMIT closed();
}

void SerialLine::closeVanished() {
    // Only the port that vanished: it may have been closed and opened anew in the meantime.
    if (gone_)
        closePort();
}

bool SerialLine::markLineErrors() {
#if defined(Q_OS_UNIX)
    // Qt drops bytes received in error without a word. Have the line discipline mark them instead,
    // so that framing errors and breaks can be reported.
    const int fd = static_cast<int>(port_->handle());
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    tio.c_iflag |= PARMRK | INPCK;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP | IGNBRK | BRKINT);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return false;
    // Only take marks out of the input when the device really puts them in.
    termios check{};
    return ::tcgetattr(fd, &check) == 0 && (check.c_iflag & PARMRK) != 0 && (check.c_iflag & INPCK) != 0 &&
           (check.c_iflag & (IGNPAR | ISTRIP)) == 0;
#else
    return false;
#endif
}

void SerialLine::write(const QByteArray& frame) {
    if (!isOpen() || frame.isEmpty())
        return;
    port_->write(frame);
    // Hand the frame to the device now, without blocking, instead of when the write notifier comes
    // round after the event loop has done other work.
    port_->flush();
    Q_EMIT bytesSent(frame, MonotonicNs());
}

void SerialLine::discardOutput() {
    if (isOpen())
        port_->clear(QSerialPort::Output);
}

void SerialLine::readArrived() {
    // Every read also keeps the next one under way. On Windows Qt reads the device with an overlapped
    // read that it starts when the driver's received-character event (WaitCommEvent) comes back through
    // its completion port, or when the program reads. A driver whose event never comes back that way
    // would leave every byte in the device unread: Wine's ends the wait at once on a pseudo-terminal
    // (no modem status there) and tells no completion port. Reading at open and at every arrival keeps
    // a read pending whatever the driver does; where the event works it is a read that comes back at
    // once, and on POSIX it takes only what Qt has already read.
    readWaiting();
}

void SerialLine::readWaiting() {
    if (!isOpen())
        return;
    const QByteArray raw = port_->readAll();
    if (!raw.isEmpty())
        takeArrived(raw);
}

void SerialLine::takeArrived(const QByteArray& raw) {
#if defined(Q_OS_WIN)
    // The driver keeps the line errors it saw; ask for them as the bytes come in.
    DWORD seen = 0;
    if (::ClearCommError(static_cast<HANDLE>(port_->handle()), &seen, nullptr)) {
        if (seen & CE_BREAK)
            Q_EMIT lineError(LineError::Break);
        if (seen & CE_FRAME)
            Q_EMIT lineError(LineError::Framing);
        if (seen & CE_RXPARITY)
            Q_EMIT lineError(LineError::Parity);
    }
#endif
    const qint64 arrivedNs = MonotonicNs();
    if (!lineErrorsMarked_) {
        Q_EMIT bytesArrived(raw, arrivedNs);
        return;
    }
    QByteArray received;
    std::vector<MarkedError> marked;
    marks_.take(raw, received, marked);
    for (const MarkedError error : marked)
        Q_EMIT lineError(error == MarkedError::Break ? LineError::Break : LineError::Framing);
    if (!received.isEmpty())
        Q_EMIT bytesArrived(received, arrivedNs);
}

void SerialLine::portError(int error) {
    const auto code = static_cast<QSerialPort::SerialPortError>(error);
    bool gone = code == QSerialPort::ResourceError;
#if defined(Q_OS_UNIX)
    if (code == QSerialPort::ReadError && port_->isOpen()) {
        // A terminal whose far end has hung up reads as end of file, which Qt reports as a read error
        // again and again: the device is gone when it says it has hung up.
        pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
        gone = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
#elif defined(Q_OS_WIN)
    if ((code == QSerialPort::ReadError || code == QSerialPort::WriteError ||
         code == QSerialPort::UnknownError) &&
        port_->isOpen()) {
        // Some drivers fail the reads and writes of a removed device with codes that Qt does not take for
        // a lost device (Wine does so for a terminal that hung up): the device is gone when its driver no
        // longer answers for it.
        DWORD seen = 0;
        gone = ::ClearCommError(static_cast<HANDLE>(port_->handle()), &seen, nullptr) == 0;
    }
#endif
    if (!gone || !port_->isOpen() || gone_)
        return;
    lastError_ = QStringLiteral("%1: %2").arg(port_->portName(), port_->errorString());
    // Closing here, inside the port's own notification, would pull its buffers from under it.
    gone_ = true;
    QMetaObject::invokeMethod(this, &SerialLine::closeVanished, Qt::QueuedConnection);
}

} // namespace t7k5
