/*
 * Puts the same measurement query through two clients: the program's own window, driven by its
 * event loop, and libmodbus as a blocking call. Each is opened, queried and closed in the same way
 * and returns times, or nothing on failure. query() uses the window or the context unchecked, so
 * open() must have succeeded first.
 */
#include "Clients.h"

#include "Controls.h"
#include "MainWindow.h"
#include "MeasurementQuery.h"
#include "SerialPort.h"
#include "Support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <modbus.h>

namespace t7k5::bench {

// Defined here, with the destructor, because the header only declares MainWindow and unique_ptr
// needs the whole type to delete it.
WindowClient::WindowClient() = default;

WindowClient::~WindowClient() {
    close();
}

bool WindowClient::open(const QString& portMapDir, int com, int baud) {
    close();
    const QString settings = dir_.filePath(QStringLiteral("comm.set"));
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("%1,%2\r\n").arg(com).arg(baud).toLatin1());
    file.close();
    window_ = std::make_unique<MainWindow>(WindowConfig{settings, portMapDir}, &boxes_);
    window_->load();
    window_->show();
    // Lets the window handle its first events before the port's state is read.
    idle(20);
    return window_->serialPort().PortOpen();
}

void WindowClient::close() {
    window_.reset();
}

void WindowClient::idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<QueryTimes> WindowClient::query(int timeoutMs) {
    QLineEdit* value = window_->controls().txtValue[0];
    // The box changes only when its text does: start each query from a text no reply gives.
    value->setText(QStringLiteral("-"));

    QueryTimes t;
    QEventLoop loop;
    // Connected after the "-" is set, so that this change is not taken for a reply.
    const auto changed = QObject::connect(value, &QLineEdit::textChanged, &loop, [&] {
        t.doneNs = NowNs();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    t.startNs = NowNs();
    comDoOnce_Click(window_->form());
    t.sentNs = NowNs();
    // The text may already have changed inside the handler. The quit() would then have come before
    // exec(), which forgets it and would wait for the time-out.
    if (t.doneNs == 0)
        loop.exec();
    QObject::disconnect(changed);
    if (t.doneNs == 0)
        return std::nullopt;
    return t;
}

ModbusClient::~ModbusClient() {
    close();
}

bool ModbusClient::open(const QString& device, int baud) {
    close();
    ctx_ = modbus_new_rtu(device.toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (!ctx_) {
        error_ = QString::fromLocal8Bit(modbus_strerror(errno));
        return false;
    }
    modbus_set_slave(ctx_, 100);
    modbus_set_response_timeout(ctx_, 2, 0);
    if (modbus_connect(ctx_) != 0) {
        error_ = QString::fromLocal8Bit(modbus_strerror(errno));
        modbus_free(ctx_);
        // Cleared so that a later close() does not free it again.
        ctx_ = nullptr;
        return false;
    }
    return true;
}

void ModbusClient::close() {
    if (!ctx_)
        return;
    modbus_close(ctx_);
    modbus_free(ctx_);
    ctx_ = nullptr;
}

std::optional<QueryTimes> ModbusClient::query() {
    uint16_t registers[5] = {};
    QueryTimes t;
    t.startNs = NowNs();
    t.sentNs = t.startNs; // the call writes the request itself
    const int read = modbus_read_registers(ctx_, 0, 5, registers);
    t.doneNs = NowNs();
    if (read != 5) {
        error_ = QString::fromLocal8Bit(modbus_strerror(errno));
        modbus_flush(ctx_); // what is left of a late reply must not count towards the next
        return std::nullopt;
    }
    t.firstRegister = registers[0];
    return t;
}

} // namespace t7k5::bench
