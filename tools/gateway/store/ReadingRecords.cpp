/*
 * Converts readings to store records and back. Only the raw registers are kept, and ReadingOf
 * decodes them again, so a reading without values comes back without them.
 */
#include "ReadingRecords.h"

namespace t7k5::gateway {

StoredReading StoredOf(const Reading& reading) {
    StoredReading s;
    s.sensor = reading.sensor;
    s.address = reading.address;
    s.timeMs = reading.time.toMSecsSinceEpoch();
    s.status = reading.status;
    s.responseMs = reading.responseMs;
    if (reading.values)
        s.raw = reading.values->raw;
    s.sequence = reading.sequence;
    return s;
}

// The record has no replyEndNs, so it is 0 in the result.
Reading ReadingOf(const StoredReading& stored) {
    Reading r;
    r.sensor = stored.sensor;
    r.address = stored.address;
    r.time = QDateTime::fromMSecsSinceEpoch(stored.timeMs);
    r.status = stored.status;
    r.responseMs = stored.responseMs;
    if (stored.raw)
        r.values = DecodeMeasurement(*stored.raw);
    r.sequence = stored.sequence;
    return r;
}

} // namespace t7k5::gateway
