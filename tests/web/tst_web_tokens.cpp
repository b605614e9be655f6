// The real gateway with protect_all and writes on: reading and writing need the token from token_file, a
// parameter row is written through the line's queue to the simulated sensor and read back, and the page asks
// for the token in Debian's Chromium (token-test.mjs).
#include "GatewayParts.h"
#include "RawHttpClient.h"
#include "SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;
using namespace t7k5::web::test;

namespace {
// The token file holds this with a newline after it while the header sends it bare, so the gateway
// has to leave the line end out when it compares the two.
constexpr const char* Token = "gw-token-5d1a";

// A body that is not a JSON object gives an empty one here, so lookups in it read as 0 or false
// instead of failing.
QJsonObject JsonOf(const RawResponse& response) {
    return QJsonDocument::fromJson(response.body).object();
}

QByteArray Bearer(const QByteArray& token) {
    return "Authorization: Bearer " + token + "\r\n";
}
} // namespace

// Qt Test runs the private slots in the order they are declared, against one gateway and one
// simulated sensor that initTestCase starts. The log check therefore comes after requests that
// carried the right token and wrong ones.
class WebTokens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readingNeedsTheToken();
    void writeReachesTheSensorAndIsReadBack_data();
    void writeReachesTheSensorAndIsReadBack();
    void writeRefusedWithoutTheToken();
    void tokenNeverLogged();
    void pageAsksForTheToken();
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<GatewayProcess> gateway_;
    quint16 port_ = 0;
};

// The order matters: the token file and the sensor's ports folder exist before the gateway is
// configured with them, and the test functions start after the sensor is reported online.
void WebTokens::initTestCase() {
    const QString tokenFile = dir_.filePath(QStringLiteral("http.token"));
    QFile file(tokenFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(Token) + "\n");
    file.close();
    const QString ports = dir_.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
    QVERIFY2(sim_->start({QStringLiteral("--ports"), ports, QStringLiteral("--com"), QStringLiteral("4"),
                          QStringLiteral("--address"), QStringLiteral("7")}),
             qPrintable(sim_->errorText()));
    // Picked before the gateway starts, because the configuration text has to name it.
    port_ = FreePort();
    gateway_ = std::make_unique<GatewayProcess>();
    QVERIFY(gateway_->start(QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\n\n"
                                           "[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 500\n\n"
                                           "[http]\nlisten = \"127.0.0.1:%1\"\ntoken_file = \"%2\"\n"
                                           "protect_all = true\nwrites = true\n")
                                .arg(port_)
                                .arg(tokenFile),
                            ports));
    QVERIFY2(gateway_->waitForLog(QStringLiteral("http:"), 15'000), qPrintable(gateway_->log()));
    // The first polls may find no sensor in the list: at(0) of an empty array is undefined and
    // reads as not online, so the wait goes on, for up to 30 s.
    QVERIFY(WaitUntil(
        [this] {
            return JsonOf(Fetch(port_, "GET", "/api/sensors", Bearer(Token)))["sensors"]
                .toArray()
                .at(0)["online"]
                .toBool();
        },
        30'000));
}

// The wrong token has the right length and differs in its last character, 5d1b for 5d1a, so a
// gateway that compared just the length or a prefix would fail here.
void WebTokens::readingNeedsTheToken() {
    for (const QByteArray& path :
         {QByteArray("/api/sensors"), QByteArray("/metrics"), QByteArray("/api/sensors/bed-7/history"),
          QByteArray("/api/sensors/bed-7/parameters/7")}) {
        QCOMPARE(Fetch(port_, "GET", path).status, 401);
        QCOMPARE(Fetch(port_, "GET", path, Bearer("gw-token-5d1b")).status, 401);
        QCOMPARE(Fetch(port_, "GET", path, Bearer(Token)).status, 200);
    }
    // The page itself is served without a token even under protect_all, since it has to load
    // before it can ask for one.
    QCOMPARE(Fetch(port_, "GET", "/").status, 200);
}

void WebTokens::writeReachesTheSensorAndIsReadBack_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("value");
    QTest::newRow("row 7") << 7 << 10;
    // 65535 is the top of an unsigned 16-bit value; 70000, past it, is refused with 400 in
    // writeRefusedWithoutTheToken.
    QTest::newRow("row 24, the largest") << 24 << 65535;
    // As a 16-bit word -10 is 65526, which is what would come back if the sign were lost on the
    // way.
    QTest::newRow("row 23, signed") << 23 << -10;
}

void WebTokens::writeReachesTheSensorAndIsReadBack() {
    QFETCH(int, row);
    QFETCH(int, value);
    const QByteArray path = "/api/sensors/bed-7/parameters/" + QByteArray::number(row);
    const RawResponse written =
        Fetch(port_, "PUT", path, Bearer(Token), "{\"value\": " + QByteArray::number(value) + "}");
    QCOMPARE(written.status, 200);
    QCOMPARE(JsonOf(written)["value"].toInt(), value);
    QCOMPARE(JsonOf(written)["row"].toInt(), row);
    // What the sensor holds now, read again through the queue.
    const RawResponse read = Fetch(port_, "GET", path, Bearer(Token));
    QCOMPARE(read.status, 200);
    QCOMPARE(JsonOf(read)["value"].toInt(), value);
}

// The value is read before and after the three refused writes: a refusal that still changed the
// sensor would give the right status and yet fail the last comparison.
void WebTokens::writeRefusedWithoutTheToken() {
    const QByteArray path = "/api/sensors/bed-7/parameters/8";
    const int before = JsonOf(Fetch(port_, "GET", path, Bearer(Token)))["value"].toInt();
    QCOMPARE(Fetch(port_, "PUT", path, {}, "{\"value\": 4321}").status, 401);
    QCOMPARE(Fetch(port_, "PUT", path, Bearer("wrong"), "{\"value\": 4321}").status, 401);
    QCOMPARE(Fetch(port_, "PUT", path, Bearer(Token), "{\"value\": 70000}").status, 400);
    QCOMPARE(JsonOf(Fetch(port_, "GET", path, Bearer(Token)))["value"].toInt(), before);
}

void WebTokens::tokenNeverLogged() {
    QVERIFY(!gateway_->log().contains(QLatin1String(Token)));
}

// The script gets the address, token and sensor from its environment and reports by exit code and
// output. Both are checked, so a run that exits with 0 but never printed "all passed" fails too.
void WebTokens::pageAsksForTheToken() {
    const QString node = QStringLiteral(T7K5_WEB_NODE_DIR);
    QVERIFY2(QFile::exists(node + QStringLiteral("/node_modules/puppeteer-core/package.json")),
             "npm ci has not run in the node folder (the web_npm_ci test sets it up)");
    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_URL"), QStringLiteral("http://127.0.0.1:%1/").arg(port_));
    env.insert(QStringLiteral("T7K5_TOKEN"), QLatin1String(Token));
    env.insert(QStringLiteral("T7K5_SENSOR"), QStringLiteral("bed-7"));
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(node);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(QStringLiteral("node"), {node + QStringLiteral("/token-test.mjs")});
    QVERIFY2(browser.waitForStarted(10'000), "node is needed");
    QVERIFY(browser.waitForFinished(240'000));
    const QString said = QString::fromUtf8(browser.readAll());
    qInfo().noquote() << said;
    QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0, qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("all passed")));
    QVERIFY(!gateway_->log().contains(QLatin1String(Token)));
}

// Runs after a failed initTestCase too, when either pointer may still be null. The gateway goes
// first, while the sensor it polls is still there.
void WebTokens::cleanupTestCase() {
    if (gateway_)
        QVERIFY2(gateway_->stop(), qPrintable(gateway_->log()));
    if (sim_)
        sim_->stop();
}

QTEST_GUILESS_MAIN(WebTokens)
#include "tst_web_tokens.moc"
