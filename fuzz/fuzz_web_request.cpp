// The web face's own reading of a request that the HTTP server has framed: the routing of its target and
// the JSON body of a parameter write.
//
// Input: a request target (the bytes up to the first line feed, as libmicrohttpd hands it over, escapes
// kept) and a body (the rest).
//
// What must hold:
// - a target that names a route holds no step up ("..", a backslash) however it is percent-encoded;
// - a route's sensor name, row and asset file decode to text without a slash or a control character, and
//   an asset is one of the page's files at most (no folder);
// - the methods a route takes are GET, HEAD, PUT and POST only: PUT only on a parameter row or an address,
//   POST only on the search for sensors;
// - a body is written only when it is exactly {"value": N} with N a whole number (once, no exponent, no
//   fraction but zeros), and then the register value is N's as the row's rule gives it; otherwise it is
//   refused with a reason;
// - an address body is taken only as {"address": N} with N a sensor address, and a search's range only as
//   sensor addresses from <= to; whatever else is refused with a reason.
#include "Limits.h"
#include "ParameterRequests.h"
#include "RegisterMap.h"
#include "Routes.h"
#include "SetupRoutes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace t7k5;
using namespace t7k5::web;

namespace {

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz_web_request: %s\n", what);
        std::abort();
    }
}

bool CleanName(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    return true;
}

bool StepsUpSomehow(const QByteArray& target) {
    QByteArray text = target;
    for (int round = 0; round < 4; ++round) {
        if (text.contains("..") || text.contains('\\'))
            return true;
        text = QByteArray::fromPercentEncoding(text);
    }
    return text.contains("..") || text.contains('\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray target = lineEnd < 0 ? input : input.first(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.sliced(lineEnd + 1);

    const RouteMatch match = MatchRoute(target);
    if (match.route != Route::None) {
        Require(!StepsUpSomehow(target), "a route's target steps up");
        Require(target.startsWith('/'), "a route's target is not a path");
    }
    switch (match.route) {
    case Route::Asset:
        Require(CleanName(match.asset), "an asset's name holds a separator or a control");
        break;
    case Route::History:
        Require(CleanName(match.sensor), "a sensor's name holds a separator or a control");
        break;
    case Route::Parameter:
        Require(CleanName(match.sensor) && CleanName(match.row),
                "a row's names hold a separator or a control");
        break;
    case Route::Parameters:
    case Route::SensorAddress:
    case Route::SetupPage:
        Require(CleanName(match.sensor), "a sensor's name holds a separator or a control");
        break;
    case Route::DeviceAddress:
        Require(CleanName(match.device), "a device's address holds a separator or a control");
        break;
    default:
        break;
    }
    for (const char* method : {"GET", "HEAD", "PUT", "POST", "DELETE", "OPTIONS"}) {
        if (!Allows(match.route, method))
            continue;
        const QByteArray m(method);
        const bool writes = match.route == Route::Parameter || match.route == Route::SensorAddress ||
                            match.route == Route::DeviceAddress;
        Require(m == "GET" || m == "HEAD" || (m == "PUT" && writes) ||
                    (m == "POST" && match.route == Route::Scan),
                "a route takes a method it should not");
    }

    static const QRegularExpression whole(
        QStringLiteral("^\\s*\\{\\s*\"value\"\\s*:\\s*(-?(?:0|[1-9][0-9]*))(?:\\.0+)?\\s*\\}\\s*$"));
    for (const int row : {7, SignedParameterRow}) {
        const WriteValue value = ParameterWriteValue(row, body);
        if (!value.registerValue) {
            Require(!value.refusal.isEmpty(), "a refusal without a reason");
            continue;
        }
        const QRegularExpressionMatch number = whole.match(QString::fromUtf8(body));
        Require(number.hasMatch(), "a body written that is not {\"value\": N} with N whole, once");
        bool ok = false;
        const qint64 n = number.captured(1).toLongLong(&ok);
        Require(ok, "a written value beyond any number");
        Require(ParameterRegisterValue(row, n) == value.registerValue,
                "a register value not the row's rule's");
    }

    QString refusal;
    if (const auto address = AddressOfBody(body, &refusal))
        Require(IsSensorAddress(*address), "an address body taken that names no sensor address");
    else
        Require(!refusal.isEmpty(), "an address body refused without a reason");
    refusal.clear();
    if (const auto range = ScanRangeOfBody(body, &refusal))
        Require(IsSensorAddress(range->first) && IsSensorAddress(range->second) &&
                    range->first <= range->second,
                "a search's range taken that is no range of sensor addresses");
    else
        Require(!refusal.isEmpty(), "a search's range refused without a reason");
    return 0;
}
