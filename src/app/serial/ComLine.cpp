/*
 * Carries one line over either a serial device or a TCP connection, with network_ as the switch:
 * while it is null the calls go to serial_, otherwise to the network line. open() chooses the side
 * from networkName(), drops an earlier network line and, for a network name, starts connecting in
 * the background. A frame written before the connection stands waits in held_ and leaves from
 * connectedNow(). networkError_ holds the reason when a network name could not be parsed, and
 * outranks the other sources of error until an open clears it.
 */
#include "ComLine.h"

#include "ModbusTcpLine.h"
#include "NetPort.h"
#include "RtuOverTcpLine.h"

#include <utility>

namespace t7k5 {

namespace {

// How long a network line may take to connect before the port counts as vanished: a host that does
// not answer at all would otherwise keep the port "open" for the system's own time-out, minutes long.
constexpr int ConnectTimeoutMs = 5000;

} // namespace

// names_ is declared before serial_, so it copies the argument before serial_ takes it by move.
// With the two members swapped, names_ would copy a moved-from value.
ComLine::ComLine(PortNames names, QObject* parent) : Line(parent), names_(names), serial_(std::move(names)) {
    connect(&serial_, &SerialLine::bytesSent, this, &ComLine::bytesSent);
    connect(&serial_, &SerialLine::bytesArrived, this, &ComLine::bytesArrived);
    connect(&serial_, &SerialLine::closed, this, &ComLine::closed);
    connect(&serial_, &SerialLine::lineError, this, &ComLine::lineError);
}

ComLine::~ComLine() {
    // serial_ is destroyed after this body, and the network line later still, as a child of
    // QObject. A signal from either must not reach an object that is already partly gone.
    serial_.disconnect(this);
    if (network_)
        network_->disconnect(this);
}

void ComLine::setPortNumber(int number) {
    portNumber_ = number;
    serial_.setPortNumber(number);
}

void ComLine::setDevicePath(const QString& device) {
    devicePath_ = device;
    serial_.setDevicePath(device);
}

QString ComLine::networkName() const {
    // A device path outranks the port map: with "/dev/ttyUSB0" set the result is empty, and the
    // serial side opens even if the map names a network line for the port number.
    if (!devicePath_.isEmpty())
        return IsNetPortText(devicePath_) ? devicePath_ : QString();
    return names_.networkLineFor(portNumber_);
}

QString ComLine::deviceName() const {
    const QString network = networkName();
    return network.isEmpty() ? serial_.deviceName() : network;
}

bool ComLine::setRate(int rate) {
    if (!serial_.setRate(rate))
        return false;
    // The cast gives null both without a network line and for Modbus TCP, so the rate is passed on
    // for RTU over TCP alone.
    if (auto* rtu = qobject_cast<RtuOverTcpLine*>(network_))
        rtu->setFarBaud(rate);
    return true;
}

int ComLine::deviceRate() const {
    if (network_)
        return isOpen() ? serial_.rate() : 0;
    return serial_.deviceRate();
}

bool ComLine::open() {
    if (network_ && isOpen())
        return true;
    networkError_.clear();
    const QString network = networkName();
    if (network.isEmpty()) {
        dropNetwork();
        return serial_.open();
    }
    // Once network_ is set, close() and isOpen() no longer look at serial_, so a device still open
    // here would stay held unnoticed.
    serial_.close();
    return openNetwork(network);
}

bool ComLine::openNetwork(const QString& name) {
    dropNetwork();
    QString why;
    // On failure network_ stays null and isOpen() falls back to the serial line, which open() has
    // just closed.
    const std::optional<NetPort> port = ParseNetPort(name, why);
    if (!port) {
        networkError_ = why;
        return false;
    }
    if (port->kind == NetPort::Kind::ModbusTcp)
        network_ = new ModbusTcpLine(port->host, port->port, this);
    else
        network_ = new RtuOverTcpLine(port->host, port->port, serial_.rate(), this);
    networkName_ = name;
    connect(network_, &TcpLine::bytesSent, this, &ComLine::bytesSent);
    connect(network_, &TcpLine::bytesArrived, this, &ComLine::bytesArrived);
    connect(network_, &TcpLine::opened, this, &ComLine::connectedNow);
    connect(network_, &TcpLine::closed, this, [this] {
        // A frame meant for a connection that has ended must not go out on a later one.
        held_.reset();
        Q_EMIT closed();
    });
    network_->openInBackground(ConnectTimeoutMs);
    return true;
}

void ComLine::dropNetwork() {
    held_.reset();
    if (!network_)
        return;
    // Not deleted here: this may run while the line is still inside one of its own notifications.
    network_->disconnect(this);
    // Listeners are cut off first, so replacing a line does not reach them as closed().
    network_->close();
    network_->deleteLater();
    network_ = nullptr;
}

void ComLine::connectedNow() {
    if (!held_)
        return;
    // Taken out of held_ before the write, so nothing that runs during write() can find the frame
    // and send it twice.
    const QByteArray frame = std::move(*held_);
    held_.reset();
    network_->write(frame);
}

void ComLine::close() {
    if (!network_) {
        serial_.close();
        return;
    }
    held_.reset();
    network_->close();
}

bool ComLine::isOpen() const {
    if (network_)
        return network_->isOpen() || network_->isConnecting();
    return serial_.isOpen();
}

void ComLine::write(const QByteArray& frame) {
    if (!network_) {
        serial_.write(frame);
        return;
    }
    if (network_->isConnecting())
        held_ = frame;
    else
        network_->write(frame);
}

int ComLine::silenceBaud() const {
    return network_ ? network_->silenceBaud() : serial_.silenceBaud();
}

void ComLine::readWaiting() {
    if (network_)
        network_->readWaiting();
    else
        serial_.readWaiting();
}

void ComLine::discardOutput() {
    // Only the held frame can be taken back; bytes already handed to the network line are left to
    // go.
    if (network_)
        held_.reset();
    else
        serial_.discardOutput();
}

QString ComLine::lastError() const {
    if (!networkError_.isEmpty())
        return networkError_;
    if (network_)
        return network_->lastError().isEmpty()
                   ? QString()
                   : QStringLiteral("%1: %2").arg(networkName_, network_->lastError());
    return serial_.lastError();
}

OpenFailure ComLine::openFailure() const {
    // A connection that fails later is not an open failure: the open itself succeeded, and only
    // lastError() tells of it.
    if (!networkError_.isEmpty())
        return OpenFailure::NoDevice;
    return network_ ? OpenFailure::None : serial_.openFailure();
}

} // namespace t7k5
