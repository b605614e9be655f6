// The page's set-up view in Debian's Chromium (setup-test.mjs, puppeteer-core) against the real gateway and
// three simulated sensors plus one at an address the configuration does not have: first with writes off
// (the view is read-only and says why, a write changes nothing), then with writes on: the rows equal
// t7k5-cli's, a row written reaches the simulated sensor, the search finds the unconfigured one, and an
// address change moves it and refuses a taken address. What the browser did is checked on the line
// afterwards with t7k5-cli, the gateway gone.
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

// The same string goes into the gateway's token file and, through the environment, to the
// browser's script; a write is accepted only if the two agree.
constexpr const char* Token = "setup-token-8c2e";

// Configures sensors at 1, 7 and 42 only. The simulator also answers at 55, which is left out here
// so that the search has an unconfigured device to find.
QString ConfigText(quint16 httpPort, quint16 modbusPort, const QString& tokenFile, bool writes) {
    // COM4 has to match the number given to the simulator with --com, and the port the
    // command-line runs name once the gateway is gone.
    QString text = QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 1\n\n");
    for (const auto& [name, address] :
         {std::pair{"bed-1", 1}, std::pair{"bed-7", 7}, std::pair{"bed-42", 42}})
        text += QStringLiteral("[[sensor]]\nname = \"%1\"\naddress = %2\ninterval_ms = 700\n\n")
                    .arg(QLatin1String(name))
                    .arg(address);
    text += QStringLiteral("[modbus_tcp]\nlisten = \"127.0.0.1:%1\"\n\n").arg(modbusPort);
    // The port is filled in first; the two-argument arg() then replaces %2 and %3 in one pass, so
    // a percent sign in the token file's path is not taken for a placeholder.
    text += QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\ntoken_file = \"%2\"\nwrites = %3\n")
                .arg(httpPort)
                .arg(tokenFile, writes ? QStringLiteral("true") : QStringLiteral("false"));
    return text;
}

// The status starts at -1, so a run that never finished differs both from success (0) and from the
// 1 expected when no sensor answers.
struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the command-line tool to its end, blocking the test. T7K5_PORTS_DIR names the folder the
// simulator got as --ports, so that COM4 means the simulated line here too.
CliRun Cli(const QStringList& arguments, const QString& portMap) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_PORTS_DIR"), portMap);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(T7K5_CLI_PATH), arguments);
    // A tool that did not start or takes more than 30 s gives the default result with status -1;
    // the QProcess destructor ends one that is still running.
    if (!cli.waitForFinished(30'000))
        return {};
    return {cli.exitCode(), cli.readAllStandardOutput(), cli.readAllStandardError()};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here that order matters: the phase
// with writes on changes the simulated sensors and fills written_, and the slot after it checks
// both.
class WebSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readOnlyWithWritesOff();
    void setUpWithWritesOn();
    void theLineHoldsWhatTheBrowserDid();
    void cleanupTestCase();

private:
    bool startGateway(bool writes);
    QString browse(const QString& phase, const QString& sensorRows);

    // Declared first and so destroyed last: the token file and the port folder in it outlast the
    // simulator and the gateway.
    QTemporaryDir dir_;
    QString ports_;
    QString tokenFile_;
    // One simulator serves the whole run. Starting it anew between the slots would lose the
    // written row and the moved address that the last slot looks for.
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<GatewayProcess> gateway_;
    // Both ports are chosen anew by startGateway, so anything that uses them, browse() included,
    // has to come after it.
    quint16 httpPort_ = 0;
    quint16 modbusPort_ = 0;
    QString written_; // the value the browser wrote into bed-1's air_temperature_offset
};

// Lays out what both gateway runs share: the token file, the port folder and the simulated line.
// If a check fails here, Qt Test skips the test slots but still calls cleanupTestCase.
void WebSetup::initTestCase() {
    tokenFile_ = dir_.filePath(QStringLiteral("http.token"));
    QFile file(tokenFile_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file's token ends in a line break and the browser's copy does not, so the gateway has to
    // accept the token without it.
    file.write(QByteArray(Token) + "\n");
    file.close();
    ports_ = dir_.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports_);
    sim_ = std::make_unique<SimProcess>(SimProcess::Log::File);
    // Addresses 1, 7 and 42 are the configured sensors; 55 is the one for the search to find.
    QVERIFY2(sim_->start({QStringLiteral("--ports"), ports_, QStringLiteral("--com"), QStringLiteral("4"),
                          QStringLiteral("--address"), QStringLiteral("1,7,42,55")}),
             qPrintable(sim_->errorText()));
    // Checked before any phase runs, so that a missing npm install is reported as such and not as
    // a failed browser test.
    QVERIFY2(QFile::exists(QStringLiteral(T7K5_WEB_NODE_DIR "/node_modules/puppeteer-core/package.json")),
             "npm ci has not run in the node folder (the web_npm_ci test sets it up)");
}

// Replaces a running gateway with one whose writes are on or off, and returns true once its HTTP
// interface reports three sensors online. The simulator keeps running, so its state carries over.
bool WebSetup::startGateway(bool writes) {
    if (gateway_)
        gateway_->stop();
    httpPort_ = FreePort();
    modbusPort_ = FreePort();
    gateway_ = std::make_unique<GatewayProcess>();
    if (!gateway_->start(ConfigText(httpPort_, modbusPort_, tokenFile_, writes), ports_) ||
        !gateway_->waitForLog(QStringLiteral("http:"), 15'000))
        return false;
    return WaitUntil(
        [this] {
            // While the server gives no usable JSON, the lookup ends in an empty array; the count
            // is then 0 and the wait goes on.
            const QJsonArray sensors =
                QJsonDocument::fromJson(Fetch(httpPort_, "GET", "/api/sensors").body)["sensors"].toArray();
            int online = 0;
            for (const auto& s : sensors)
                online += s.toObject()["online"].toBool() ? 1 : 0;
            // Three is the number of sensors in ConfigText. Waiting for them keeps the browser
            // from meeting a page on which a sensor has not been polled yet.
            return online == 3;
        },
        30'000);
}

// Runs the browser's part of one phase; its output, which ends in "all passed" when every check held.
QString WebSetup::browse(const QString& phase, const QString& sensorRows) {
    const QString node = QStringLiteral(T7K5_WEB_NODE_DIR);
    const QString artefacts = QStringLiteral(T7K5_WEB_ARTEFACTS);
    QDir().mkpath(artefacts);
    QProcess browser;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script gets its whole task through the environment: where the page is, which phase to
    // run, the token, the rows to compare with and where to put the picture.
    env.insert(QStringLiteral("T7K5_URL"), QStringLiteral("http://127.0.0.1:%1/").arg(httpPort_));
    env.insert(QStringLiteral("T7K5_PHASE"), phase);
    env.insert(QStringLiteral("T7K5_TOKEN"), QLatin1String(Token));
    env.insert(QStringLiteral("T7K5_CLI_ROWS"), sensorRows);
    // The phase is part of the name, so the second run does not overwrite the first one's picture.
    env.insert(QStringLiteral("T7K5_SCREENSHOT"),
               artefacts + QStringLiteral("/t7k5-gateway-setup-%1.png").arg(phase));
    browser.setProcessEnvironment(env);
    browser.setWorkingDirectory(node);
    // Error output is merged in, so that a script that crashes leaves its reason in the returned
    // text.
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(QStringLiteral("node"), {node + QStringLiteral("/setup-test.mjs")});
    // This text lacks "all passed", so the caller's check fails and shows it as the reason.
    if (!browser.waitForStarted(10'000))
        return QStringLiteral("node is needed");
    QString said;
    // Collects the output while the browser runs, for up to five minutes, and stops once the
    // process has ended.
    WaitUntil(
        [&] {
            said += QString::fromUtf8(browser.readAll());
            return browser.state() == QProcess::NotRunning;
        },
        300'000);
    // Takes what arrived after the last pass had read, so that the closing lines are not lost.
    said += QString::fromUtf8(browser.readAll());
    if (browser.state() != QProcess::NotRunning) {
        browser.kill();
        // kill() does not wait, so this gives the process time to end before its QProcess is
        // destroyed.
        browser.waitForFinished(5000);
        said += QStringLiteral("\nthe browser's test did not end");
    }
    qInfo().noquote() << said;
    return said;
}

// The browser's own checks cover the page; the gateway's log is then searched for "written" as a
// second witness that the attempted write went nowhere.
void WebSetup::readOnlyWithWritesOff() {
    QVERIFY2(startGateway(false), qPrintable(gateway_->log()));
    const QString said = browse(QStringLiteral("read-only"), {});
    QVERIFY2(said.contains(QStringLiteral("all passed")), qPrintable(said));
    // The refused write did not reach the line.
    QVERIFY(!gateway_->log().contains(QStringLiteral("written")));
}

// Takes the tool's rows first and hands them to the browser, so both sides are compared before the
// browser changes anything.
void WebSetup::setUpWithWritesOn() {
    QVERIFY2(startGateway(true), qPrintable(gateway_->log()));
    // What t7k5-cli reads of bed-1 through the gateway's Modbus TCP, while the gateway polls.
    const CliRun params =
        Cli({QStringLiteral("params"), QStringLiteral("--port"),
             QStringLiteral("tcp://127.0.0.1:%1").arg(modbusPort_), QStringLiteral("--address"),
             QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")},
            ports_);
    QVERIFY2(params.status == 0, params.err.constData());
    QJsonArray rows;
    // The tool prints one JSON object per line. The output's final line break leaves an empty
    // piece after the split, which would otherwise count as a 26th, empty row.
    for (const QByteArray& line : params.out.split('\n'))
        if (!line.trimmed().isEmpty())
            rows.append(QJsonDocument::fromJson(line).object());
    QCOMPARE(rows.size(), 25);
    // The rows travel as one compact JSON array in an environment variable.
    const QString said = browse(QStringLiteral("writes"),
                                QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    QVERIFY2(said.contains(QStringLiteral("all passed")), qPrintable(said));
    const QString marker = QStringLiteral("wrote-value ");
    // The script reports its value on a line of its own: from "wrote-value -4" followed by a line
    // break, the text after the marker up to that break is "-4".
    const qsizetype at = said.indexOf(marker);
    QVERIFY(at >= 0);
    written_ = said.mid(at + marker.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    // The gateway has to come through the writes and the address change without ending.
    QVERIFY(gateway_->running());
}

// Reads the devices directly over COM4 and no longer through the gateway's Modbus TCP, so the
// answers show what the sensors hold and not what the gateway remembers.
void WebSetup::theLineHoldsWhatTheBrowserDid() {
    // Guards against this slot being run by itself, when there is no written value to compare
    // with.
    QVERIFY2(!written_.isEmpty(), "the browser's phase with writes on comes first");
    QVERIFY2(gateway_->stop(), qPrintable(gateway_->log()));
    // The row the browser wrote, on the simulated sensor itself.
    const CliRun row = Cli({QStringLiteral("get"), QStringLiteral("7"), QStringLiteral("--port"),
                            QStringLiteral("COM4"), QStringLiteral("--address"), QStringLiteral("1"),
                            QStringLiteral("--format"), QStringLiteral("json")},
                           ports_);
    QVERIFY2(row.status == 0, row.err.constData());
    // Row 7 is air_temperature_offset. The number is turned back into text because written_ was
    // cut from the script's output.
    QCOMPARE(QString::number(QJsonDocument::fromJson(row.out.trimmed()).object()["value"].toInt()), written_);
    // The device found at 55 answers at 56 now, and nothing at 55.
    const CliRun moved = Cli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM4"),
                              QStringLiteral("--address"), QStringLiteral("56"), QStringLiteral("--retries"),
                              QStringLiteral("0")},
                             ports_);
    QVERIFY2(moved.status == 0, moved.err.constData());
    const CliRun gone = Cli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM4"),
                             QStringLiteral("--address"), QStringLiteral("55"), QStringLiteral("--retries"),
                             QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("300")},
                            ports_);
    // Exactly 1 is expected: a tool that hung would give -1 and must not pass for a silent
    // address.
    QCOMPARE(gone.status, 1);
    // bed-42 kept its address: the change onto 56, where the moved device answered, was refused.
    const CliRun kept = Cli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM4"),
                             QStringLiteral("--address"), QStringLiteral("42"), QStringLiteral("--retries"),
                             QStringLiteral("0")},
                            ports_);
    QVERIFY2(kept.status == 0, kept.err.constData());
}

// Also runs after a failed initTestCase, when either pointer may still be null. The gateway stops
// first, so that it does not see its line vanish while polling.
void WebSetup::cleanupTestCase() {
    if (gateway_)
        gateway_->stop();
    if (sim_)
        sim_->stop();
}

// No window is needed in this process, so a core application is enough; the browser is a process
// of its own.
QTEST_GUILESS_MAIN(WebSetup)
#include "tst_web_setup.moc"
