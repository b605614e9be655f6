#include "Routes.h"

#include <QByteArrayList>
#include <QUrl>
#include <optional>

namespace t7k5::web {

namespace {
// A path segment as text; a segment that decodes to a slash or a control is no name of ours.
std::optional<QString> Segment(const QByteArray& raw) {
    const QString text = QUrl::fromPercentEncoding(raw);
    for (const QChar c : text)
        if (c == QLatin1Char('/') || c.unicode() < 0x20)
            return std::nullopt;
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

RouteMatch MatchRoute(QByteArrayView path) {
    if (path == "/")
        return {Route::Page, {}, {}, {}};
    QByteArrayList parts = path.toByteArray().split('/');
    if (parts.size() < 2 || !parts.front().isEmpty())
        return {};
    parts.removeFirst();
    if (parts.size() == 1 && parts[0] == "metrics")
        return {Route::Metrics, {}, {}, {}};
    if (parts.size() == 2 && parts[0] == "assets") {
        const auto file = Segment(parts[1]);
        return file ? RouteMatch{Route::Asset, {}, {}, *file} : RouteMatch{};
    }
    if (parts.empty() || parts[0] != "api")
        return {};
    if (parts.size() == 2 && parts[1] == "sensors")
        return {Route::Sensors, {}, {}, {}};
    if (parts.size() == 2 && parts[1] == "stream")
        return {Route::Stream, {}, {}, {}};
    if (parts.size() < 4 || parts[1] != "sensors")
        return {};
    const auto sensor = Segment(parts[2]);
    if (!sensor)
        return {};
    if (parts.size() == 4 && parts[3] == "history")
        return {Route::History, *sensor, {}, {}};
    if (parts.size() == 5 && parts[3] == "parameters") {
        const auto row = Segment(parts[4]);
        return row ? RouteMatch{Route::Parameter, *sensor, *row, {}} : RouteMatch{};
    }
    return {};
}

QByteArray AllowedMethods(Route route) {
    switch (route) {
    case Route::None:
        return {};
    case Route::Parameter:
        return "GET, PUT";
    case Route::Stream:
        return "GET";
    default:
        return "GET, HEAD";
    }
}

bool Allows(Route route, QByteArrayView method) {
    for (const QByteArray& allowed : AllowedMethods(route).split(','))
        if (allowed.trimmed() == method)
            return true;
    return false;
}

} // namespace t7k5::web
