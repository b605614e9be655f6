/*
 * Builds and reads the MQTT topics and payloads through which a sensor's settable rows are read,
 * written and shown in Home Assistant. A command's topic is taken apart into sensor, kind, key and
 * row, and its payload is checked and turned into a register value or a reason for refusal. Other
 * functions write the answers as JSON and describe each row to the hub as a number entity. It all
 * rests on the same keys: they name the topic level, the JSON member and the entity. Nothing here
 * talks to a broker or a sensor, and no state is kept between calls.
 */
#include "ParameterTopics.h"

#include "Limits.h"
#include "ParameterRequests.h"
#include "RegisterMap.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace t7k5::gateway {

namespace {

// ParameterSubscriptions() spells this level out in its patterns, so a change here must be made
// there too.
constexpr const char* Parameters = "parameters";

// Used for both the configs and their removals, so that a removal hits the very topic its config
// was retained on.
QString NumberTopic(const QString& prefix, const QString& sensor, int row) {
    return QStringLiteral("homeassistant/number/%1/%2/config")
        .arg(DiscoveryNodeId(prefix, sensor), QString::fromLatin1(ParameterKey(row)));
}

// "air_temperature_offset" as the hub shows it: "Air temperature offset".
QString TitleOf(const char* key) {
    QString title = QString::fromLatin1(key);
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    return title;
}

} // namespace

QString ParametersTopic(const QString& prefix, const QString& sensor) {
    return prefix + QLatin1Char('/') + sensor + QLatin1Char('/') + QLatin1String(Parameters);
}

QString ParametersGetTopic(const QString& prefix, const QString& sensor) {
    return ParametersTopic(prefix, sensor) + QStringLiteral("/get");
}

QString ParametersErrorTopic(const QString& prefix, const QString& sensor) {
    return ParametersTopic(prefix, sensor) + QStringLiteral("/error");
}

QString ParameterSetTopic(const QString& prefix, const QString& sensor, const QString& key) {
    return ParametersTopic(prefix, sensor) + QLatin1Char('/') + key + QStringLiteral("/set");
}

// A "+" stands for exactly one level, so one pair of patterns serves all sensors. The error topic
// ends in neither "get" nor "set", so the gateway does not receive its own error messages.
std::vector<QString> ParameterSubscriptions(const QString& prefix) {
    return {prefix + QStringLiteral("/+/parameters/get"), prefix + QStringLiteral("/+/parameters/+/set")};
}

// With prefix "home", "home/attic/parameters/get" leaves attic, parameters, get: a Get. Four
// levels ending in "set" make a Set with the third as key. The prefix is cut off before splitting,
// so it may contain slashes itself. Any other shape, or a name IsSensorName() refuses, gives
// nothing.
std::optional<ParameterCommand> ParseParameterTopic(const QString& prefix, const QString& topic) {
    const QString head = prefix + QLatin1Char('/');
    if (!topic.startsWith(head))
        return std::nullopt;
    const QStringList levels = topic.sliced(head.size()).split(QLatin1Char('/'));
    if (levels.size() < 3 || levels[1] != QLatin1String(Parameters) || !IsSensorName(levels[0]))
        return std::nullopt;
    ParameterCommand command;
    command.sensor = levels[0];
    if (levels.size() == 3 && levels[2] == QLatin1String("get")) {
        command.kind = ParameterCommand::Kind::Get;
        return command;
    }
    if (levels.size() == 4 && levels[3] == QLatin1String("set") && !levels[2].isEmpty()) {
        command.kind = ParameterCommand::Kind::Set;
        command.key = levels[2];
        // A key that matches no row is not turned away here: the command still goes back, with the
        // key beside the lookup's result, so the caller has to check the row.
        command.row = ParameterRowOfKey(levels[2].toStdString());
        return command;
    }
    return std::nullopt;
}

// Gives either a register value or a text telling what the row takes. row goes to ParameterKey()
// unchecked, so it has to be a known one.
SetValue ParameterSetValue(int row, const QByteArray& payload) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,12}(\\.[0-9]{1,12})?$"));
    const QString text = QString::fromUtf8(payload).trimmed();
    const QString takes =
        QStringLiteral("%1: %2").arg(QString::fromLatin1(ParameterKey(row)), web::ParameterRangeText(row));
    if (!number.match(text).hasMatch())
        return {std::nullopt, QStringLiteral("not a number; %1").arg(takes)};
    const web::WriteValue value = web::ParameterNumberValue(row, text.toDouble());
    if (!value.registerValue)
        return {std::nullopt, takes};
    return {value.registerValue, {}};
}

// Rows that are not parameters are skipped, a later reading of the same row replaces the earlier
// one, and no readings give an empty object.
QByteArray ParametersPayload(const std::vector<ParameterReading>& readings) {
    QJsonObject o;
    for (const ParameterReading& reading : readings)
        if (IsParameterRow(reading.row))
            o.insert(QString::fromLatin1(ParameterKey(reading.row)), reading.value);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The refused value is echoed as a number where it is one: "12" gives 12, "abc" stays text. "nan"
// also stays text, since JSON has no such number.
QByteArray ParameterErrorPayload(const QString& key, const QByteArray& payload, const QString& reason) {
    bool isNumber = false;
    const QString text = QString::fromUtf8(payload).trimmed();
    const double number = text.toDouble(&isNumber);
    const QJsonObject o{{"key", key},
                        {"value", isNumber && std::isfinite(number) ? QJsonValue(number) : QJsonValue(text)},
                        {"reason", reason}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::vector<MqttMessage> ParameterDiscoveryMessages(const QString& prefix, const SensorConfig& sensor) {
    std::vector<MqttMessage> out;
    const QString node = DiscoveryNodeId(prefix, sensor.name);
    const QJsonObject device = DiscoveryDevice(prefix, sensor);
    const QJsonArray availability = DiscoveryAvailability(prefix, sensor.name);
    for (int row = FirstShownParameterRow; row <= LastParameterRow; ++row) {
        const QString key = QString::fromLatin1(ParameterKey(row));
        // The range as the row reads back: an unsigned row's negative numbers (two's complement) are left
        // out.
        const int low = row == SignedParameterRow ? LowestParameterValue : 0;
        QJsonObject o;
        o.insert(QStringLiteral("name"), TitleOf(ParameterKey(row)));
        o.insert(QStringLiteral("unique_id"), node + QLatin1Char('_') + key);
        o.insert(QStringLiteral("command_topic"), ParameterSetTopic(prefix, sensor.name, key));
        // All of a sensor's entities listen to this one topic; the template picks out each one's
        // own member, which must carry the key that ParametersPayload() writes.
        o.insert(QStringLiteral("state_topic"), ParametersTopic(prefix, sensor.name));
        o.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key));
        o.insert(QStringLiteral("min"), low);
        o.insert(QStringLiteral("max"), HighestValueOfRow(row));
        o.insert(QStringLiteral("step"), 1);
        o.insert(QStringLiteral("mode"), QStringLiteral("box"));
        o.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
        o.insert(QStringLiteral("availability"), availability);
        o.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
        o.insert(QStringLiteral("device"), device);
        out.push_back(
            {NumberTopic(prefix, sensor.name, row), QJsonDocument(o).toJson(QJsonDocument::Compact), true});
    }
    return out;
}

// Walks the same rows as ParameterDiscoveryMessages(); if the two ranges differed, some retained
// configs would stay at the broker and their entities in the hub.
std::vector<MqttMessage> ParameterDiscoveryRemovals(const QString& prefix, const QString& sensor) {
    std::vector<MqttMessage> out;
    for (int row = FirstShownParameterRow; row <= LastParameterRow; ++row)
        out.push_back({NumberTopic(prefix, sensor, row), QByteArray(), true});
    return out;
}

} // namespace t7k5::gateway
