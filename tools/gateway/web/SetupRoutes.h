#pragma once

#include "BearerToken.h"
#include "HttpServer.h"
#include "LineScan.h"
#include "Routes.h"
#include "WebSource.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

namespace t7k5::web {

// The set-up paths of the API, over the line's sensor client:
//   GET  /api/sensors/NAME/parameters          every row in one batch read
//   PUT  /api/sensors/NAME/address             {"address": NEW}: 409 when something answers at NEW, 200 once
//   PUT  /api/line/devices/ADDR/address        a read at NEW proves it (the second for a device found on the
//                                              line and not configured)
//   POST /api/line/scan {"from": A, "to": B}   the search for sensors (202); GET gives its progress
//   GET  /api/line                             the line's figures, its polls by status, its noise bytes
// Writes (the address, the scan) need [http] writes = true and the bearer token; reading follows the rest of
// the API (the token with protect_all).
class SetupRoutes : public QObject {
    Q_OBJECT
public:
    // The line's traffic and each sensor's polls come from the source.
    SetupRoutes(WebSource& source, bool writes, const std::optional<BearerToken>& token,
                QObject* parent = nullptr);

    // The client address's share of the line, which the parameter rows' calls count in too.
    struct LineShare {
        std::function<bool(const HttpRequest&, const HttpResponder&)> take;
        std::function<void(const QHostAddress&)> release;
    };
    void setLineShare(LineShare share) { share_ = std::move(share); }

    static bool Serves(Route route);
    void handle(const RouteMatch& match, const HttpRequest& request, HttpResponder responder);

    const LineScan& scan() const { return scan_; }
    quint64 noiseBytes() const { return noiseBytes_; }

Q_SIGNALS:
    // A message for the stream: the scan's progress ({"type":"scan"}); a frame on the line
    // ({"type":"frame"}), for the clients that asked for frames only.
    void streamMessage(const QByteArray& message, bool framesOnly);

private:
    bool writeAllowed(const HttpRequest& request, HttpResponder& responder) const;
    quintptr ownedBy(const HttpResponder& responder);
    void parameters(const HttpRequest& request, const QString& sensor, HttpResponder responder);
    bool takeLineCall(const HttpRequest& request, const HttpResponder& responder);
    void releaseLineCall(const QHostAddress& peer);
    void address(const HttpRequest& request, int address, bool configured, const QString& sensor,
                 HttpResponder responder);
    void startScan(const HttpRequest& request, HttpResponder responder);
    HttpResponse lineJson() const;
    std::optional<SensorConfig> setupOf(const QString& sensor) const;
    void frame(const QString& direction, const QByteArray& bytes, const QString& verdict);

    WebSource& source_;
    bool writes_;
    const std::optional<BearerToken>& token_;
    LineScan scan_;
    quint64 noiseBytes_ = 0;
    LineShare share_;
};

// {"address": N} with N a sensor address (1 .. 247); nothing, with the reason, otherwise.
std::optional<int> AddressOfBody(const QByteArray& body, QString* refusal);
// {"from": A, "to": B}, each a sensor address and A <= B; {} or a missing key takes 1 and 247.
std::optional<std::pair<int, int>> ScanRangeOfBody(const QByteArray& body, QString* refusal);

} // namespace t7k5::web
