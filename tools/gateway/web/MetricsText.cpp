/*
 * Turns one snapshot of the gateway's figures into the text a Prometheus server scrapes.
 * MetricsText goes through the metric families in a fixed order: Family writes a family's head,
 * then Sample writes a line for each labelled value, and both append to the same buffer. The order
 * of calls matters, because a family's samples must follow its own head with no other family
 * between them; that is why each per-sensor family loops over the sensors again. Names, ports and
 * statuses pass through EscapeLabelValue on their way into labels.
 */
#include "MetricsText.h"

#include "RegisterMap.h"

#include <functional>

namespace t7k5::web {

namespace {

// One row gives one gauge family, so a further measurement needs only a row in the table below.
// The channel doubles as the index into a reading's values.
struct ValueFamily {
    MeasurementChannel channel;
    const char* name;
    const char* help;
    // A factor applied when the sample is written: with 10.0 a reading of 52 goes out as 520.
    double scale; // from the sensor's unit to the metric's
};

// The sensor reports illuminance in whole tens of lux (the window's "*10 LUX"): the metric is in lux.
constexpr ValueFamily ValueFamilies[] = {
    {MeasurementChannel::AirTemperature, "t7k5_air_temperature_celsius",
     "Air temperature of the last good reading.", 1.0},
    {MeasurementChannel::AirHumidity, "t7k5_air_humidity_percent",
     "Relative air humidity of the last good reading, in percent.", 1.0},
    {MeasurementChannel::Illuminance, "t7k5_illuminance_lux",
     "Illuminance of the last good reading (the sensor counts tens of lux).", 10.0},
    {MeasurementChannel::SoilTemperature, "t7k5_soil_temperature_celsius",
     "Soil temperature of the last good reading.", 1.0},
    {MeasurementChannel::SoilMoisture, "t7k5_soil_moisture_percent",
     "Soil moisture of the last good reading, in percent.", 1.0},
};

// Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 goes out as 0.3,
// where 17 digits would show 0.30000000000000004.
QByteArray Number(double value) {
    return QByteArray::number(value, 'g', 15);
}

// Returns the pairs without their braces, so that a caller can append a further label (status, le)
// before Sample closes the set.
QByteArray SensorLabels(const SensorConfig& setup) {
    return "sensor=\"" + EscapeLabelValue(setup.name) + "\",address=\"" + QByteArray::number(setup.address) +
           '"';
}

// To be called once for each family, before its samples. The help text goes out as given, so it
// must hold no line feed or backslash.
void Family(QByteArray& out, const char* name, const char* type, const char* help) {
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// A sample is one line ended by a line feed, such as t7k5_sensor_online{sensor="a",address="1"} 1.
// The labels must come already escaped.
void Sample(QByteArray& out, const QByteArray& name, const QByteArray& labels, const QByteArray& value) {
    out += name;
    // Without labels the braces go too: the line is then just the name, a space and the value.
    if (!labels.isEmpty())
        out += '{' + labels + '}';
    out += ' ' + value + '\n';
}

} // namespace

// Works in one pass over the UTF-8 bytes, so a backslash it adds is not escaped again. The bytes
// of a multi-byte character are all above 0x7F and cannot be taken for one of the three escaped
// characters.
QByteArray EscapeLabelValue(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray MetricsText(const MetricsSnapshot& snapshot) {
    QByteArray out;
    // Families outside, sensors inside: the other way round would scatter a family's samples over
    // the text.
    for (const ValueFamily& family : ValueFamilies) {
        Family(out, family.name, "gauge", family.help);
        // A sensor that has had no good reading yet gets no sample at all, since a 0 would pass
        // for a measured value.
        for (const SensorMetrics& sensor : snapshot.sensors) {
            if (!sensor.lastGood)
                continue;
            // The last good reading must carry its values: they are read here without a test.
            const double value = sensor.lastGood->values->values[static_cast<int>(family.channel)];
            Sample(out, family.name, SensorLabels(sensor.setup), Number(value * family.scale));
        }
    }

    Family(out, "t7k5_last_good_reading_age_seconds", "gauge",
           "Seconds since the sensor's last good reading ended.");
    // The age is left out until there is one, for the same reason as the values above.
    for (const SensorMetrics& sensor : snapshot.sensors)
        if (sensor.lastGoodAgeSeconds)
            Sample(out, "t7k5_last_good_reading_age_seconds", SensorLabels(sensor.setup),
                   Number(*sensor.lastGoodAgeSeconds));

    Family(out, "t7k5_sensor_online", "gauge",
           "1 while the sensor answers, 0 once it has missed its configured number of polls.");
    // Unlike the values, this goes out for every sensor in the snapshot, so one that has never
    // answered still shows up.
    for (const SensorMetrics& sensor : snapshot.sensors)
        Sample(out, "t7k5_sensor_online", SensorLabels(sensor.setup), sensor.online ? "1" : "0");

    Family(out, "t7k5_polls_total", "counter", "Polls of the sensor, by what came of them.");
    // A status gets its series with the first poll that ended that way; until then it is absent
    // rather than 0.
    for (const SensorMetrics& sensor : snapshot.sensors)
        for (auto it = sensor.polls.byStatus().cbegin(); it != sensor.polls.byStatus().cend(); ++it)
            Sample(out, "t7k5_polls_total",
                   SensorLabels(sensor.setup) + ",status=\"" + EscapeLabelValue(it.key()) + '"',
                   QByteArray::number(it.value()));

    Family(out, "t7k5_response_time_seconds", "histogram",
           "Time from a poll's request handed to the line to its reply's last byte, for answered polls.");
    // The buckets are cumulative already, as the format wants: PollStatistics::add counts a reply
    // of 0.2 s in every bucket whose bound is 0.2 or more. Summing them here would count replies
    // twice.
    for (const SensorMetrics& sensor : snapshot.sensors) {
        const QByteArray labels = SensorLabels(sensor.setup);
        const auto& buckets = sensor.polls.buckets();
        for (std::size_t k = 0; k < buckets.size(); ++k)
            Sample(out, "t7k5_response_time_seconds_bucket",
                   labels + ",le=\"" + Number(PollStatistics::BucketBounds[k]) + '"',
                   QByteArray::number(buckets[k]));
        // The +Inf bucket must equal the _count sample, so both take answered(). A reply slower
        // than the last bound shows only here among the buckets.
        Sample(out, "t7k5_response_time_seconds_bucket", labels + ",le=\"+Inf\"",
               QByteArray::number(sensor.polls.answered()));
        Sample(out, "t7k5_response_time_seconds_sum", labels, Number(sensor.polls.responseSecondsSum()));
        Sample(out, "t7k5_response_time_seconds_count", labels, QByteArray::number(sensor.polls.answered()));
    }

    // The port needs escaping like any name: a Windows port such as \\.\COM10 holds backslashes.
    const QByteArray line = "line=\"" + EscapeLabelValue(snapshot.line.port) + '"';
    Family(out, "t7k5_line_up", "gauge", "1 while the gateway holds the serial line open.");
    Sample(out, "t7k5_line_up", line, snapshot.line.up ? "1" : "0");
    Family(out, "t7k5_line_queue_length", "gauge", "Exchanges waiting for the line.");
    Sample(out, "t7k5_line_queue_length", line, QByteArray::number(snapshot.line.queueLength));
    Family(out, "t7k5_line_use_ratio", "gauge", "Share of time the line carries an exchange, 0 to 1.");
    Sample(out, "t7k5_line_use_ratio", line, Number(snapshot.line.use));
    Family(out, "t7k5_line_reconnects_total", "counter",
           "Times the gateway opened the line again after losing it.");
    Sample(out, "t7k5_line_reconnects_total", line, QByteArray::number(snapshot.line.reconnects));

    // With no broker in the snapshot its families are left out whole, heads included, so that 0
    // for connected means a lost broker and not an unused one.
    if (snapshot.broker) {
        const QByteArray broker = "broker=\"" + EscapeLabelValue(snapshot.broker->broker) + '"';
        Family(out, "t7k5_mqtt_connected", "gauge", "1 while the gateway is connected to the MQTT broker.");
        Sample(out, "t7k5_mqtt_connected", broker, snapshot.broker->connected ? "1" : "0");
        Family(out, "t7k5_mqtt_queued_readings", "gauge", "Readings waiting for the broker.");
        Sample(out, "t7k5_mqtt_queued_readings", broker, QByteArray::number(snapshot.broker->queuedReadings));
        Family(out, "t7k5_mqtt_published_messages_total", "counter",
               "Messages handed to the broker: states, values, availability and discovery.");
        Sample(out, "t7k5_mqtt_published_messages_total", broker,
               QByteArray::number(snapshot.broker->published));
        Family(
            out, "t7k5_mqtt_dropped_readings_total", "counter",
            "Readings given up before the broker took them, the oldest first, to make room for newer ones.");
        Sample(out, "t7k5_mqtt_dropped_readings_total", broker, QByteArray::number(snapshot.broker->dropped));
        Family(out, "t7k5_mqtt_reconnects_total", "counter",
               "Times the gateway connected to the broker again after losing it.");
        Sample(out, "t7k5_mqtt_reconnects_total", broker, QByteArray::number(snapshot.broker->reconnects));
    }

    // Left out in the same way when the snapshot has no store.
    if (snapshot.store) {
        const QByteArray file = "file=\"" + EscapeLabelValue(snapshot.store->file) + '"';
        Family(out, "t7k5_store_writing", "gauge",
               "1 while the store takes readings; 0 after a write failed (a full disk, a read-only folder).");
        Sample(out, "t7k5_store_writing", file, snapshot.store->writing ? "1" : "0");
        Family(out, "t7k5_store_unsent_readings", "gauge",
               "Readings in the store the broker has not yet taken.");
        Sample(out, "t7k5_store_unsent_readings", file, QByteArray::number(snapshot.store->unsent));
        Family(out, "t7k5_store_bytes", "gauge", "Bytes of the store's database in use.");
        Sample(out, "t7k5_store_bytes", file, QByteArray::number(snapshot.store->bytes));
        Family(out, "t7k5_store_write_failures_total", "counter",
               "Batches of readings the store could not write.");
        Sample(out, "t7k5_store_write_failures_total", file,
               QByteArray::number(snapshot.store->writeFailures));
    }

    Family(out, "t7k5_http_stream_clients", "gauge", "Clients holding the reading stream open.");
    Sample(out, "t7k5_http_stream_clients", {}, QByteArray::number(snapshot.streamClients));

    Family(out, "t7k5_connections_refused_total", "counter",
           "Connections refused or closed because a client went past one of the server's limits.");
    // One series for each pair of server and reason; with no refusals only the family's head goes
    // out.
    for (const NetworkRefusals& refusals : snapshot.refusals)
        for (const auto& [reason, count] : refusals.byReason)
            Sample(out, "t7k5_connections_refused_total",
                   "server=\"" + refusals.server + "\",reason=\"" + EscapeLabelValue(reason) + '"',
                   QByteArray::number(count));
    return out;
}

} // namespace t7k5::web
