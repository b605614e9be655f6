/*
 * Maps a request path to a route with its decoded names, and tells which methods a route takes.
 * MatchRoute refuses any path that steps up, splits the rest at its slashes and compares the parts
 * one by one; only the parts that carry a name are decoded, by Segment. A path that fits nothing
 * gives a default RouteMatch.
 */
#include "Routes.h"

#include <QByteArrayList>
#include <QUrl>
#include <optional>

namespace t7k5::web {

namespace {
// A path segment as text; a segment that decodes to a slash or a control is no name of ours.
std::optional<QString> Segment(const QByteArray& raw) {
    // Decoding comes after the split, so an encoded slash (%2F) cannot add a path level; it is
    // refused here instead.
    const QString text = QUrl::fromPercentEncoding(raw);
    for (const QChar c : text)
        if (c == QLatin1Char('/') || c.unicode() < 0x20)
            return std::nullopt;
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

namespace {
// A step up ("..") however it is written: plain, percent-encoded once or again, with a backslash.
bool StepsUp(QByteArrayView path) {
    QByteArray text = path.toByteArray();
    // Each round checks, then decodes once more: %252e%252e becomes %2e%2e, then "..", which the
    // third round finds. A text that decoding leaves unchanged is settled and passes.
    for (int round = 0; round < 4; ++round) {
        if (text.contains("..") || text.contains('\\'))
            return true;
        const QByteArray decoded = QByteArray::fromPercentEncoding(text);
        if (decoded == text)
            return false;
        text = decoded;
    }
    return true; // still encoded after that many rounds: no name of ours
}
} // namespace

RouteMatch MatchRoute(QByteArrayView path) {
    if (StepsUp(path))
        return {};
    if (path == "/")
        return {Route::Page, {}, {}, {}, {}};
    QByteArrayList parts = path.toByteArray().split('/');
    // A path that starts with a slash splits into an empty first part; anything else is refused.
    if (parts.size() < 2 || !parts.front().isEmpty())
        return {};
    // From here parts[0] is the first name. A trailing slash leaves an empty last part, so
    // /metrics/ does not match.
    parts.removeFirst();
    if (parts.size() == 1 && parts[0] == "metrics")
        return {Route::Metrics, {}, {}, {}, {}};
    if (parts.size() == 2 && parts[0] == "assets") {
        const auto file = Segment(parts[1]);
        return file ? RouteMatch{Route::Asset, {}, {}, *file, {}} : RouteMatch{};
    }
    if (parts.size() == 1 && parts[0] == "line")
        return {Route::LinePage, {}, {}, {}, {}};
    if (parts.size() == 3 && parts[0] == "sensors" && parts[2] == "setup") {
        const auto sensor = Segment(parts[1]);
        return sensor ? RouteMatch{Route::SetupPage, *sensor, {}, {}, {}} : RouteMatch{};
    }
    if (parts.empty() || parts[0] != "api")
        return {};
    if (parts.size() == 2 && parts[1] == "sensors")
        return {Route::Sensors, {}, {}, {}, {}};
    if (parts.size() == 2 && parts[1] == "stream")
        return {Route::Stream, {}, {}, {}, {}};
    // Everything under /api/line is settled in this block and does not fall through to the sensors
    // below.
    if (parts.size() >= 2 && parts[1] == "line") {
        if (parts.size() == 2)
            return {Route::Line, {}, {}, {}, {}};
        if (parts.size() == 3 && parts[2] == "scan")
            return {Route::Scan, {}, {}, {}, {}};
        // For /api/line/devices/7/address the device is "7", passed on as text; whether it is a
        // valid address is not checked here.
        if (parts.size() == 5 && parts[2] == "devices" && parts[4] == "address") {
            const auto device = Segment(parts[3]);
            return device ? RouteMatch{Route::DeviceAddress, {}, {}, {}, *device} : RouteMatch{};
        }
        return {};
    }
    if (parts.size() < 4 || parts[1] != "sensors")
        return {};
    // Decoded once for all the sensor routes below, so an empty or unfit name refuses each of
    // them.
    const auto sensor = Segment(parts[2]);
    if (!sensor)
        return {};
    if (parts.size() == 4 && parts[3] == "history")
        return {Route::History, *sensor, {}, {}, {}};
    if (parts.size() == 4 && parts[3] == "parameters")
        return {Route::Parameters, *sensor, {}, {}, {}};
    if (parts.size() == 4 && parts[3] == "address")
        return {Route::SensorAddress, *sensor, {}, {}, {}};
    if (parts.size() == 5 && parts[3] == "parameters") {
        const auto row = Segment(parts[4]);
        return row ? RouteMatch{Route::Parameter, *sensor, *row, {}, {}} : RouteMatch{};
    }
    return {};
}

// A route not named here takes GET and HEAD, so a new one that writes needs its own case.
QByteArray AllowedMethods(Route route) {
    switch (route) {
    case Route::None:
        return {};
    case Route::Parameter:
        return "GET, PUT";
    case Route::Parameters:
    case Route::Stream:
        return "GET";
    case Route::SensorAddress:
    case Route::DeviceAddress:
        return "PUT";
    case Route::Scan:
        return "GET, POST";
    default:
        return "GET, HEAD";
    }
}

bool Allows(Route route, QByteArrayView method) {
    // The list is split at the commas, which leaves a space before the second method, hence
    // trimmed(). The comparison is case-sensitive: "get" is not allowed. Route::None gives an
    // empty list, which no real method matches.
    for (const QByteArray& allowed : AllowedMethods(route).split(','))
        if (allowed.trimmed() == method)
            return true;
    return false;
}

} // namespace t7k5::web
