// The parameter rows' commands from the broker: the topic a message came on and its payload, as any client
// of the broker may send them.
//
// Input: a topic (the bytes up to the first line feed) and a payload (the rest).
//
// What must hold:
// - a topic is taken as a command only under the prefix, for a sensor name that can stand in a topic, as
//   <prefix>/<name>/parameters/get or <prefix>/<name>/parameters/<key>/set, and a set's row is the one its
//   key names (or none);
// - a payload writes a row only when it is a plain decimal number, whole (a fraction of zeros at most), and
//   then its register value is the row's rule's; otherwise it is refused with a reason;
// - the error message for any of them is a JSON object with its key, value and reason.
#include "GatewayConfig.h"
#include "ParameterTopics.h"
#include "RegisterMap.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace t7k5;
using namespace t7k5::gateway;

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_mqtt_parameters: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QString topic = QString::fromUtf8(lineEnd < 0 ? input : input.first(lineEnd));
    const QByteArray payload = lineEnd < 0 ? QByteArray() : input.sliced(lineEnd + 1);

    for (const QString& prefix : {QStringLiteral("t7k5"), QStringLiteral("farm/t7k5")}) {
        const auto command = ParseParameterTopic(prefix, topic);
        if (!command)
            continue;
        Require(topic.startsWith(prefix + QLatin1Char('/')), "a command outside the prefix");
        Require(IsSensorName(command->sensor), "a command for a name that cannot stand in a topic");
        if (command->kind == ParameterCommand::Kind::Get) {
            Require(topic == ParametersGetTopic(prefix, command->sensor), "a get on another topic");
            continue;
        }
        Require(topic == ParameterSetTopic(prefix, command->sensor, command->key), "a set on another topic");
        Require(!command->row || QString::fromLatin1(ParameterKey(*command->row)) == command->key,
                "a set's row not the one its key names");
    }

    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]+)(?:\\.0+)?\\s*$"));
    for (const int row : {7, SignedParameterRow}) {
        const SetValue value = ParameterSetValue(row, payload);
        if (!value.registerValue) {
            Require(!value.refusal.isEmpty(), "a refusal without a reason");
            continue;
        }
        const QRegularExpressionMatch number = whole.match(QString::fromUtf8(payload));
        Require(number.hasMatch(), "a payload written that is no whole number");
        bool ok = false;
        const qint64 n = number.captured(1).toLongLong(&ok);
        Require(ok && ParameterRegisterValue(row, n) == value.registerValue,
                "a register value not the row's rule's");
    }

    const QJsonDocument error =
        QJsonDocument::fromJson(ParameterErrorPayload(QStringLiteral("k"), payload, QStringLiteral("r")));
    Require(error.isObject() && error.object().contains(QStringLiteral("value")) &&
                error.object().value(QStringLiteral("reason")).toString() == QLatin1String("r"),
            "an error message that is no JSON object with its value and reason");
    return 0;
}
