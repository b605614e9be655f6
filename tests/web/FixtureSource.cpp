/*
 * Builds readings and call results for tests, without any device. Good values go through the same
 * decoders as register data, so a test supplies raw numbers; failures carry a status and no
 * values.
 */
#include "FixtureSource.h"

namespace t7k5::web::test {

Reading GoodReading(const QString& sensor, int address, const QDateTime& time,
                    const std::array<uint16_t, MeasurementCount>& raw, double responseMs) {
    Reading reading;
    reading.sensor = sensor;
    reading.address = address;
    reading.time = time;
    reading.status = QStringLiteral("ok");
    reading.responseMs = responseMs;
    reading.values = DecodeMeasurement(raw);
    return reading;
}

Reading FailedReading(const QString& sensor, int address, const QDateTime& time, const QString& status,
                      double responseMs) {
    Reading reading;
    reading.sensor = sensor;
    reading.address = address;
    reading.time = time;
    reading.status = status;
    // A timed-out poll has no reply to time, so the responseMs passed in is ignored.
    if (status != QLatin1String("timeout"))
        reading.responseMs = responseMs;
    return reading;
}

SensorResult RowResult(int row, uint16_t raw, std::optional<uint16_t> written) {
    SensorResult result;
    result.status = ExchangeStatus::Ok;
    result.time = QDateTime::currentDateTimeUtc();
    const uint16_t registers[] = {raw};
    result.parameters = DecodeParameters(registers, row);
    // Without written, the result is a plain read. With written 5 and raw 7, it holds written 5
    // and readBack 7, and the parameters are decoded from 7.
    if (written) {
        result.written = written;
        result.readBack = raw;
    }
    return result;
}

SensorResult FailedResult(ExchangeStatus status, uint8_t exceptionCode) {
    SensorResult result;
    result.status = status;
    result.exceptionCode = exceptionCode;
    result.time = QDateTime::currentDateTimeUtc();
    result.failure = QStringLiteral("it failed: %1").arg(result.statusWord());
    return result;
}

} // namespace t7k5::web::test
