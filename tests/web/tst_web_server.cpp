// The web face over real sockets on 127.0.0.1, against a fixture gateway: the API's answers and refusals,
// tokens, parameter rows through the sensor client's calls, bad and oversized requests beside good clients,
// the Host a request names, the limits by address and in all, the stream.
#include "EventStreamClient.h"
#include "FixtureSource.h"
#include "RawHttpClient.h"
#include "ReplyCheck.h"
#include "ReplyFrames.h"
#include "RequestFrames.h"
#include "WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace t7k5;
using namespace t7k5::web;
using namespace t7k5::web::test;

namespace {

// Starts a real WebServer for each test and talks to it through client sockets in the same
// process, so requests move only while the event loop runs, as in the QTRY macros and the clients'
// reads. The fixture source plays the gateway: take() feeds it readings, while parameter calls
// gather in its pending list until the test calls done() on them. A parameter test therefore
// sends, waits for the pending call, completes it, and only then reads the answer. Where a request
// must be refused, an empty pending list proves that it never reached the line.
constexpr const char* Token = "tok-9f2c1e";

// A body that is not a JSON object gives an empty one, so a wrong answer shows up as a failed
// comparison instead of a crash. Missing keys then read as 0, false or an empty string.
QJsonObject JsonOf(const RawResponse& response) {
    return QJsonDocument::fromJson(response.body).object();
}

} // namespace

class WebServerTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after every test function, and again for each row of a
    // table, so each row has its own source, server and token folder.
    void init();
    void cleanup();

    void sensorsShowConfigurationAndLatestReading();
    void historySinceAndItsRefusals();
    void metricsCountPolls();
    void unknownPathsAndWrongMethods_data();
    void unknownPathsAndWrongMethods();
    void headHasNoBody();
    void pageAndAssetsComeFromTheProgram();
    void parameterReadGoesThroughTheQueue();
    void parameterReadFailures_data();
    void parameterReadFailures();
    void writesOff();
    void writeNeedsTheToken_data();
    void writeNeedsTheToken();
    void writeIsReadBack();
    void writeValueGoesAsItsRegister_data();
    void writeValueGoesAsItsRegister();
    void writeBodyRefused_data();
    void writeBodyRefused();
    void protectAllNeedsTheTokenToRead();
    void settingsThatCannotBeServed_data();
    void settingsThatCannotBeServed();
    void badRequestsDoNotHarmOtherClients_data();
    void badRequestsDoNotHarmOtherClients();
    void slowClientTimesOutAndOthersGoOn();
    void keepAliveServesRequestsInOrder();
    void malformedRequestsRefused_data();
    void malformedRequestsRefused();
    void foldedHeaderIsOneValue();
    void requestComesInPieces();
    void answerAfterTheClientsHalfClose();
    void departedClientsCallsDropped();
    void lineCallsPerAddressBounded();
    void hostChecked_data();
    void hostChecked();
    void connectionsPerAddressBounded();
    void streamSendsEveryReadingToEveryClient();
    void streamRefusesAnotherSitesPage();
    void streamOnIpv6AcceptsItsOwnPage();
    void streamClientsPerAddressBounded();
    void streamClientThatTakesNothingIsClosed();
    void streamWithProtectAllNeedsTheToken();

private:
    // The settings come by value because their address and port are overwritten; the rest are the
    // test's own choice and must be set before the call.
    void startServer(WebSettings settings = {}, const QString& address = QStringLiteral("127.0.0.1"));
    QString tokenFile();

    // The server is built on a reference to the source, so the source must outlive it. Being
    // declared first, it is also destroyed last of the two.
    std::unique_ptr<FixtureSource> source_;
    std::unique_ptr<WebServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Chosen by the system at each start, so it is valid only once startServer has run.
    quint16 port_ = 0;
    // One fixed moment for each test: readings are placed relative to it, and the times expected
    // in the answers are worked out from the same value, exact to the millisecond.
    QDateTime now_;
};

void WebServerTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    source_ = std::make_unique<FixtureSource>();
    // Name, address on the line, polling interval in milliseconds, and the misses after which the
    // sensor counts as offline. The tests rely on these figures, such as address 7 for bed-3 and 9
    // for bed-4.
    source_->setups = {{QStringLiteral("bed-3"), 7, 1000, 3}, {QStringLiteral("bed-4"), 9, 2000, 5}};
    now_ = QDateTime::currentDateTimeUtc();
}

void WebServerTest::cleanup() {
    // The server goes first, since it holds a reference to the source and may still have requests
    // open on it.
    server_.reset();
    source_.reset();
}

// Writes the token with a line end, as an operator's file would have it, and returns the path. The
// QFile closes when the function returns, so the content is on disk before a server reads it.
QString WebServerTest::tokenFile() {
    const QString path = dir_->filePath(QStringLiteral("http.token"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(Token) + "\n");
    return path;
}

void WebServerTest::startServer(WebSettings settings, const QString& address) {
    settings.address = QHostAddress(address);
    // Port 0 lets the system pick a free one, so test programs running side by side do not
    // collide. The real number is read back once the server listens.
    settings.port = 0;
    server_ = std::make_unique<WebServer>(settings, *source_);
    QString error;
    // A failed check in a helper ends only the helper, not the test that called it: the failure is
    // recorded, and the calling test carries on.
    QVERIFY2(server_->start(&error), qPrintable(error));
    port_ = server_->port();
    QVERIFY(port_ != 0);
}

void WebServerTest::sensorsShowConfigurationAndLatestReading() {
    startServer();
    // A good reading followed by a timeout: "reading" must show the newest poll, the failure,
    // without any values, while "last_good" keeps the earlier one with its own time.
    source_->take(GoodReading("bed-3", 7, now_.addSecs(-2), {2345, 5678, 850, 1900, 65036}));
    source_->take(FailedReading("bed-3", 7, now_, QStringLiteral("timeout")));
    const RawResponse response = Fetch(port_, "GET", "/api/sensors");
    QCOMPARE(response.status, 200);
    QCOMPARE(response.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = JsonOf(response);
    QCOMPARE(body["line"].toObject()["port"].toString(), QStringLiteral("COM4"));
    QCOMPARE(body["line"].toObject()["up"].toBool(), true);
    const QJsonArray sensors = body["sensors"].toArray();
    QCOMPARE(sensors.size(), 2);
    const QJsonObject bed = sensors[0].toObject();
    QCOMPARE(bed["name"].toString(), QStringLiteral("bed-3"));
    QCOMPARE(bed["address"].toInt(), 7);
    QCOMPARE(bed["interval_ms"].toInt(), 1000);
    QCOMPARE(bed["offline_after_misses"].toInt(), 3);
    // One miss is below the three set for this sensor, so it still counts as online after the
    // timeout.
    QCOMPARE(bed["online"].toBool(), true);
    QCOMPARE(bed["reading"].toObject()["status"].toString(), QStringLiteral("timeout"));
    QVERIFY(!bed["reading"].toObject().contains("air_temperature_c"));
    const QJsonObject good = bed["last_good"].toObject();
    QCOMPARE(good["status"].toString(), QStringLiteral("ok"));
    QCOMPARE(good["air_temperature_c"].toDouble(), 23.45);
    QCOMPARE(good["air_humidity_rh"].toDouble(), 56.78);
    // Here the illuminance keeps the sensor's own unit, tens of lux, so 850 stays 850, while
    // /metrics gives the same reading as 8500 lux.
    QCOMPARE(good["illuminance_x10lx"].toDouble(), 850.0);
    QCOMPARE(good["soil_temperature_c"].toDouble(), 19.0);
    QCOMPARE(good["soil_moisture_pct"].toDouble(), -5.0);
    QCOMPARE(good["time"].toString(), now_.addSecs(-2).toString(Qt::ISODateWithMs));
    const QJsonObject other = sensors[1].toObject();
    QCOMPARE(other["online"].toBool(), false);
    // No poll of bed-4 was taken, so the key is left out altogether rather than sent as an empty
    // reading.
    QVERIFY(!other.contains("reading"));
}

void WebServerTest::historySinceAndItsRefusals() {
    startServer();
    // Ten readings from 10 s to 1 s before now, with raw temperatures 2000 to 2009. The newest
    // point is therefore 20.09 at now - 1 s, and stays so although a failed reading at now comes
    // after it.
    for (int k = 0; k < 10; ++k)
        source_->take(
            GoodReading("bed-3", 7, now_.addSecs(k - 10), {static_cast<uint16_t>(2000 + k), 0, 0, 0, 0}));
    source_->take(FailedReading("bed-3", 7, now_, QStringLiteral("crc"))); // not a point of the trend
    RawResponse all = Fetch(port_, "GET", "/api/sensors/bed-3/history");
    QCOMPARE(all.status, 200);
    QJsonObject body = JsonOf(all);
    QCOMPARE(body["time"].toArray().size(), 10);
    QCOMPARE(body["air_temperature_c"].toArray().last().toDouble(), 20.09);
    QCOMPARE(qint64(body["time"].toArray().last().toDouble()), now_.addSecs(-1).toMSecsSinceEpoch());

    // The bound is inclusive: since now - 3 s takes in the readings at -3, -2 and -1 s, three in
    // all. The value may be given in milliseconds since the epoch or, as below, in ISO form.
    const QByteArray sinceMs = QByteArray::number(now_.addSecs(-3).toMSecsSinceEpoch());
    QCOMPARE(
        JsonOf(Fetch(port_, "GET", "/api/sensors/bed-3/history?since=" + sinceMs))["time"].toArray().size(),
        3);
    // The colons of the ISO time are percent-encoded for the query, so this also checks that the
    // server decodes the value before reading it as a time. From now - 5 s on there are five
    // readings.
    const QByteArray sinceIso = QUrl::toPercentEncoding(now_.addSecs(-5).toString(Qt::ISODateWithMs));
    QCOMPARE(
        JsonOf(Fetch(port_, "GET", "/api/sensors/bed-3/history?since=" + sinceIso))["time"].toArray().size(),
        5);
    QCOMPARE(Fetch(port_, "GET", "/api/sensors/bed-3/history?since=yesterday").status, 400);
    QCOMPARE(Fetch(port_, "GET", "/api/sensors/nobody/history").status, 404);
    // A known sensor without readings has an empty history; only a name that is not configured is
    // a 404.
    QCOMPARE(JsonOf(Fetch(port_, "GET", "/api/sensors/bed-4/history"))["time"].toArray().size(), 0);
}

void WebServerTest::metricsCountPolls() {
    startServer();
    // All five readings carry the same time, yet each is a poll of its own, so the counter must
    // reach 5.
    for (int k = 0; k < 5; ++k)
        source_->take(GoodReading("bed-3", 7, now_, {2345, 5678, 850, 1900, 1234}));
    source_->take(FailedReading("bed-4", 9, now_, QStringLiteral("timeout")));
    const RawResponse response = Fetch(port_, "GET", "/metrics");
    QCOMPARE(response.status, 200);
    QCOMPARE(response.header("content-type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    QVERIFY(response.body.contains("t7k5_polls_total{sensor=\"bed-3\",address=\"7\",status=\"ok\"} 5\n"));
    QVERIFY(
        response.body.contains("t7k5_polls_total{sensor=\"bed-4\",address=\"9\",status=\"timeout\"} 1\n"));
    QVERIFY(response.body.contains("t7k5_illuminance_lux{sensor=\"bed-3\",address=\"7\"} 8500\n"));
    QVERIFY(response.body.contains("t7k5_line_use_ratio{line=\"COM4\"} 0.25\n"));
}

// An unknown path is a 404 without an Allow header; a known path with the wrong method is a 405
// that lists the methods it takes. The empty byte array in the last column stands for no header at
// all.
void WebServerTest::unknownPathsAndWrongMethods_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("allow");
    QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/nothing") << 404 << QByteArray();
    QTest::newRow("unknown api") << QByteArray("GET") << QByteArray("/api/sensors/bed-3/nothing") << 404
                                 << QByteArray();
    QTest::newRow("below the history")
        << QByteArray("GET") << QByteArray("/api/sensors/bed-3/history/anything") << 404 << QByteArray();
    QTest::newRow("below a row") << QByteArray("GET") << QByteArray("/api/sensors/bed-3/parameters/7/more")
                                 << 404 << QByteArray();
    QTest::newRow("unknown asset") << QByteArray("GET") << QByteArray("/assets/secret.txt") << 404
                                   << QByteArray();
    QTest::newRow("traversal") << QByteArray("GET") << QByteArray("/assets/%2E%2E%2Fapp.js") << 404
                               << QByteArray();
    // These two paths have a valid form, so they fail only at the lookup: the sensor is not
    // configured, and the last row is 24.
    QTest::newRow("unknown sensor's row")
        << QByteArray("GET") << QByteArray("/api/sensors/nobody/parameters/7") << 404 << QByteArray();
    QTest::newRow("row 25") << QByteArray("GET") << QByteArray("/api/sensors/bed-3/parameters/25") << 404
                            << QByteArray();
    QTest::newRow("POST sensors") << QByteArray("POST") << QByteArray("/api/sensors") << 405
                                  << QByteArray("GET, HEAD");
    QTest::newRow("DELETE metrics") << QByteArray("DELETE") << QByteArray("/metrics") << 405
                                    << QByteArray("GET, HEAD");
    QTest::newRow("PUT page") << QByteArray("PUT") << QByteArray("/") << 405 << QByteArray("GET, HEAD");
    QTest::newRow("POST row") << QByteArray("POST") << QByteArray("/api/sensors/bed-3/parameters/7") << 405
                              << QByteArray("GET, PUT");
    // The stream takes GET alone: unlike the other read-only pages here, it does not list HEAD.
    QTest::newRow("PUT stream") << QByteArray("PUT") << QByteArray("/api/stream") << 405 << QByteArray("GET");
    QTest::newRow("a step up") << QByteArray("GET") << QByteArray("/assets/../app.js") << 404 << QByteArray();
    QTest::newRow("a step up encoded twice")
        << QByteArray("GET") << QByteArray("/assets/%252E%252E%252Fapp.js") << 404 << QByteArray();
}

void WebServerTest::unknownPathsAndWrongMethods() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, allow);
    startServer();
    const RawResponse response = Fetch(port_, method, path, {}, method == "POST" ? "{}" : QByteArray());
    QCOMPARE(response.status, status);
    QCOMPARE(response.header("allow"), allow);
    // Every refusal in the table carries a JSON body with an "error" key, so a client can read
    // failures of both kinds the same way.
    QVERIFY(JsonOf(response).contains("error"));
    QVERIFY(source_->pending.isEmpty());
}

void WebServerTest::headHasNoBody() {
    startServer();
    RawHttpClient client(port_);
    client.write(Request("HEAD", "/metrics", "Connection: close\r\n"));
    // The answer to a HEAD announces the length of a body that never follows, so the end cannot be
    // found by counting bytes. The request asks for the connection to be closed, and the close
    // marks the end.
    QVERIFY(client.closedWithin(10'000));
    const QByteArray bytes = client.received();
    QVERIFY(bytes.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(bytes.contains("\r\nContent-Length: "));
    QVERIFY(!bytes.contains("Content-Length: 0\r\n"));
    QVERIFY(bytes.endsWith("\r\n\r\n")); // the headers of its GET, and nothing after them
}

void WebServerTest::pageAndAssetsComeFromTheProgram() {
    startServer();
    const RawResponse page = Fetch(port_, "GET", "/");
    QCOMPARE(page.status, 200);
    QCOMPARE(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
    QVERIFY(page.body.contains("/assets/uPlot.iife.min.js"));
    // With this policy the page may open requests and streams only to the server it came from.
    QVERIFY(page.header("content-security-policy").contains("connect-src 'self'"));
    const RawResponse chart = Fetch(port_, "GET", "/assets/uPlot.iife.min.js");
    QCOMPARE(chart.status, 200);
    QCOMPARE(chart.header("content-type"), QByteArray("text/javascript; charset=utf-8"));
    // The size tells the real chart library from a short placeholder or an error text sent with
    // status 200.
    QVERIFY(chart.body.size() > 10'000);
    QCOMPARE(Fetch(port_, "GET", "/assets/app.js").status, 200);
    QCOMPARE(Fetch(port_, "GET", "/assets/style.css").status, 200);
    QCOMPARE(Fetch(port_, "GET", "/assets/uPlot.LICENSE.txt").status, 200);
}

void WebServerTest::parameterReadGoesThroughTheQueue() {
    startServer();
    RawHttpClient client(port_);
    client.write(Request("GET", "/api/sensors/bed-3/parameters/23"));
    // The request is still unanswered at this point: the call has reached the source, and the
    // answer goes out only after done() is called on it.
    QTRY_COMPARE(source_->pending.size(), 1);
    const auto call = source_->pending.takeFirst();
    QVERIFY(!call.write);
    QCOMPARE(int(call.address), 7);
    QCOMPARE(call.row, 23);
    call.done(RowResult(23, 65526)); // row 23 is signed: -10
    const RawResponse response = client.read();
    QCOMPARE(response.status, 200);
    const QJsonObject body = JsonOf(response);
    QCOMPARE(body["row"].toInt(), 23);
    // The answer names the register beside the row; for row 23 that is 29.
    QCOMPARE(body["register"].toInt(), 29);
    QCOMPARE(body["value"].toInt(), -10);
    QCOMPARE(body["sensor"].toString(), QStringLiteral("bed-3"));
}

// The status tells where a call failed: 504 when the sensor stayed silent, 502 when it answered
// with an exception, and 503 when the call never went out because the line was down or the queue
// full.
void WebServerTest::parameterReadFailures_data() {
    QTest::addColumn<int>("how"); // 0 no reply, 1 exception, 2 not sent, 3 queue full
    QTest::addColumn<int>("status");
    QTest::newRow("no reply") << 0 << 504;
    QTest::newRow("exception") << 1 << 502;
    QTest::newRow("line down") << 2 << 503;
    QTest::newRow("queue full") << 3 << 503;
}

void WebServerTest::parameterReadFailures() {
    QFETCH(int, how);
    QFETCH(int, status);
    startServer();
    source_->queueFull = how == 3;
    RawHttpClient client(port_);
    client.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    // With a full queue the call is turned away at once and never becomes pending, so waiting for
    // it would only run into the time limit.
    if (how != 3) {
        QTRY_COMPARE(source_->pending.size(), 1);
        const auto pending = source_->pending.takeFirst();
        pending.done(how == 0   ? FailedResult(ExchangeStatus::Timeout)
                     : how == 1 ? FailedResult(ExchangeStatus::Exception, IllegalDataAddress)
                                : FailedResult(ExchangeStatus::Port));
    }
    const RawResponse response = client.read();
    QCOMPARE(response.status, status);
    QVERIFY(!JsonOf(response)["error"].toString().isEmpty());
}

void WebServerTest::writesOff() {
    WebSettings settings;
    settings.tokenFile = tokenFile();
    startServer(settings);
    // Writes are off in the settings, so the right token makes no difference: both tries get 403,
    // not 401, which would invite the client to try again with a token.
    for (const QByteArray& auth : {QByteArray(), QByteArray("Authorization: Bearer ") + Token + "\r\n"}) {
        const RawResponse response =
            Fetch(port_, "PUT", "/api/sensors/bed-3/parameters/7", auth, "{\"value\": 5}");
        QCOMPARE(response.status, 403);
    }
    QVERIFY(source_->pending.isEmpty());
}

void WebServerTest::writeNeedsTheToken_data() {
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("none") << QByteArray();
    // This token differs from the right one in its last character alone, and the next one stops
    // two characters short, so neither a near match nor a matching beginning may pass.
    QTest::newRow("wrong") << QByteArray("Authorization: Bearer tok-9f2c1f\r\n");
    QTest::newRow("prefix") << QByteArray("Authorization: Bearer tok-9f2c\r\n");
    QTest::newRow("basic") << QByteArray("Authorization: Basic dG9rLTlmMmMxZQ==\r\n");
    QTest::newRow("empty bearer") << QByteArray("Authorization: Bearer\r\n");
}

void WebServerTest::writeNeedsTheToken() {
    QFETCH(QByteArray, authorization);
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.writes = true;
    startServer(settings);
    const RawResponse response =
        Fetch(port_, "PUT", "/api/sensors/bed-3/parameters/7", authorization, "{\"value\": 5}");
    QCOMPARE(response.status, 401);
    // A 401 must name the scheme it expects, which tells a client to send a bearer token.
    QCOMPARE(response.header("www-authenticate"), QByteArray("Bearer"));
    QVERIFY(source_->pending.isEmpty());
    // Reading needs no token.
    QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
}

void WebServerTest::writeIsReadBack() {
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.writes = true;
    startServer(settings);
    RawHttpClient client(port_);
    client.write(Request("PUT", "/api/sensors/bed-4/parameters/23",
                         QByteArray("Authorization: Bearer ") + Token + "\r\n", "{\"value\": -10}"));
    QTRY_COMPARE(source_->pending.size(), 1);
    const auto write = source_->pending.takeFirst();
    QVERIFY(write.write);
    QCOMPARE(int(write.address), 9);
    QCOMPARE(write.row, 23);
    QCOMPARE(int(write.value), 65526);
    // The third argument is the value written, the second the value read back. Both are 65526, so
    // the write counts as done and the answer gives it as signed: 65526 - 65536 = -10.
    write.done(RowResult(23, 65526, 65526));
    const RawResponse response = client.read();
    QCOMPARE(response.status, 200);
    QCOMPARE(JsonOf(response)["value"].toInt(), -10);

    // A write the sensor refuses is no success.
    client.write(Request("PUT", "/api/sensors/bed-4/parameters/7",
                         QByteArray("Authorization: Bearer ") + Token + "\r\n", "{\"value\": 3}"));
    QTRY_COMPARE(source_->pending.size(), 1);
    // The sensor answers the write with an exception. The same connection is used for all three
    // writes, so this also shows that a 502 does not end it.
    source_->pending.takeFirst().done(FailedResult(ExchangeStatus::Exception, IllegalDataValue));
    QCOMPARE(client.read().status, 502);

    // Nor is one that reads back another value: both values named.
    client.write(Request("PUT", "/api/sensors/bed-4/parameters/7",
                         QByteArray("Authorization: Bearer ") + Token + "\r\n", "{\"value\": 15}"));
    QTRY_COMPARE(source_->pending.size(), 1);
    const auto held = source_->pending.takeFirst();
    QCOMPARE(int(held.value), 15);
    // Here 15 was written but the row reads 12. The result carries both, so the client can see
    // what the sensor now holds instead of only hearing that the write failed.
    SensorResult mismatch = RowResult(7, 12, 15);
    mismatch.refusal = SensorResult::Refusal::ReadBackMismatch;
    mismatch.failure = QStringLiteral("row 7 reads back 12 after 15 was written");
    held.done(mismatch);
    const RawResponse differs = client.read();
    QCOMPARE(differs.status, 502);
    QCOMPARE(JsonOf(differs)["written"].toInt(), 15);
    QCOMPARE(JsonOf(differs)["read_back"].toInt(), 12);
    QVERIFY(JsonOf(differs)["error"].toString().contains(mismatch.failure));
    QVERIFY(source_->pending.isEmpty());
}

// Each row's range over HTTP: row 23 signed -32768 .. 32767, the others 0 .. 65535 and negatives down to
// -32768 as their two's complement.
void WebServerTest::writeValueGoesAsItsRegister_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("registerValue");
    QTest::addColumn<int>("answered"); // the value the 200 names once the row reads it back
    QTest::newRow("row 23 -32768") << 23 << QByteArray("-32768") << 0x8000 << -32768;
    QTest::newRow("row 23 32767") << 23 << QByteArray("32767") << 0x7FFF << 32767;
    QTest::newRow("row 23 -1") << 23 << QByteArray("-1") << 0xFFFF << -1;
    // The same register value, 0xFFFF, is answered as 65535 here and as -1 on row 23: the row, not
    // the number that was sent, decides how the 16 bits are read.
    QTest::newRow("row 7 -1") << 7 << QByteArray("-1") << 0xFFFF << 65535;
    QTest::newRow("row 7 65535") << 7 << QByteArray("65535") << 0xFFFF << 65535;
}

void WebServerTest::writeValueGoesAsItsRegister() {
    QFETCH(int, row);
    QFETCH(QByteArray, value);
    QFETCH(int, registerValue);
    QFETCH(int, answered);
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.writes = true;
    startServer(settings);
    RawHttpClient client(port_);
    client.write(Request("PUT", "/api/sensors/bed-3/parameters/" + QByteArray::number(row),
                         QByteArray("Authorization: Bearer ") + Token + "\r\n",
                         "{\"value\": " + value + "}"));
    QTRY_COMPARE(source_->pending.size(), 1);
    const auto write = source_->pending.takeFirst();
    QCOMPARE(int(write.value), registerValue);
    // The fixture echoes the written value as the one read back, which is what makes this a
    // success.
    write.done(RowResult(row, write.value, write.value));
    const RawResponse response = client.read();
    QCOMPARE(response.status, 200);
    QCOMPARE(JsonOf(response)["value"].toInt(), answered);
    QCOMPARE(JsonOf(response)["row"].toInt(), row);
}

// Each body must fail before any call is made. The range depends on the row: 32768 is refused on
// the signed row 23, while row 7 takes numbers up to 65535. An unquoted key is not JSON, and an
// empty body holds no value.
void WebServerTest::writeBodyRefused_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("out of range") << 7 << QByteArray("{\"value\": 65536}");
    QTest::newRow("below -32768") << 7 << QByteArray("{\"value\": -32769}");
    QTest::newRow("row 23 32768") << 23 << QByteArray("{\"value\": 32768}");
    QTest::newRow("row 23 -32769") << 23 << QByteArray("{\"value\": -32769}");
    QTest::newRow("fraction") << 7 << QByteArray("{\"value\": 1.5}");
    QTest::newRow("not JSON") << 7 << QByteArray("{value: 1}");
    QTest::newRow("empty") << 7 << QByteArray();
}

void WebServerTest::writeBodyRefused() {
    QFETCH(int, row);
    QFETCH(QByteArray, body);
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.writes = true;
    startServer(settings);
    const RawResponse response =
        Fetch(port_, "PUT", "/api/sensors/bed-3/parameters/" + QByteArray::number(row),
              QByteArray("Authorization: Bearer ") + Token + "\r\n", body);
    QCOMPARE(response.status, 400);
    QVERIFY(source_->pending.isEmpty());
}

void WebServerTest::protectAllNeedsTheTokenToRead() {
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.protectAll = true;
    startServer(settings);
    const QByteArray auth = QByteArray("Authorization: Bearer ") + Token + "\r\n";
    for (const QByteArray& path :
         {QByteArray("/api/sensors"), QByteArray("/metrics"), QByteArray("/api/sensors/bed-3/history"),
          QByteArray("/api/sensors/bed-3/parameters/7")}) {
        // Each path is tried without a token and with a wrong one. The parameter path is the one
        // that would use the line, and the empty pending list below shows that the token is
        // checked before the call is queued.
        QCOMPARE(Fetch(port_, "GET", path).status, 401);
        QCOMPARE(Fetch(port_, "GET", path, "Authorization: Bearer wrong\r\n").status, 401);
    }
    QCOMPARE(Fetch(port_, "GET", "/api/sensors", auth).status, 200);
    QCOMPARE(Fetch(port_, "GET", "/metrics", auth).status, 200);
    QVERIFY(source_->pending.isEmpty());
    // The page's own files hold no readings; the page asks for the token.
    QCOMPARE(Fetch(port_, "GET", "/").status, 200);
    QCOMPARE(Fetch(port_, "GET", "/assets/app.js").status, 200);
}

void WebServerTest::settingsThatCannotBeServed_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("protectAll");
    QTest::addColumn<QString>("tokenFile");
    QTest::addColumn<QString>("named");
    // With writes or protect_all on, every protected request would need a token that does not
    // exist, so the server must refuse to start and name the missing setting in its error.
    QTest::newRow("writes without a token") << "127.0.0.1" << true << false << QString() << "token_file";
    QTest::newRow("protect_all without a token") << "127.0.0.1" << false << true << QString() << "token_file";
    QTest::newRow("missing token file") << "127.0.0.1" << true << false << "/nonexistent/http.token"
                                        << "/nonexistent/http.token";
    // A listen address without a port is the configuration's to refuse (tst_gateway_config).
    QTest::newRow("address not ours") << "192.0.2.1" << false << false << QString() << "192.0.2.1";
}

void WebServerTest::settingsThatCannotBeServed() {
    QFETCH(QString, address);
    QFETCH(bool, writes);
    QFETCH(bool, protectAll);
    QFETCH(QString, tokenFile);
    QFETCH(QString, named);
    WebSettings settings;
    settings.address = QHostAddress(address);
    settings.port = 0;
    settings.writes = writes;
    settings.protectAll = protectAll;
    settings.tokenFile = tokenFile;
    // Built here and not through startServer, which demands that the start succeeds; this test
    // demands that it fails, with an error that names the setting, file or address at fault.
    WebServer server(settings, *source_);
    QString error;
    QVERIFY(!server.start(&error));
    QVERIFY2(error.contains(named), qPrintable(error));
}

void WebServerTest::badRequestsDoNotHarmOtherClients_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    // The length is given because the bytes contain zeros, at which a plain C string would end: 11
    // bytes and two line ends make 15.
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 15) << 0;
    // No line end follows the 64 KiB, so the refusal must come while the header is still arriving,
    // without waiting for its end.
    QTest::newRow("huge header") << ("GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(64 * 1024, 'x'))
                                 << 431;
    // The body is announced but never sent. The 413 must rest on the header alone, before any of
    // the 100 MB is waited for.
    QTest::newRow("huge body announced")
        << QByteArray(
               "PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n")
        << 413;
    QTest::newRow("chunked body")
        << QByteArray(
               "PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\n")
        << 501;
    QTest::newRow("wrong version") << QByteArray("GET / HTTP/3.0\r\nHost: x\r\n\r\n") << 505;
}

void WebServerTest::badRequestsDoNotHarmOtherClients() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    startServer();
    // A good client with a kept-alive connection before, and a new one after.
    RawHttpClient good(port_);
    // This connection stays open while the bad one is handled and is used again afterwards, so
    // harm to existing connections would show as well as harm to new ones.
    good.write(Request("GET", "/api/sensors"));
    QCOMPARE(good.read().status, 200);

    RawHttpClient bad(port_);
    bad.write(bytes);
    const RawResponse refusal = bad.read();
    QCOMPARE(refusal.status, status);
    if (status != 0) // 0: closed unanswered
        QCOMPARE(refusal.header("connection"), QByteArray("close"));
    QVERIFY(bad.closedWithin(15'000));

    good.write(Request("GET", "/metrics"));
    QCOMPARE(good.read().status, 200);
    QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
}

void WebServerTest::slowClientTimesOutAndOthersGoOn() {
    startServer();
    // Half a request line, then nothing: the server answers others meanwhile, and ends it after its limit.
    RawHttpClient slow(port_);
    // Without a line end the request never becomes complete, so no handler sees it, and the five
    // requests that follow prove that the unfinished one blocks nobody.
    slow.write("GET /api/sen");
    for (int k = 0; k < 5; ++k)
        QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
    // libmicrohttpd closes a connection that has been idle, a request half-sent included, without an answer.
    QVERIFY(slow.closedWithin(30'000));
    QCOMPARE(slow.received(), QByteArray());
    QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
}

void WebServerTest::keepAliveServesRequestsInOrder() {
    startServer();
    RawHttpClient client(port_);
    // Three requests in one write: answered one after the other, in order, on the same connection.
    client.write(Request("GET", "/api/sensors") + Request("GET", "/nothing") + Request("GET", "/metrics"));
    QCOMPARE(client.read().status, 200);
    // The 404 in the middle must neither end the connection nor upset the order: the third answer
    // is still that of /metrics.
    QCOMPARE(client.read().status, 404);
    const RawResponse metrics = client.read();
    QCOMPARE(metrics.status, 200);
    QVERIFY(metrics.body.contains("t7k5_line_up"));
    QVERIFY(client.connected());
    // Kept open until the client asks otherwise: this header makes the server close once the last
    // answer is sent.
    client.write(Request("GET", "/api/sensors", "Connection: close\r\n"));
    QCOMPARE(client.read().status, 200);
    QVERIFY(client.closedWithin(10'000));
}

void WebServerTest::malformedRequestsRefused_data() {
    // Each is answered with a refusal, or closed unanswered (0), and never reaches a handler; the good client
    // beside it is served on.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    // 40 KiB, meant to be more than the server takes for a request's header.
    const QByteArray big(40 * 1024, 'a');
    QTest::newRow("no Host in 1.1") << QByteArray("GET /api/sensors HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two words") << QByteArray("GET /api/sensors\r\nHost: 127.0.0.1\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.9") << QByteArray("GET /api/sensors HTTP/1.9\r\nHost: 127.0.0.1\r\n\r\n") << 505;
    QTest::newRow("HTTP/2.0") << QByteArray("GET /api/sensors HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n") << 505;
    QTest::newRow("header without colon")
        << QByteArray("GET /api/sensors HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A 1\r\n\r\n") << 400;
    QTest::newRow("space before colon")
        << QByteArray("GET /api/sensors HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n") << 400;
    QTest::newRow("bad length") << QByteArray("PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: "
                                              "127.0.0.1\r\nContent-Length: -1\r\n\r\n")
                                << 400;
    // Two different lengths leave it open where the body ends and the next request begins, so the
    // request is refused rather than one of them chosen.
    QTest::newRow("two lengths")
        << QByteArray(
               "PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n"
               "Content-Length: 2\r\n\r\nab")
        << 400;
    QTest::newRow("length and chunks")
        << QByteArray(
               "PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
               "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
        << 501;
    // 4097 bytes are announced and none sent, so the refusal shows that the limit is at most 4096
    // bytes and is applied to the announced length.
    QTest::newRow("body over the limit, refused before it comes")
        << QByteArray("PUT /api/sensors/bed-3/parameters/7 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                      "4097\r\n\r\n")
        << 413;
    QTest::newRow("header over the limit, whole")
        << ("GET /api/sensors HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + big + "\r\n\r\n") << 431;
    QTest::newRow("header over the limit, still coming") << ("GET /api/sensors HTTP/1.1\r\nX: " + big) << 431;
    // Empty lines before a request are skipped, as requestComesInPieces shows, but they still use
    // up room: 40 KiB of them end in a 414 instead of being read for ever.
    QTest::newRow("empty lines over the limit") << QByteArray(40 * 1024, '\n') << 414;
    QTest::newRow("NUL in a value")
        << QByteArray("GET /api/sensors HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\0b\r\n\r\n", 52) << 0;
    QTest::newRow("bare CR") << QByteArray("GET /api/sensors HTTP/1.1\rHost: 127.0.0.1\r\n\r\n") << 400;
}

void WebServerTest::malformedRequestsRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    startServer();
    QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
    RawHttpClient bad(port_);
    bad.write(bytes);
    // The long wait leaves room for rows where the connection is closed without an answer; read()
    // then gives status 0.
    const RawResponse refusal = bad.read(15'000);
    QCOMPARE(refusal.status, status);
    QVERIFY(bad.closedWithin(15'000));
    QVERIFY(source_->pending.isEmpty());
    QCOMPARE(Fetch(port_, "GET", "/metrics").status, 200);
}

void WebServerTest::foldedHeaderIsOneValue() {
    // An obsolete folded line is taken as RFC 9112 lets a server take it: a space in the value it continues,
    // never a header of its own.
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.protectAll = true;
    startServer(settings);
    RawHttpClient client(port_);
    // The token in the folded line is the right one, and all reading is protected. A 200 would
    // mean the line was taken as an Authorization header; 401 means it stayed part of X-A.
    client.write("GET /api/sensors HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n Authorization: Bearer " +
                 QByteArray(Token) + "\r\n\r\n");
    QCOMPARE(client.read().status, 401);
}

void WebServerTest::requestComesInPieces() {
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.writes = true;
    startServer(settings);
    // Empty lines before it, then one byte at a time: one request, the same as if it came whole.
    const QByteArray whole = "\r\n\r\nPUT /api/sensors/bed-3/parameters/7?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Authorization: Bearer " +
                             QByteArray(Token) + "\r\nContent-Length: 12\r\n\r\n{\"value\": 5}";
    RawHttpClient client(port_);
    // The wait after each byte runs the event loop, so the bytes go out and arrive bit by bit
    // instead of being gathered into one write. The body is exactly the 12 bytes announced, and
    // the query after the path must not disturb the route.
    for (const char c : whole) {
        client.write(QByteArray(1, c));
        QTest::qWait(1);
    }
    QTRY_COMPARE(source_->pending.size(), 1);
    const auto call = source_->pending.front();
    QVERIFY(call.write);
    QCOMPARE(int(call.address), 7);
    QCOMPARE(call.row, 7);
    QCOMPARE(int(call.value), 5);
}

void WebServerTest::answerAfterTheClientsHalfClose() {
    startServer();
    // A client that has said all it will say (shutdown of its sending side) still gets its answer, also one
    // that waits on the line.
    RawHttpClient client(port_);
    client.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    QTRY_COMPARE(source_->pending.size(), 1);
    ::shutdown(static_cast<int>(client.socket().socketDescriptor()), SHUT_WR);
    // Gives the server time to notice that the client's sending side is closed while the call
    // still waits. Completed at once, the call might be answered before the half-close was seen,
    // and the test would prove nothing.
    QTest::qWait(200);
    source_->pending.takeFirst().done(RowResult(7, 9));
    const RawResponse response = client.read();
    QCOMPARE(response.status, 200);
    QCOMPARE(JsonOf(response)["value"].toInt(), 9);
}

void WebServerTest::departedClientsCallsDropped() {
    startServer();
    // A client that resets its connection while its parameter read waits for the line: the call is the
    // request's own, and is dropped from the line's queue.
    RawHttpClient client(port_);
    client.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    QTRY_COMPARE(source_->pending.size(), 1);
    // Each parameter call carries the mark of the request it belongs to. That is how the server
    // can later drop this client's calls alone.
    const quintptr owner = source_->pending.front().owner;
    QVERIFY(owner != 0);
    // Lingering switched on with a time of zero makes the close send a reset. An ordinary close
    // would look like the half-close of the test before, after which an answer is still owed.
    const linger reset{1, 0};
    const int fd = static_cast<int>(client.socket().socketDescriptor());
    QVERIFY(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0);
    client.socket().abort();
    QTRY_VERIFY(source_->droppedOwners.contains(owner));
    // Another request has an owner of its own, and is served.
    RawHttpClient other(port_);
    other.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    // Two, because the fixture only notes the dropped owner and leaves the old call in its list;
    // the new call is therefore the last one.
    QTRY_COMPARE(source_->pending.size(), 2);
    QVERIFY(source_->pending.back().owner != 0);
    source_->pending.takeLast().done(RowResult(7, 3));
    QCOMPARE(other.read().status, 200);
}

void WebServerTest::lineCallsPerAddressBounded() {
    startServer();
    // However many connections one address opens, no more than its share of parameter requests wait for
    // the line; the next is answered 503 at once and counted.
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int k = 0; k < WebServer::LineCallsPerAddress; ++k) {
        clients.push_back(std::make_unique<RawHttpClient>(port_));
        clients.back()->write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    }
    // All shares must be taken before one more is tried, or the extra request could itself claim a
    // place and be accepted.
    QTRY_COMPARE(source_->pending.size(), WebServer::LineCallsPerAddress);
    RawHttpClient over(port_);
    over.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    QCOMPARE(over.read().status, 503);
    QCOMPARE(source_->pending.size(), WebServer::LineCallsPerAddress);
    QCOMPARE(server_->refusals().value(QStringLiteral("line_calls_per_address")), quint64(1));
    // One answered, one more may wait.
    source_->pending.takeFirst().done(RowResult(7, 3));
    QCOMPARE(clients.front()->read().status, 200);
    // The connection refused before is used again: a 503 for want of a place does not close it,
    // and now that a place is free its request is let through to the line.
    over.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    QTRY_COMPARE(source_->pending.size(), WebServer::LineCallsPerAddress);
}

// PORT stands for the real port, which is known only once the server listens. 421 says that the
// request was meant for another host.
void WebServerTest::hostChecked_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    QTest::newRow("the address") << "127.0.0.1" << QByteArray("127.0.0.1:PORT") << 200;
    QTest::newRow("the address without a port") << "127.0.0.1" << QByteArray("127.0.0.1") << 200;
    QTest::newRow("localhost on loopback") << "127.0.0.1" << QByteArray("localhost:PORT") << 200;
    // Host names are compared without regard to case: the setting says "gw-3.lan".
    QTest::newRow("a configured name") << "127.0.0.1" << QByteArray("GW-3.lan:PORT") << 200;
    QTest::newRow("another site's name") << "127.0.0.1" << QByteArray("rebound.example:PORT") << 421;
    QTest::newRow("another address") << "127.0.0.1" << QByteArray("127.0.0.2:PORT") << 421;
    // In a Host header an IPv6 address must stand in brackets, so that its colons are not taken
    // for the one before the port.
    QTest::newRow("an IPv6 address without brackets") << "127.0.0.1" << QByteArray("::1") << 421;
    // A listener on all interfaces cannot know its one address, so a literal address passes, but a
    // name must still be a configured one or it is answered 421.
    QTest::newRow("any address on a wildcard listener") << "0.0.0.0" << QByteArray("127.0.0.1:PORT") << 200;
    QTest::newRow("a name on a wildcard listener") << "0.0.0.0" << QByteArray("rebound.example") << 421;
}

void WebServerTest::hostChecked() {
    QFETCH(QString, address);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    WebSettings settings;
    settings.hostNames = {QStringLiteral("gw-3.lan")};
    startServer(settings, address);
    host.replace("PORT", QByteArray::number(port_));
    RawHttpClient client(port_);
    // Written out by hand so that the Host header is exactly the one in the row.
    client.write("GET /api/sensors HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    QCOMPARE(client.read().status, status);
}

void WebServerTest::connectionsPerAddressBounded() {
    WebSettings settings;
    settings.limits.connectionsPerAddress = 3;
    startServer(settings);
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    for (int k = 0; k < 3; ++k) {
        idle.push_back(std::make_unique<RawHttpClient>(port_));
        // Each connection is opened and kept idle, without a request: open connections count
        // against the limit, not requests.
        QTRY_VERIFY(idle.back()->connected());
    }
    QTRY_COMPARE(server_->refusals().value(QStringLiteral("connections_per_address")), quint64(0));
    // One more from the same address is closed unanswered, and counted.
    RawHttpClient over(port_);
    over.write(Request("GET", "/api/sensors"));
    QVERIFY(over.closedWithin(10'000));
    QCOMPARE(over.received(), QByteArray());
    QCOMPARE(server_->refusals().value(QStringLiteral("connections_per_address")), quint64(1));
    // Once one goes, another comes in; /metrics shows the refusal.
    idle.front().reset();
    // The server learns of the closed connection only when its own side handles it. The request
    // for /metrics needs a connection too, and it takes the place just freed.
    QTest::qWait(200);
    const RawResponse metrics = Fetch(port_, "GET", "/metrics");
    QCOMPARE(metrics.status, 200);
    QVERIFY2(metrics.body.contains(
                 "t7k5_connections_refused_total{server=\"http\",reason=\"connections_per_address\"} 1\n"),
             metrics.body.constData());
}

void WebServerTest::streamSendsEveryReadingToEveryClient() {
    WebSettings settings;
    // All 200 clients come from the same address, so every limit by address, and the one in all,
    // is raised out of the way.
    settings.limits.connections = 1000;
    settings.limits.connectionsPerAddress = 1000;
    settings.stream.clientsPerAddress = 1000;
    startServer(settings);
    constexpr int Clients = 200;
    std::vector<std::unique_ptr<t7k5::test::EventStreamClient>> clients;
    for (int k = 0; k < Clients; ++k)
        clients.push_back(std::make_unique<t7k5::test::EventStreamClient>(port_));
    // Every client must be on the stream before the first reading is taken, or a late one could
    // miss it and never reach the two events expected below.
    QTRY_COMPARE_WITH_TIMEOUT(server_->streamClients(), Clients, 60'000);
    for (const auto& client : clients) {
        QTRY_COMPARE_WITH_TIMEOUT(client->status(), 200, 30'000);
        QCOMPARE(client->header("content-type"), QByteArray("text/event-stream; charset=utf-8"));
    }
    source_->take(GoodReading("bed-3", 7, now_, {2345, 5678, 850, 1900, 1234}));
    source_->take(FailedReading("bed-4", 9, now_, QStringLiteral("timeout")));
    // Two readings went in, one good and one failed, and each client must get both: failures are
    // streamed as well.
    for (int k = 0; k < Clients; ++k)
        QTRY_COMPARE_WITH_TIMEOUT(clients[k]->events().size(), 2, 30'000);
    const QJsonObject first = QJsonDocument::fromJson(clients[0]->events().at(0)).object();
    QCOMPARE(first["type"].toString(), QStringLiteral("reading"));
    QCOMPARE(first["sensor"].toString(), QStringLiteral("bed-3"));
    QCOMPARE(first["reading"].toObject()["air_temperature_c"].toDouble(), 23.45);
    const QJsonObject second = QJsonDocument::fromJson(clients[0]->events().at(1)).object();
    QCOMPARE(second["reading"].toObject()["status"].toString(), QStringLiteral("timeout"));
    QCOMPARE(second["online"].toBool(), false);
    // Plain requests are served while they are open.
    QCOMPARE(Fetch(port_, "GET", "/api/sensors").status, 200);
    clients.clear();
    // A client gone is found by the next thing sent to it.
    for (int k = 0; k < 20 && server_->streamClients() > 0; ++k) {
        // Each reading gives the server something to send, which is how it meets the closed
        // sockets. The loop ends as soon as none is left, or after 20 tries of 100 ms, about 2 s.
        source_->take(GoodReading("bed-3", 7, now_.addSecs(k + 1), {2345, 5678, 850, 1900, 1234}));
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server_->streamClients(), 0, 30'000);
}

void WebServerTest::streamRefusesAnotherSitesPage() {
    startServer();
    const QByteArray port = QByteArray::number(port_);
    t7k5::test::EventStreamClient foreign(port_, "Origin: http://evil.example\r\n");
    QTRY_COMPARE(foreign.status(), 403);
    t7k5::test::EventStreamClient own(port_, "Origin: http://127.0.0.1:" + port + "\r\n");
    QTRY_COMPARE(own.status(), 200);
    // The refused client takes no place on the stream; only the server's own page is counted.
    QTRY_COMPARE(server_->streamClients(), 1);
}

void WebServerTest::streamOnIpv6AcceptsItsOwnPage() {
    startServer({}, QStringLiteral("::1"));
    const QByteArray port = QByteArray::number(port_);
    // In an Origin an IPv6 address stands in brackets. The foreign one below has the same port and
    // differs in the address alone, so the address must really be compared.
    t7k5::test::EventStreamClient own(port_, "Origin: http://[::1]:" + port + "\r\n",
                                      QHostAddress::LocalHostIPv6);
    QTRY_COMPARE(own.status(), 200);
    t7k5::test::EventStreamClient foreign(port_, "Origin: http://[::2]:" + port + "\r\n",
                                          QHostAddress::LocalHostIPv6);
    QTRY_COMPARE(foreign.status(), 403);
    source_->take(GoodReading("bed-3", 7, now_, {2345, 5678, 850, 1900, 1234}));
    QTRY_COMPARE(own.events().size(), 1);
}

void WebServerTest::streamClientsPerAddressBounded() {
    WebSettings settings;
    settings.stream.clientsPerAddress = 2;
    startServer(settings);
    t7k5::test::EventStreamClient a(port_);
    t7k5::test::EventStreamClient b(port_);
    // Both must be accepted before the third one connects, or it could take one of the two places
    // and be answered 200.
    QTRY_COMPARE(a.status(), 200);
    QTRY_COMPARE(b.status(), 200);
    t7k5::test::EventStreamClient c(port_);
    QTRY_COMPARE(c.status(), 503);
    QCOMPARE(server_->refusals().value(QStringLiteral("stream_clients_per_address")), quint64(1));
    QCOMPARE(server_->streamClients(), 2);
}

void WebServerTest::streamClientThatTakesNothingIsClosed() {
    WebSettings settings;
    // Set low so that the backlog fills quickly once the system's own buffers are full.
    settings.stream.backlogBytes = 8 * 1024;
    startServer(settings);
    // A client that asks for the stream and never reads: once more than its backlog waits for it, it is
    // closed and counted; the stream goes on for the next.
    const int stuck = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(stuck >= 0);
    // A small receive buffer, set before connecting, keeps down what the system takes on the
    // client's behalf. A plain socket is used because nothing then reads from it behind the test's
    // back.
    const int small = 4096;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(stuck, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0);
    const QByteArray ask = "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QVERIFY(::send(stuck, ask.constData(), static_cast<size_t>(ask.size()), 0) == ask.size());
    // Closes the socket on every way out, also when a check below fails and returns early.
    const auto closeStuck = qScopeGuard([stuck] { ::close(stuck); });
    QTRY_COMPARE(server_->streamClients(), 1);
    // Enough to fill what the system buffers between the two ends, and the backlog beyond it; the server
    // sends between any two readings.
    int sent = 0;
    // Ends when the server has closed the client; the upper bound only keeps the test from running
    // for ever if it never does.
    for (; sent < 100'000 && server_->streamClients() == 1; ++sent) {
        source_->take(GoodReading("bed-3", 7, now_.addMSecs(sent), {2345, 5678, 850, 1900, 1234}));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // More than the backlog went before it was full: what the system took for the client came first.
    QVERIFY2(sent > 100, qPrintable(QString::number(sent)));
    QTRY_COMPARE(server_->streamClients(), 0);
    QCOMPARE(server_->refusals().value(QStringLiteral("stream_backlog")), quint64(1));
    t7k5::test::EventStreamClient reader(port_);
    QTRY_COMPARE(server_->streamClients(), 1);
    // 200 s on is later than any reading of the loop, whose times reach at most 100 s past now, so
    // the times keep rising.
    source_->take(GoodReading("bed-3", 7, now_.addSecs(200), {2345, 5678, 850, 1900, 1234}));
    QTRY_COMPARE(reader.events().size(), 1);
}

void WebServerTest::streamWithProtectAllNeedsTheToken() {
    WebSettings settings;
    settings.tokenFile = tokenFile();
    settings.protectAll = true;
    startServer(settings);
    t7k5::test::EventStreamClient without(port_);
    t7k5::test::EventStreamClient wrong(port_, "Authorization: Bearer wrong\r\n");
    t7k5::test::EventStreamClient withToken(port_, QByteArray("Authorization: Bearer ") + Token + "\r\n");
    QTRY_COMPARE(without.status(), 401);
    QTRY_COMPARE(wrong.status(), 401);
    QTRY_COMPARE(withToken.status(), 200);
    // Only the client with the token joined the stream; the two answered 401 hold no place on it.
    QCOMPARE(server_->streamClients(), 1);
    source_->take(GoodReading("bed-3", 7, now_, {2345, 5678, 850, 1900, 1234}));
    QTRY_COMPARE(withToken.events().size(), 1);
    // Checked after the accepted client has its event, so the reading has been sent by then and
    // the silence means something.
    QCOMPARE(without.events().size(), 0);
}

// Runs the tests under a QCoreApplication, which gives the event loop the sockets need without
// asking for a display.
QTEST_GUILESS_MAIN(WebServerTest)
#include "tst_web_server.moc"
