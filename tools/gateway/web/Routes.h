#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace t7k5::web {

// The paths the gateway serves. These are a contract: scripts and dashboards use them.
enum class Route {
    None,          // no such path: 404
    Page,          // /
    Asset,         // /assets/FILE: the page's scripts, styles and the chart library
    Metrics,       // /metrics
    Sensors,       // /api/sensors
    History,       // /api/sensors/NAME/history
    Parameter,     // /api/sensors/NAME/parameters/ROW (ROW: the row's number or its English key)
    Stream,        // /api/stream, a WebSocket of new readings
    SetupPage,     // /sensors/NAME/setup: the page's set-up view of one sensor
    LinePage,      // /line: the page's view of the line (its frames, the search for sensors)
    Parameters,    // /api/sensors/NAME/parameters: every row in one batch read
    SensorAddress, // /api/sensors/NAME/address
    DeviceAddress, // /api/line/devices/ADDR/address: a device on the line that is not configured
    Line,          // /api/line: the line's figures, its polls by status, its noise
    Scan,          // /api/line/scan: the search for sensors on the line
};

struct RouteMatch {
    Route route = Route::None;
    QString sensor; // History, Parameter, Parameters, SensorAddress, SetupPage: the NAME, percent-decoded
    QString row;    // Parameter: the ROW as written
    QString asset;  // Asset: the FILE
    QString device; // DeviceAddress: the ADDR as written
};

// Which route a request's path (before any '?') names.
RouteMatch MatchRoute(QByteArrayView path);

// The methods a route takes, as an Allow header lists them.
QByteArray AllowedMethods(Route route);
bool Allows(Route route, QByteArrayView method);

} // namespace t7k5::web
