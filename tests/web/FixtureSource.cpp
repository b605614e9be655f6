#include "FixtureSource.h"

namespace t7k5::web::test {

SensorReading GoodReading(const QString& sensor, int address, const QDateTime& time,
                          const std::array<uint16_t, MeasurementCount>& raw, double responseMs) {
    SensorReading reading;
    reading.sensor = sensor;
    reading.address = address;
    reading.time = time;
    reading.status = QStringLiteral("ok");
    reading.responseMs = responseMs;
    reading.values = DecodeMeasurement(raw);
    return reading;
}

SensorReading FailedReading(const QString& sensor, int address, const QDateTime& time, const QString& status,
                            double responseMs) {
    SensorReading reading;
    reading.sensor = sensor;
    reading.address = address;
    reading.time = time;
    reading.status = status;
    if (status != QLatin1String("timeout"))
        reading.responseMs = responseMs;
    return reading;
}

} // namespace t7k5::web::test
