#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace t7k5::web {

// The paths the gateway serves. These are a contract: scripts and dashboards use them.
enum class Route {
    None,      // no such path: 404
    Page,      // /
    Asset,     // /assets/FILE: the page's scripts, styles and the chart library
    Metrics,   // /metrics
    Sensors,   // /api/sensors
    History,   // /api/sensors/NAME/history
    Parameter, // /api/sensors/NAME/parameters/ROW
    Stream,    // /api/stream, a WebSocket of new readings
};

struct RouteMatch {
    Route route = Route::None;
    QString sensor; // History, Parameter: the NAME, percent-decoded
    QString row;    // Parameter: the ROW as written
    QString asset;  // Asset: the FILE
};

// Which route a request's path (before any '?') names.
RouteMatch MatchRoute(QByteArrayView path);

// The methods a route takes, as an Allow header lists them.
QByteArray AllowedMethods(Route route);
bool Allows(Route route, QByteArrayView method);

} // namespace t7k5::web
