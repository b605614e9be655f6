// The set-up paths over real sockets on 127.0.0.1, against a fixture gateway whose sensor client's calls the
// test answers: what each path needs (writes on, the token), the bodies it refuses, the answers it gives for
// each result of the line, and the scan's progress.
#include "FixtureSource.h"
#include "RawHttpClient.h"
#include "WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5;
using namespace t7k5::web;
using namespace t7k5::web::test;

namespace {
constexpr const char* Token = "tok-setup-41d";
// Carries its own line end because the tests pass headers as raw text; further header lines could
// simply be appended.
const QByteArray Bearer = QByteArray("Authorization: Bearer ") + Token + "\r\n";

// A body that is not a JSON object gives an empty object, whose fields then read as 0, false or
// empty text.
QJsonObject JsonOf(const RawResponse& response) {
    return QJsonDocument::fromJson(response.body).object();
}

// A request answered once the test has answered the call it makes.
struct Asked {
    quint16 port;
    QByteArray method;
    QByteArray path;
    QByteArray headers;
    QByteArray body;
};
} // namespace

// init and cleanup run around each test and each data row, so every case has its own source, token
// folder and server, and no calls are left over from the one before.
class WebSetupServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writesNeedWritesOnAndTheToken_data();
    void writesNeedWritesOnAndTheToken();
    void bodiesRefused_data();
    void bodiesRefused();
    void everyRowFromOneBatchRead();
    void addressAnswers_data();
    void addressAnswers();
    void scanAndItsProgress();
    void lineShareOfAnAddressCountsTheRowsToo();

private:
    // Called by each test itself and not from init, because the cases differ in whether writes are
    // on.
    void startServer(bool writes);
    // Sends the request, answers the one call it makes with result, and gives the response.
    RawResponse withCall(const Asked& asked, const QString& kind, const SensorResult& result);

    // Declared before the server, which is built on it, so that it is destroyed after the server
    // even if cleanup did not run.
    std::unique_ptr<FixtureSource> source_;
    std::unique_ptr<WebServer> server_;
    std::unique_ptr<QTemporaryDir> dir_;
    quint16 port_ = 0;
};

// The data rows rely on these two sensors: bed-3 at address 7 is the one acted on, and bed-4 at 9
// holds the address that is already taken.
void WebSetupServer::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    source_ = std::make_unique<FixtureSource>();
    source_->setups = {{QStringLiteral("bed-3"), 7, 1000, 3}, {QStringLiteral("bed-4"), 9, 2000, 5}};
}

// The server goes first because it works on the source.
void WebSetupServer::cleanup() {
    server_.reset();
    source_.reset();
}

// Writes the token file before the server starts, since the settings carry the file's path and not
// the token itself.
void WebSetupServer::startServer(bool writes) {
    const QString path = dir_->filePath(QStringLiteral("http.token"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(Token) + "\n");
    file.close();
    WebSettings settings;
    settings.address = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free one; the real number is known only after start and is
    // read back into port_.
    settings.port = 0;
    settings.tokenFile = path;
    settings.writes = writes;
    server_ = std::make_unique<WebServer>(settings, *source_);
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
    port_ = server_->port();
}

// Sends without waiting for the response, because the server gives it only after the call's done()
// has run, and that is up to this same thread. A call that does not come, or is of another kind,
// ends in an empty response.
RawResponse WebSetupServer::withCall(const Asked& asked, const QString& kind, const SensorResult& result) {
    RawHttpClient client(asked.port);
    client.write(Request(asked.method, asked.path, asked.headers, asked.body));
    // The server runs in this process, so the event loop has to turn before it can read the
    // request and make its call.
    if (!QTest::qWaitFor([&] { return !source_->setupCalls.isEmpty(); }, 10000))
        return {};
    const auto call = source_->setupCalls.takeFirst();
    if (call.kind != kind)
        return {};
    call.done(result);
    return client.read();
}

// Writes off gives 403 even with the right token; with writes on, a missing or wrong token gives
// 401. Reading the scan or the line needs neither.
void WebSetupServer::writesNeedWritesOnAndTheToken_data() {
    QTest::addColumn<bool>("writes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");
    const QByteArray address = "/api/sensors/bed-3/address";
    const QByteArray device = "/api/line/devices/55/address";
    const QByteArray scan = "/api/line/scan";
    QTest::newRow("address, writes off") << false << QByteArray("PUT") << address << Bearer << 403;
    QTest::newRow("address, no token") << true << QByteArray("PUT") << address << QByteArray() << 401;
    QTest::newRow("address, wrong token")
        << true << QByteArray("PUT") << address << QByteArray("Authorization: Bearer nope\r\n") << 401;
    // The right token in a cookie still gives 401: it counts only in the Authorization header.
    QTest::newRow("address, a cookie is no token")
        << true << QByteArray("PUT") << address << (QByteArray("Cookie: token=") + Token + "\r\n") << 401;
    QTest::newRow("device, writes off") << false << QByteArray("PUT") << device << Bearer << 403;
    QTest::newRow("device, no token") << true << QByteArray("PUT") << device << QByteArray() << 401;
    QTest::newRow("scan, writes off") << false << QByteArray("POST") << scan << Bearer << 403;
    QTest::newRow("scan, no token") << true << QByteArray("POST") << scan << QByteArray() << 401;
    QTest::newRow("scan read, no token") << true << QByteArray("GET") << scan << QByteArray() << 200;
    QTest::newRow("line, no token") << false << QByteArray("GET") << QByteArray("/api/line") << QByteArray()
                                    << 200;
    // Writes are on and the token is right, so the 405 can only be about the method.
    QTest::newRow("rows, a method they do not take")
        << true << QByteArray("PUT") << QByteArray("/api/sensors/bed-3/parameters") << Bearer << 405;
}

void WebSetupServer::writesNeedWritesOnAndTheToken() {
    QFETCH(bool, writes);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    startServer(writes);
    // Each case sends the same body. For the scan it holds a key that the scan does not know, so a
    // 401 or 403 there instead of a 400 shows that access is settled before the body is looked at.
    const RawResponse response = Fetch(port_, method, path, headers, "{\"address\": 12}");
    QCOMPARE(response.status, status);
    // Nothing refused reached the line.
    QVERIFY(source_->setupCalls.isEmpty());
}

// The status tells where the request went wrong: 400 for the body, 404 for a sensor or device the
// path does not name properly, 409 for a clash with the configuration.
void WebSetupServer::bodiesRefused_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray address = "/api/sensors/bed-3/address";
    QTest::newRow("address 0") << QByteArray("PUT") << address << QByteArray("{\"address\": 0}") << 400;
    QTest::newRow("address 248") << QByteArray("PUT") << address << QByteArray("{\"address\": 248}") << 400;
    // Must be refused and not cut down to 12, which would be a valid address.
    QTest::newRow("address a fraction")
        << QByteArray("PUT") << address << QByteArray("{\"address\": 12.5}") << 400;
    QTest::newRow("address text") << QByteArray("PUT") << address << QByteArray("{\"address\": \"12\"}")
                                  << 400;
    // The address alone would be accepted; the extra key has to refuse the whole body, so that an
    // option the server does not know is not silently dropped.
    QTest::newRow("address and more")
        << QByteArray("PUT") << address << QByteArray("{\"address\": 12, \"force\": true}") << 400;
    QTest::newRow("no JSON") << QByteArray("PUT") << address << QByteArray("address=12") << 400;
    // 9 is bed-4's address in the configuration, so the clash is found without asking the line.
    QTest::newRow("another sensor's address")
        << QByteArray("PUT") << address << QByteArray("{\"address\": 9}") << 409;
    QTest::newRow("no such sensor") << QByteArray("PUT") << QByteArray("/api/sensors/bed-5/address")
                                    << QByteArray("{\"address\": 12}") << 404;
    // An address in the path that no device can have is a 404, while the same number in the body
    // is a 400.
    QTest::newRow("device 0") << QByteArray("PUT") << QByteArray("/api/line/devices/0/address")
                              << QByteArray("{\"address\": 12}") << 404;
    // The leading zero matters: 055 is not taken as another way of writing 55.
    QTest::newRow("device 055") << QByteArray("PUT") << QByteArray("/api/line/devices/055/address")
                                << QByteArray("{\"address\": 12}") << 404;
    // 7 belongs to bed-3. A configured sensor is moved by its name, so that the gateway's polling
    // can follow it.
    QTest::newRow("device that is configured")
        << QByteArray("PUT") << QByteArray("/api/line/devices/7/address") << QByteArray("{\"address\": 12}")
        << 409;
    QTest::newRow("scan backwards") << QByteArray("POST") << QByteArray("/api/line/scan")
                                    << QByteArray("{\"from\": 20, \"to\": 10}") << 400;
    QTest::newRow("scan past 247") << QByteArray("POST") << QByteArray("/api/line/scan")
                                   << QByteArray("{\"from\": 1, \"to\": 250}") << 400;
    // A whole number that a double holds exactly but a 32-bit int does not, so the range has to be
    // checked before the value is converted.
    QTest::newRow("scan from a number past any int")
        << QByteArray("POST") << QByteArray("/api/line/scan")
        << QByteArray("{\"from\": 4444444444444440, \"to\": 247}") << 400;
    // Converting a double this large to int is undefined in C++, so it has to be refused as a
    // double.
    QTest::newRow("address past any int")
        << QByteArray("PUT") << address << QByteArray("{\"address\": 1e300}") << 400;
    QTest::newRow("scan, unknown key") << QByteArray("POST") << QByteArray("/api/line/scan")
                                       << QByteArray("{\"from\": 1, \"until\": 9}") << 400;
}

void WebSetupServer::bodiesRefused() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Writes are on and the token is sent, so that a refusal can come only from the path or the
    // body.
    startServer(true);
    const RawResponse response = Fetch(port_, method, path, Bearer, body);
    QCOMPARE(response.status, status);
    // Each refusal also has to say why in "error", not just give a status.
    QVERIFY(!JsonOf(response)["error"].toString().isEmpty());
    QVERIFY(source_->setupCalls.isEmpty());
}

// Runs with writes off and without a token, since reading the rows needs neither.
void WebSetupServer::everyRowFromOneBatchRead() {
    startServer(false);
    SensorResult rows;
    rows.status = ExchangeStatus::Ok;
    std::vector<uint16_t> registers(ParameterRowCount, 4);
    rows.parameters = DecodeParameters(registers, 0);
    // withCall answers a single "parameters" call, and the response follows from that alone, so
    // all 25 rows come from one read of the line.
    const RawResponse response =
        withCall({port_, "GET", "/api/sensors/bed-3/parameters", {}, {}}, "parameters", rows);
    QCOMPARE(response.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(response.body).array();
    QCOMPARE(list.size(), 25);
    // The list is in row order, so index 7 is row 7.
    QCOMPARE(list[7].toObject()["key"].toString(), QStringLiteral("air_temperature_offset"));
    // A time-out is a 504 with the reason.
    const RawResponse late = withCall({port_, "GET", "/api/sensors/bed-3/parameters", {}, {}}, "parameters",
                                      FailedResult(ExchangeStatus::Timeout));
    QCOMPARE(late.status, 504);
    // A plain Fetch is enough here: an unknown sensor is refused without a call that the test
    // would have to answer.
    QCOMPARE(Fetch(port_, "GET", "/api/sensors/bed-5/parameters").status, 404);
}

// The enumerations travel as int, which the test's table can hold without registering a type, and
// are cast back in addressAnswers.
void WebSetupServer::addressAnswers_data() {
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("answer");
    QTest::newRow("proven") << int(SensorResult::Refusal::None) << int(ExchangeStatus::Ok) << 200;
    // The exchange status is Ok here, so the 409 can come only from the refusal.
    QTest::newRow("something answers there")
        << int(SensorResult::Refusal::AddressTaken) << int(ExchangeStatus::Ok) << 409;
    QTest::newRow("not proven") << int(SensorResult::Refusal::None) << int(ExchangeStatus::Timeout) << 504;
    // LaneFull means the request could not be queued, hence 503 and not the 504 of a sensor that
    // stayed silent.
    QTest::newRow("the line busy") << int(SensorResult::Refusal::LaneFull) << int(ExchangeStatus::Port)
                                   << 503;
}

void WebSetupServer::addressAnswers() {
    QFETCH(int, refusal);
    QFETCH(int, status);
    QFETCH(int, answer);
    startServer(true);
    SensorResult result;
    result.status = static_cast<ExchangeStatus>(status);
    result.refusal = static_cast<SensorResult::Refusal>(refusal);
    // A success reports the address now in force, the 12 that was asked for; a failure carries a
    // reason in its place.
    if (result.ok())
        result.address = 12;
    else
        result.failure = QStringLiteral("the reason");
    const RawResponse response = withCall(
        {port_, "PUT", "/api/sensors/bed-3/address", Bearer, "{\"address\": 12}"}, "address", result);
    QCOMPARE(response.status, answer);
    // A configured sensor that moved is polled at its new address; one that did not stays.
    if (answer == 200) {
        QCOMPARE(source_->moved.size(), 1);
        // The source is told once, and by name, that bed-3 is now at 12.
        QCOMPARE(source_->moved.front(), qMakePair(QStringLiteral("bed-3"), 12));
        QCOMPARE(JsonOf(response)["address"].toInt(), 12);
    } else {
        QVERIFY(source_->moved.isEmpty());
        // After a failure the gateway must go on polling the old address, and the message has to
        // say that the address was not changed.
        QVERIFY(JsonOf(response)["error"].toString().contains(QStringLiteral("not changed")));
    }
}

// The test plays the line by answering each probe itself, so the sweep moves on only when the test
// lets it.
void WebSetupServer::scanAndItsProgress() {
    startServer(true);
    const RawResponse started = Fetch(port_, "POST", "/api/line/scan", Bearer, "{\"from\": 50, \"to\": 52}");
    // 202 because the response comes when the sweep starts, not when it ends. The total for 50 to
    // 52 is 52 - 50 + 1 = 3.
    QCOMPARE(started.status, 202);
    QCOMPARE(JsonOf(started)["total"].toInt(), 3);
    QCOMPARE(JsonOf(started)["running"].toBool(), true);
    // One under way at a time.
    QCOMPARE(Fetch(port_, "POST", "/api/line/scan", Bearer, "{}").status, 409);
    // Each address once, with the short time-out; 51 answers, the others not.
    for (int address = 50; address <= 52; ++address) {
        // The next probe comes only after the last one was answered, so each pass has to wait for
        // its own.
        QVERIFY(QTest::qWaitFor([&] { return !source_->setupCalls.isEmpty(); }, 5000));
        auto call = source_->setupCalls.takeFirst();
        QCOMPARE(call.kind, QStringLiteral("probe"));
        QCOMPARE(int(call.address), address);
        // The time-out adds up over a sweep: at 500 ms each, 247 silent addresses would take more
        // than two minutes.
        QVERIFY(call.timeoutMs > 0 && call.timeoutMs < 500);
        SensorResult answered;
        answered.status = ExchangeStatus::Ok;
        call.done(address == 51 ? answered : FailedResult(ExchangeStatus::Timeout));
    }
    // Asks over HTTP as the page does; each Fetch also gives the server the chance to finish the
    // sweep.
    QVERIFY(QTest::qWaitFor(
        [&] { return !JsonOf(Fetch(port_, "GET", "/api/line/scan"))["running"].toBool(); }, 5000));
    const QJsonObject done = JsonOf(Fetch(port_, "GET", "/api/line/scan"));
    // Silent addresses count as done too: 3 were tried and 1 was found.
    QCOMPARE(done["done"].toInt(), 3);
    const QJsonArray found = done["found"].toArray();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].toObject()["address"].toInt(), 51);
    QVERIFY(found[0].toObject()["toml"].toString().contains(QStringLiteral("address = 51")));
}

// Fills the share that one client address has of the line with unanswered reads, then checks that
// batch and single-row reads draw on the same share.
void WebSetupServer::lineShareOfAnAddressCountsTheRowsToo() {
    startServer(true);
    // As many batch reads as one address may have waiting: the next, and a single row too, are refused.
    std::vector<std::unique_ptr<RawHttpClient>> waiting;
    // The clients are kept in the vector so that their connections stay open and their requests go
    // on waiting.
    for (int k = 0; k < WebServer::LineCallsPerAddress; ++k) {
        waiting.push_back(std::make_unique<RawHttpClient>(port_));
        waiting.back()->write(Request("GET", "/api/sensors/bed-3/parameters"));
    }
    // Waits until all the requests have reached the source; before that, the next one might still
    // find room.
    QTRY_COMPARE(source_->setupCalls.size(), WebServer::LineCallsPerAddress);
    // Refused at once, without a call to the source, so Fetch returns although nobody answers it.
    QCOMPARE(Fetch(port_, "GET", "/api/sensors/bed-3/parameters").status, 503);
    QCOMPARE(Fetch(port_, "GET", "/api/sensors/bed-3/parameters/7").status, 503);
    QCOMPARE(source_->setupCalls.size(), WebServer::LineCallsPerAddress);
    // A single row's read is recorded in pending and not in setupCalls, so both lists are checked
    // to show that neither refused request got through.
    QVERIFY(source_->pending.isEmpty());
    // Once one has its result, the address may ask again.
    source_->setupCalls.takeFirst().done(FailedResult(ExchangeStatus::Timeout));
    // The first call belongs to the first client. Its 504 shows that the failed read was
    // delivered, and with that one place in the share is free.
    QCOMPARE(waiting.front()->read().status, 504);
    RawHttpClient again(port_);
    again.write(Request("GET", "/api/sensors/bed-3/parameters/7"));
    // The same single-row request that got a 503 before now reaches the source.
    QTRY_COMPARE(source_->pending.size(), 1);
}

// Server and clients share this process and its event loop, and no window is needed.
QTEST_GUILESS_MAIN(WebSetupServer)
#include "tst_web_setup_server.moc"
