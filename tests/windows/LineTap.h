#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace t7k5::test {

// The serial line between the Windows program under Wine and its sensor, seen from outside: a
// pseudo-terminal whose device Wine opens as a COM port. Everything the program sends is recorded;
// with a sensor attached (the simulated sensor's device) the bytes are passed on both ways and the
// sensor's are recorded too; without one, the test writes the replies itself.
class LineTap : public QObject {
    Q_OBJECT
public:
    // A locked line is a device that refuses to be opened (its terminal is never unlocked).
    enum class Opens { Yes, Never };
    explicit LineTap(Opens opens = Opens::Yes);
    ~LineTap() override;

    bool isValid() const { return master_ >= 0 && (slave_ >= 0 || locked_); }
    // The device Wine opens for the COM port. Its line runs at NotSetUp baud until a program sets it up.
    static constexpr int NotSetUp = 50;
    const QString& devicePath() const { return devicePath_; }

    // Passes the line on to the sensor at device (the simulated sensor's pseudo-terminal).
    bool attachSensor(const QString& device);

    QByteArray fromProgram() const { return fromProgram_; }
    QByteArray fromSensor() const { return fromSensor_; }
    void forget();

    // Writes bytes to the program, as a sensor would.
    void writeToProgram(const QByteArray& bytes);
    // Runs the event loop until the program has sent at least count bytes, or timeoutMs passed.
    bool waitFromProgram(int count, int timeoutMs = 10000);
    bool waitFromSensor(int count, int timeoutMs = 10000);

    // The device goes away: the program's open port now leads nowhere, as when an adapter is pulled.
    void vanish();

private:
    void programBytes();
    void sensorBytes();

    int master_ = -1;
    // Held open by the tap, so that the line stays up while the program closes and reopens its port.
    int slave_ = -1;
    int sensor_ = -1;
    bool locked_ = false;
    QString devicePath_;
    QByteArray fromProgram_;
    QByteArray fromSensor_;
    std::unique_ptr<QSocketNotifier> masterNotifier_;
    std::unique_ptr<QSocketNotifier> sensorNotifier_;
};

} // namespace t7k5::test
