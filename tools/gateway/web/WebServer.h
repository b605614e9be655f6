#pragma once

#include "BearerToken.h"
#include "HttpServer.h"
#include "ReadingStream.h"
#include "SensorHistory.h"
#include "WebSource.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <memory>
#include <optional>

namespace t7k5::web {

class SetupRoutes;

// The [http] section of the gateway's file, as the web face takes it.
struct WebSettings {
    QHostAddress address{QHostAddress::LocalHost}; // listen, as the configuration read it
    quint16 port = 8080;                           // 0: a free port the system picks
    QString tokenFile;                             // empty: no token
    int historyMinutes = 1440;
    bool protectAll = false; // reading needs the token too
    bool writes = false;     // PUT on a parameter row reaches the line
    // Names a request's Host may give besides the listen address (a wildcard address takes any address).
    QStringList hostNames;
    ServerLimits limits;
    StreamLimits stream;
};

// The gateway's HTTP face: the page, the JSON API, the reading stream and /metrics, on the gateway's event
// loop. It keeps the history of every sensor from the readings the source reports; the latest and last good
// readings and the poll statistics are the gateway's, as the source gives them.
class WebServer : public QObject {
    Q_OBJECT
public:
    // Parameter requests of one client address that may wait for the line at once; more are answered 503.
    static constexpr int LineCallsPerAddress = 4;

    WebServer(const WebSettings& settings, WebSource& source, QObject* parent = nullptr);
    ~WebServer() override;

    // Reads the token file and starts listening. False, with the reason in error, when the settings cannot
    // be served: no token where one is needed, an address that does not parse or cannot be bound.
    bool start(QString* error);
    quint16 port() const { return http_.port(); }
    QString address() const;

    int streamClients() const;
    const SensorHistory* history(const QString& sensor) const;
    std::size_t historyBytes() const;
    // Refusals for a limit by reason: connections, stream clients.
    QHash<QString, quint64> refusals() const;

Q_SIGNALS:
    // A line for the gateway's log (refusals, each address at most once a minute).
    void logged(const QString& line);

private:
    void handle(const HttpRequest& request, HttpResponder responder);
    HttpResponse stream(const HttpRequest& request);
    bool hostAllowed(const HttpRequest& request) const;
    bool originAllowed(const HttpRequest& request) const;
    void refused(const QString& reason, const QHostAddress& peer, const QString& text);
    // One more of the client address's calls waiting for the line, or false (answered 503, counted) when it
    // has LineCallsPerAddress waiting already; each taken call is released once it has its result.
    bool takeLineCall(const HttpRequest& request, const HttpResponder& responder);
    void releaseLineCall(const QHostAddress& peer);
    void taken(const Reading& reading);
    void stateChanged();

    HttpResponse page(const QString& file) const;
    HttpResponse sensorsJson() const;
    HttpResponse historyJson(const QString& sensor, const QByteArray& query) const;
    HttpResponse metrics() const;
    void parameter(const HttpRequest& request, const QString& sensor, const QString& rowText,
                   HttpResponder responder);
    std::optional<SensorConfig> setupOf(const QString& sensor) const;
    bool readAllowed(const HttpRequest& request) const;

    WebSettings settings_;
    WebSource& source_;
    HttpServer http_;
    std::optional<BearerToken> token_;
    ReadingStream* stream_ = nullptr;
    SetupRoutes* setup_ = nullptr;
    QHash<QString, std::shared_ptr<SensorHistory>> histories_;
    QHostAddress address_;
    QHash<QString, int> lineCalls_; // parameter calls waiting for the line, by client address
};

} // namespace t7k5::web
