#include "SerialPort.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace t7k5 {

namespace {

int16_t EventCodeOf(LineError error) {
    switch (error) {
    case LineError::Break:
        return comEventBreak;
    case LineError::Framing:
        return comEventFrame;
    case LineError::Parity:
        return comEventRxParity;
    }
    return comEventFrame;
}

} // namespace

SerialPort::SerialPort(PortNames names, QObject* parent) : QObject(parent), line_(std::move(names)) {
    connect(&line_, &ComLine::bytesArrived, this, [this](const QByteArray& bytes) { arrived(bytes); });
    connect(&line_, &ComLine::lineError, this, [this](LineError error) { raise(EventCodeOf(error)); });
    // Pending events may still be delivered after a close; a receive event is dropped then, as no
    // byte waits.
    connect(&line_, &ComLine::closed, this, [this] { input_.clear(); });
}

SerialPort::~SerialPort() {
    line_.disconnect(this);
}

void SerialPort::setCommPort(int16_t number) {
    if (number < 1 || number > 255 || PortOpen())
        return;
    commPort_ = number;
    line_.setPortNumber(number);
}

void SerialPort::setDevicePath(const QString& device) {
    if (PortOpen())
        return;
    line_.setDevicePath(device);
}

bool SerialPort::setSettings(const QString& settings) {
    const QString lineForm = QStringLiteral(",N,8,1");
    if (!settings.endsWith(lineForm))
        return false;
    const QString rateText = settings.left(settings.size() - lineForm.size());
    if (rateText.isEmpty() || !std::all_of(rateText.begin(), rateText.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return false;
    bool ok = false;
    const int rate = rateText.toInt(&ok);
    if (!ok || rate < 1 || !line_.setRate(rate))
        return false;
    settings_ = settings;
    return true;
}

void SerialPort::setPortOpen(bool open) {
    if (!open) {
        line_.close();
        return;
    }
    if (line_.isOpen())
        return;
    // Opening starts with an empty input, whether or not the device opens.
    input_.clear();
    line_.open();
}

void SerialPort::setInBufferCount(int count) {
    if (count != 0)
        return;
    // Bytes the line has already read but not yet reported count as waiting: they go too.
    readWaiting();
    input_.clear();
}

void SerialPort::setOutBufferCount(int count) {
    if (count != 0)
        return;
    line_.discardOutput();
}

QByteArray SerialPort::Input() {
    readWaiting();
    return inputLen_ > 0 ? input_.take(inputLen_) : input_.takeAll();
}

void SerialPort::readWaiting() {
    readingWaiting_ = true;
    line_.readWaiting();
    readingWaiting_ = false;
}

void SerialPort::arrived(const QByteArray& bytes) {
    input_.append(bytes);
    if (!readingWaiting_ && input_.raiseReceive())
        raise(comEvReceive);
}

void SerialPort::raise(int16_t code) {
    pendingEvents_.push_back(code);
    if (deliveryPosted_)
        return;
    deliveryPosted_ = true;
    QMetaObject::invokeMethod(this, &SerialPort::deliverEvents, Qt::QueuedConnection);
}

void SerialPort::deliverEvents() {
    deliveryPosted_ = false;
    std::vector<int16_t> events;
    events.swap(pendingEvents_);
    for (const int16_t code : events) {
        if (code == comEvReceive) {
            // The bytes may have been taken, or the threshold raised, since they arrived.
            if (!input_.receiveDelivered())
                continue;
        }
        commEvent_ = code;
        Q_EMIT OnComm();
    }
}

} // namespace t7k5
