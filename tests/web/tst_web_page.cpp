// The real gateway with three simulated sensors and one address with nothing at it: /metrics through promtool
// with its counters against the polls the simulator served, and the page in Debian's Chromium (page-test.mjs,
// puppeteer-core), whose screenshot stays in the build folder as the test's artefact.
#include "EventStreamClient.h"
#include "GatewayParts.h"
#include "RawHttpClient.h"
#include "SimProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace t7k5::test;
using namespace t7k5::web::test;

namespace {

constexpr const char* Live[] = {"bed-1", "bed-7", "bed-42"};
constexpr int LiveAddresses[] = {1, 7, 42};
constexpr const char* Silent = "bed-9";

QString ConfigText(quint16 httpPort, quint16 brokerPort) {
    QString text = QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 0\n\n");
    for (int k = 0; k < 3; ++k)
        text += QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = 700\n\n")
                    .arg(QLatin1String(Live[k]))
                    .arg(LiveAddresses[k]);
    text += QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = 9\ninterval_ms = 700\noffline_after = 2\n\n")
                .arg(QLatin1String(Silent));
    // A queue of a few readings in memory, with no store to hold more (its folder cannot be made): the
    // broker's break in brokerStateInMetrics drops some.
    text += QStringLiteral(
                "[mqtt]\nurl = \"mqtt://127.0.0.1:%1\"\nclient_id = \"t7k5-web-test\"\nqueue_size = 5\n\n")
                .arg(brokerPort);
    text += QStringLiteral("[store]\npath = \"/dev/null/readings.db\"\n\n");
    // 200 stream clients from this one address, beside the page's own requests.
    text +=
        QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\nconnections = 400\nconnections_per_address = 300\n"
                       "stream_clients_per_address = 250\n")
            .arg(httpPort);
    return text;
}

// The number after "name " in the simulator's summary line.
long SummaryCount(const QString& log, const QString& name) {
    const QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral(" (\\d+)"));
    const QRegularExpressionMatch match = pattern.match(log);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Sum of a metric's samples whose labels contain every given text.
double MetricSum(const QByteArray& metrics, const QByteArray& name, const QList<QByteArray>& labels) {
    double sum = 0;
    for (const QByteArray& line : metrics.split('\n')) {
        if (!line.startsWith(name + '{'))
            continue;
        bool all = true;
        for (const QByteArray& label : labels)
            all = all && line.contains(label);
        if (all)
            sum += line.mid(line.lastIndexOf(' ') + 1).toDouble();
    }
    return sum;
}

} // namespace

class WebPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void metricsPassPromtool();
    void brokerStateInMetrics();
    void pollingGoesOnWith200StreamClients();
    void pageInTheBrowser();
    void countersEqualThePollsServed();
    void cleanupTestCase();

private:
    QByteArray metrics();

    QTemporaryDir ports_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<GatewayProcess> gateway_;
    std::unique_ptr<Broker> broker_;
    quint16 port_ = 0;
    QString simLog_;
};

void WebPage::initTestCase() {
    sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
    QVERIFY2(sim_->start({QStringLiteral("--ports"), ports_.path(), QStringLiteral("--com"),
                          QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("1,7,42")}),
             qPrintable(sim_->errorText()));
    broker_ = std::make_unique<Broker>();
    QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
    port_ = FreePort();
    gateway_ = std::make_unique<GatewayProcess>();
    QVERIFY(gateway_->start(ConfigText(port_, broker_->port()), ports_.path()));
    QVERIFY2(gateway_->waitForLog(QStringLiteral("http:"), 15'000), qPrintable(gateway_->log()));
    // Every live sensor answered once.
    QVERIFY2(
        WaitUntil(
            [this] {
                const QJsonArray sensors =
                    QJsonDocument::fromJson(Fetch(port_, "GET", "/api/sensors").body)["sensors"].toArray();
                int online = 0;
                for (const auto& s : sensors)
                    online += s.toObject()["online"].toBool() ? 1 : 0;
                return online == 3;
            },
            30'000),
        qPrintable(gateway_->log()));
}

QByteArray WebPage::metrics() {
    const RawResponse response = Fetch(port_, "GET", "/metrics");
    return response.status == 200 ? response.body : QByteArray();
}

void WebPage::metricsPassPromtool() {
    const QByteArray text = metrics();
    QVERIFY(text.contains("t7k5_air_temperature_celsius{sensor=\"bed-7\",address=\"7\"}"));
    QVERIFY(text.contains("t7k5_illuminance_lux{sensor=\"bed-42\",address=\"42\"}"));
    for (const char* family : {"t7k5_polls_total", "t7k5_response_time_seconds_bucket",
                               "t7k5_line_queue_length", "t7k5_line_use_ratio", "t7k5_line_reconnects_total",
                               "t7k5_mqtt_connected", "t7k5_mqtt_queued_readings",
                               "t7k5_mqtt_published_messages_total", "t7k5_mqtt_dropped_readings_total",
                               "t7k5_mqtt_reconnects_total", "t7k5_last_good_reading_age_seconds"})
        QVERIFY2(text.contains(QByteArray(family) + '{'), family);
    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY2(promtool.waitForStarted(10'000), "promtool (Debian prometheus) is needed");
    promtool.write(text);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30'000));
    const QString said =
        QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
    QVERIFY2(promtool.exitCode() == 0 && said.trimmed().isEmpty(), qPrintable(said));

    // And a text that breaks the format is what promtool refuses: the check can fail.
    QProcess broken;
    broken.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(broken.waitForStarted(10'000));
    broken.write(text + "t7k5_polls_total{sensor=\"x\" 1\n");
    broken.closeWriteChannel();
    QVERIFY(broken.waitForFinished(30'000));
    QVERIFY(broken.exitCode() != 0);
}

void WebPage::brokerStateInMetrics() {
    const QByteArray broker = "{broker=\"mqtt://127.0.0.1:" + QByteArray::number(broker_->port()) + "\"}";
    QVERIFY(WaitUntil([&] { return metrics().contains("t7k5_mqtt_connected" + broker + " 1\n"); }, 30'000));
    QVERIFY(metrics().contains("t7k5_mqtt_queued_readings" + broker + " 0\n"));
    QVERIFY(metrics().contains("t7k5_mqtt_reconnects_total" + broker + " 0\n"));
    const double publishedBefore = MetricSum(metrics(), "t7k5_mqtt_published_messages_total", {broker});
    QVERIFY(publishedBefore > 0); // at least the gateway's "online" and each reading
    // The broker goes: the gateway says so, and its readings wait for it; past the queue's five the oldest
    // are dropped, and counted.
    broker_->stop();
    QVERIFY(WaitUntil([&] { return metrics().contains("t7k5_mqtt_connected" + broker + " 0\n"); }, 30'000));
    QVERIFY(WaitUntil([&] { return MetricSum(metrics(), "t7k5_mqtt_queued_readings", {}) >= 3; }, 30'000));
    QVERIFY(WaitUntil([&] { return MetricSum(metrics(), "t7k5_mqtt_dropped_readings_total", {broker}) >= 1; },
                      30'000));
    const double published = MetricSum(metrics(), "t7k5_mqtt_published_messages_total", {broker});
    QVERIFY(published >= publishedBefore);
    // It comes back: one reconnect, what waited goes out.
    QVERIFY2(broker_->start(), qPrintable(broker_->errorText()));
    QVERIFY(WaitUntil([&] { return metrics().contains("t7k5_mqtt_reconnects_total" + broker + " 1\n"); },
                      60'000));
    QVERIFY(
        WaitUntil([&] { return metrics().contains("t7k5_mqtt_queued_readings" + broker + " 0\n"); }, 30'000));
    QVERIFY(MetricSum(metrics(), "t7k5_mqtt_published_messages_total", {broker}) > published);
}

void WebPage::pollingGoesOnWith200StreamClients() {
    auto okPolls = [this](const char* sensor) {
        return MetricSum(metrics(), "t7k5_polls_total",
                         {"sensor=\"" + QByteArray(sensor) + '"', "status=\"ok\""});
    };
    constexpr int Clients = 200;
    std::vector<std::unique_ptr<t7k5::test::EventStreamClient>> clients;
    for (int k = 0; k < Clients; ++k)
        clients.push_back(std::make_unique<t7k5::test::EventStreamClient>(port_));
    QVERIFY(WaitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& c) { return c->status() == 200; });
        },
        60'000));
    QVERIFY(metrics().contains("t7k5_http_stream_clients 200\n"));
    std::vector<double> before;
    for (const char* name : Live)
        before.push_back(okPolls(name));
    // Ten seconds at a poll every 700 ms is 14 polls a sensor; at least half of them, whatever the load.
    QTest::qWait(10'000);
    for (std::size_t k = 0; k < std::size(Live); ++k) {
        const double after = okPolls(Live[k]);
        QVERIFY2(
            after - before[k] >= 7,
            qPrintable(
                QStringLiteral("%1: %2 polls in 10 s").arg(QLatin1String(Live[k])).arg(after - before[k])));
    }
    // Every client had every reading: three sensors, about 14 each, and the silent one's time-outs.
    for (const auto& client : clients)
        QVERIFY2(client->events().size() >= 3 * 7, qPrintable(QString::number(client->events().size())));
    QVERIFY(gateway_->running());
}

void WebPage::pageInTheBrowser() {
    const QString node = QStringLiteral(T7K5_WEB_NODE_DIR);
    QVERIFY2(QFile::exists(node + QStringLiteral("/node_modules/puppeteer-core/package.json")),
             "npm ci has not run in the node folder (the web_npm_ci test sets it up)");
    const QString artefacts = QStringLiteral(T7K5_WEB_ARTEFACTS);
    QDir().mkpath(artefacts);
    const QString screenshot = artefacts + QStringLiteral("/t7k5-gateway-page.png");
    QFile::remove(screenshot);

    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_URL"), QStringLiteral("http://127.0.0.1:%1/").arg(port_));
    env.insert(QStringLiteral("T7K5_LIVE"), QStringLiteral("bed-1,bed-7,bed-42"));
    env.insert(QStringLiteral("T7K5_SILENT"), QLatin1String(Silent));
    env.insert(QStringLiteral("T7K5_SCREENSHOT"), screenshot);
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(node);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(QStringLiteral("node"), {node + QStringLiteral("/page-test.mjs")});
    QVERIFY2(browser.waitForStarted(10'000), "node is needed");
    QString said;
    const bool asked = WaitUntil(
        [&] {
            said += QString::fromUtf8(browser.readAll());
            return said.contains(QStringLiteral("line-loss?")) || browser.state() == QProcess::NotRunning;
        },
        240'000);
    QVERIFY2(asked && said.contains(QStringLiteral("line-loss?")), qPrintable(said));
    QVERIFY2(QFile::exists(screenshot), qPrintable(said));

    // The line goes: the simulator ends (its link and terminal with it); it says what it served.
    sim_->stop();
    simLog_ = sim_->errorText();
    browser.write("go\n");
    QVERIFY(WaitUntil(
        [&] {
            said += QString::fromUtf8(browser.readAll());
            return browser.state() == QProcess::NotRunning;
        },
        120'000));
    said += QString::fromUtf8(browser.readAll());
    qInfo().noquote() << said;
    QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0, qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("all passed")));
}

void WebPage::countersEqualThePollsServed() {
    QVERIFY2(!simLog_.isEmpty(), "the browser test stops the simulator first");
    const long replies = SummaryCount(simLog_, QStringLiteral("replies"));
    const long otherAddress = SummaryCount(simLog_, QStringLiteral("other address"));
    QVERIFY2(replies > 0 && otherAddress > 0, qPrintable(simLog_));
    // The line is gone: no poll reaches a sensor any more, the counters stay.
    QVERIFY(WaitUntil([this] { return metrics().contains("t7k5_line_up{line=\"COM4\"} 0"); }, 30'000));
    const QByteArray text = metrics();
    double ok = 0;
    for (const char* name : Live)
        ok += MetricSum(text, "t7k5_polls_total", {"sensor=\"" + QByteArray(name) + '"', "status=\"ok\""});
    // A reply the simulator was writing as it ended may be counted there and not whole here.
    QVERIFY2(ok <= replies && ok >= replies - 1,
             qPrintable(QStringLiteral("ok %1, replies %2").arg(ok).arg(replies)));
    // Every request to the address with nothing at it was heard and ignored by the simulator, and timed out
    // here.
    const double silentTimeouts =
        MetricSum(text, "t7k5_polls_total", {"sensor=\"bed-9\"", "status=\"timeout\""});
    QVERIFY2(silentTimeouts <= otherAddress && silentTimeouts >= otherAddress - 1,
             qPrintable(QStringLiteral("timeouts %1, ignored %2").arg(silentTimeouts).arg(otherAddress)));
    // The histogram counts the answered polls.
    double answered = 0;
    for (const char* name : Live)
        answered +=
            MetricSum(text, "t7k5_response_time_seconds_count", {"sensor=\"" + QByteArray(name) + '"'});
    QVERIFY(answered >= ok);
}

void WebPage::cleanupTestCase() {
    if (gateway_)
        QVERIFY2(gateway_->stop(), qPrintable(gateway_->log()));
    if (sim_)
        sim_->stop();
}

QTEST_GUILESS_MAIN(WebPage)
#include "tst_web_page.moc"
