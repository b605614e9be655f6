// The web face's pure parts: the routes, the history's tiers, the
// values a parameter write takes, the token, the metrics' format.
#include "BearerToken.h"
#include "FixtureSource.h"
#include "MetricsText.h"
#include "ParameterRequests.h"
#include "Routes.h"
#include "SensorHistory.h"
#include "WebServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>
#include <span>
#include <vector>

using namespace t7k5;
using namespace t7k5::web;

// Calls the pieces of the web face that need no socket directly and compares what they return. Qt
// Test runs the private slots in turn; a slot with a partner named _data runs once for each row of
// the table that partner fills, and QFETCH must name a column with the type it was added with.
// Route is declared as a metatype because a column can hold it only then. The slots share no
// members, so each can run alone. In the tables of written values and parameter rows, -1 stands
// for a refusal or no match.
Q_DECLARE_METATYPE(Route)

class WebPure : public QObject {
    Q_OBJECT
private slots:
    void routes_data();
    void routes();
    void methods();
    void historyKeepsEveryReadingOfTheLastHour();
    void historyKeepsOneReadingAMinuteBeyondTheHour();
    void shortHistoryHasNoMinuteRing();
    void writeValues_data();
    void writeValues();
    void parameterRows_data();
    void parameterRows();
    void token();
    void tokenComparisonReadsEveryByte_data();
    void tokenComparisonReadsEveryByte();
    void tokenFile();
    void metricsText();
};

// Each row gives a path as it is requested and what the match must hold: the route and the
// percent-decoded names. "bed%5F3" must come out as "bed_3" and "bed%2D3" as "bed-3". Where the
// route is None both names must be empty, so a path that fails to match leaves nothing half filled
// in.
void WebPure::routes_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("row");
    QTest::newRow("page") << QByteArray("/") << Route::Page << QString() << QString();
    QTest::newRow("asset") << QByteArray("/assets/app.js") << Route::Asset << QString() << QString();
    // This row and the asset rows after it keep an asset name from stepping out of its folder,
    // however the step is written. "%252E%252E%252F" decodes once to "%2E%2E%2F" and only a second
    // time to "../", so it must be None even though a single decoding shows no dots.
    QTest::newRow("asset with an encoded slash")
        << QByteArray("/assets/..%2Fx") << Route::None << QString() << QString();
    QTest::newRow("asset, a step up")
        << QByteArray("/assets/../app.js") << Route::None << QString() << QString();
    QTest::newRow("asset, a step up encoded")
        << QByteArray("/assets/%2E%2E/app.js") << Route::None << QString() << QString();
    QTest::newRow("asset, a step up encoded twice")
        << QByteArray("/assets/%252E%252E%252Fapp.js") << Route::None << QString() << QString();
    QTest::newRow("asset, a backslash")
        << QByteArray("/assets/..%5Capp.js") << Route::None << QString() << QString();
    QTest::newRow("a step up to the page") << QByteArray("/api/..") << Route::None << QString() << QString();
    QTest::newRow("sensor named by a step up")
        << QByteArray("/api/sensors/%2e%2e/history") << Route::None << QString() << QString();
    QTest::newRow("metrics") << QByteArray("/metrics") << Route::Metrics << QString() << QString();
    QTest::newRow("metrics/") << QByteArray("/metrics/") << Route::None << QString() << QString();
    QTest::newRow("sensors") << QByteArray("/api/sensors") << Route::Sensors << QString() << QString();
    QTest::newRow("stream") << QByteArray("/api/stream") << Route::Stream << QString() << QString();
    QTest::newRow("history") << QByteArray("/api/sensors/bed-3/history") << Route::History << QString("bed-3")
                             << QString();
    QTest::newRow("history, encoded name")
        << QByteArray("/api/sensors/bed%5F3/history") << Route::History << QString("bed_3") << QString();
    QTest::newRow("parameter") << QByteArray("/api/sensors/bed-3/parameters/23") << Route::Parameter
                               << QString("bed-3") << QString("23");
    // The match carries the row as text, a number and a key alike. Turning that text into a row
    // number is the work of ParameterRowOfName, which parameterRows checks by itself.
    QTest::newRow("parameter by key")
        << QByteArray("/api/sensors/bed-3/parameters/air_temperature_offset") << Route::Parameter
        << QString("bed-3") << QString("air_temperature_offset");
    QTest::newRow("parameters, every row")
        << QByteArray("/api/sensors/bed-3/parameters") << Route::Parameters << QString("bed-3") << QString();
    QTest::newRow("parameters/") << QByteArray("/api/sensors/bed-3/parameters/") << Route::None << QString()
                                 << QString();
    QTest::newRow("sensor address") << QByteArray("/api/sensors/bed-3/address") << Route::SensorAddress
                                    << QString("bed-3") << QString();
    QTest::newRow("set-up view") << QByteArray("/sensors/bed-3/setup") << Route::SetupPage << QString("bed-3")
                                 << QString();
    QTest::newRow("set-up view, encoded name")
        << QByteArray("/sensors/bed%2D3/setup") << Route::SetupPage << QString("bed-3") << QString();
    QTest::newRow("set-up view without a name")
        << QByteArray("/sensors//setup") << Route::None << QString() << QString();
    QTest::newRow("set-up view, more")
        << QByteArray("/sensors/bed-3/setup/x") << Route::None << QString() << QString();
    QTest::newRow("line view") << QByteArray("/line") << Route::LinePage << QString() << QString();
    QTest::newRow("line") << QByteArray("/api/line") << Route::Line << QString() << QString();
    QTest::newRow("scan") << QByteArray("/api/line/scan") << Route::Scan << QString() << QString();
    QTest::newRow("line, unknown") << QByteArray("/api/line/nothing") << Route::None << QString()
                                   << QString();
    QTest::newRow("device address") << QByteArray("/api/line/devices/55/address") << Route::DeviceAddress
                                    << QString() << QString();
    QTest::newRow("device without address")
        << QByteArray("/api/line/devices/55") << Route::None << QString() << QString();
    QTest::newRow("empty name") << QByteArray("/api/sensors//history") << Route::None << QString()
                                << QString();
    QTest::newRow("unknown") << QByteArray("/api/nothing") << Route::None << QString() << QString();
    QTest::newRow("sensor alone") << QByteArray("/api/sensors/bed-3") << Route::None << QString()
                                  << QString();
}

void WebPure::routes() {
    QFETCH(QByteArray, path);
    QFETCH(Route, route);
    QFETCH(QString, sensor);
    QFETCH(QString, row);
    const RouteMatch match = MatchRoute(path);
    QCOMPARE(match.route, route);
    QCOMPARE(match.sensor, sensor);
    QCOMPARE(match.row, row);
    // The device has no column of its own: the expected value follows from the route. That holds
    // while the one DeviceAddress row uses device 55; another row with a different device would
    // need a column.
    QCOMPARE(match.device, route == Route::DeviceAddress ? QStringLiteral("55") : QString());
}

void WebPure::methods() {
    QVERIFY(Allows(Route::Sensors, "GET"));
    QVERIFY(Allows(Route::Sensors, "HEAD"));
    QVERIFY(!Allows(Route::Sensors, "PUT"));
    QVERIFY(!Allows(Route::Metrics, "POST"));
    QVERIFY(Allows(Route::Parameter, "PUT"));
    QVERIFY(!Allows(Route::Parameter, "DELETE"));
    QVERIFY(!Allows(Route::Parameter, "HEAD")); // a HEAD would read the line for nothing
    // The list is compared as one string, so its order and the ", " between methods count. The
    // same text goes out in the Allow header of a 405, which the server's own tests compare with
    // "GET, PUT" too.
    QCOMPARE(AllowedMethods(Route::Parameter), QByteArray("GET, PUT"));
    QVERIFY(!Allows(Route::Page, "get")); // methods are case-sensitive
    QVERIFY(Allows(Route::Parameters, "GET"));
    QVERIFY(!Allows(Route::Parameters, "HEAD")); // a batch read of the line for nothing
    QVERIFY(!Allows(Route::Parameters, "PUT"));
    QVERIFY(Allows(Route::SensorAddress, "PUT"));
    QVERIFY(!Allows(Route::SensorAddress, "GET"));
    QVERIFY(Allows(Route::DeviceAddress, "PUT"));
    QVERIFY(Allows(Route::Scan, "POST"));
    QVERIFY(Allows(Route::Scan, "GET"));
    QVERIFY(!Allows(Route::Scan, "PUT"));
    QVERIFY(Allows(Route::SetupPage, "GET"));
    QVERIFY(Allows(Route::Line, "GET"));
}

void WebPure::historyKeepsEveryReadingOfTheLastHour() {
    SensorHistory history(1440, 1000);
    // Starting on a whole minute (28333333 times 60000 ms) makes the minutes easy to follow:
    // seconds 0 to 59 fill the first one, 60 to 119 the second. From any other start the values
    // expected for the minute points below would shift.
    const qint64 start = 1'699'999'980'000; // on a minute
    // Two hours at one reading a second.
    for (qint64 s = 0; s < 7200; ++s)
        history.add(start + s * 1000, {static_cast<uint16_t>(s), 0, 0, 0, 0});
    const qint64 now = start + 7199 * 1000;
    QVERIFY(history.fineCount() >= 3600 && history.fineCount() <= 3602);
    // The window opens half a second before a reading, at 7189.5 s, so the result does not hang on
    // whether the lower bound is inclusive. Seconds 7190 to 7199 lie inside, which makes ten.
    // Since raw[0] holds the second itself, it identifies each reading.
    const auto lastTen = history.since(now - 9500, now);
    QCOMPARE(lastTen.size(), std::size_t(10));
    QCOMPARE(lastTen.back().raw[0], uint16_t(7199));
    QCOMPARE(lastTen.front().raw[0], uint16_t(7190));
    // Everything: the first hour a reading a minute, the last hour every reading, in time order.
    const auto all = history.since(0, now);
    // The first hour gives 60 minute points and the last hour 3600 readings, 3660 together. The
    // few either way allow for where exactly the hour's edge falls between the two stores.
    QVERIFY(all.size() >= 3600 + 59 && all.size() <= 3600 + 62);
    // Strictly rising times also prove that no reading comes back twice, once as a minute's point
    // and once as a reading of the last hour, where the two stores meet.
    for (std::size_t k = 1; k < all.size(); ++k)
        QVERIFY(all[k - 1].timeMs < all[k].timeMs);
    // A minute's point is that minute's last reading.
    QCOMPARE(all.front().raw[0], uint16_t(59));
    QCOMPARE(all[1].raw[0], uint16_t(119));
}

void WebPure::historyKeepsOneReadingAMinuteBeyondTheHour() {
    SensorHistory history(1440, 1000);
    const qint64 start = 1'699'999'980'000; // on a minute
    // 25 hours at one reading every 10 s.
    const qint64 count = 25 * 360;
    for (qint64 k = 0; k < count; ++k)
        history.add(start + k * 10'000, {static_cast<uint16_t>(k % 60000), 0, 0, 0, 0});
    const qint64 now = start + (count - 1) * 10'000;
    QCOMPARE(history.minuteCount(), std::size_t(1440));
    const auto all = history.since(0, now);
    // 24 hours back and no further.
    QVERIFY(all.front().timeMs >= now - 24 * 3600 * 1000);
    // The oldest point may lie up to two minutes inside the 24 hours, since a minute's point
    // carries the time of a reading within that minute. Without this upper bound a history that
    // forgot too early would pass.
    QVERIFY(all.front().timeMs < now - 24 * 3600 * 1000 + 120'000);
    // 23 hours of minutes, then the last hour's 360 readings.
    QVERIFY(all.size() >= 23 * 60 + 360 - 2 && all.size() <= 23 * 60 + 360 + 2);
    for (std::size_t k = 1; k < all.size(); ++k)
        QVERIFY(all[k - 1].timeMs < all[k].timeMs);
    // 24 hours of ten sensors fit in well under a megabyte each.
    QVERIFY(history.bytes() < 200 * 1024);
}

// A history of 30 minutes fits inside the hour for which every reading is kept, so minute points
// would add nothing and their count must stay 0. An hour of readings goes in, 3600 of them, and
// only the last 1800 or so may come out.
void WebPure::shortHistoryHasNoMinuteRing() {
    SensorHistory history(30, 1000);
    const qint64 start = 1'699'999'980'000; // on a minute
    for (qint64 s = 0; s < 3600; ++s)
        history.add(start + s * 1000, {1, 2, 3, 4, 5});
    QCOMPARE(history.minuteCount(), std::size_t(0));
    const auto all = history.since(0, start + 3599 * 1000);
    QVERIFY(all.size() >= 1800 && all.size() <= 1802);
}

// The body is given as raw bytes because the text itself is judged, not only the number it parses
// to. The expected register is an int, wider than 16 bits, so that -1 can mean refused beside the
// real values 0 to 65535.
void WebPure::writeValues_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("registerValue"); // -1: refused
    QTest::newRow("0") << 7 << QByteArray("{\"value\": 0}") << 0;
    QTest::newRow("65535") << 7 << QByteArray("{\"value\": 65535}") << 65535;
    QTest::newRow("65536") << 7 << QByteArray("{\"value\": 65536}") << -1;
    // On an unsigned row a negative number goes out as its 16-bit two's complement: -1 becomes
    // 65536 - 1 = 65535, and -32768 becomes 32768. One lower, -32769 would wrap to 32767 and look
    // like a positive number, so it is refused.
    QTest::newRow("-1, unsigned row: two's complement") << 7 << QByteArray("{\"value\": -1}") << 65535;
    QTest::newRow("-32768, unsigned row") << 7 << QByteArray("{\"value\": -32768}") << 32768;
    QTest::newRow("-32769, unsigned row") << 7 << QByteArray("{\"value\": -32769}") << -1;
    QTest::newRow("fraction") << 7 << QByteArray("{\"value\": 2.5}") << -1;
    // Near 65535 neighbouring doubles lie about 7e-12 apart, so 65534.99999999999999 parses to
    // exactly 65535. Only a look at the digits as written can tell that this was a fraction.
    QTest::newRow("fraction a double rounds away")
        << 7 << QByteArray("{\"value\": 65534.99999999999999}") << -1;
    QTest::newRow("whole, written with a point") << 7 << QByteArray("{\"value\": 12.0}") << 12;
    QTest::newRow("exponent") << 7 << QByteArray("{\"value\": 1e3}") << -1;
    // A QJsonObject holds one value for each key, so the repeated key can no longer be seen once
    // the body is parsed. It is refused rather than letting one of the two values win unnoticed.
    QTest::newRow("twice") << 7 << QByteArray("{\"value\": 1, \"value\": 2}") << -1;
    QTest::newRow("spaces and line ends") << 7 << QByteArray(" {\n  \"value\" :\t42\n}\n") << 42;
    QTest::newRow("text") << 7 << QByteArray("{\"value\": \"12\"}") << -1;
    QTest::newRow("no value") << 7 << QByteArray("{\"v\": 12}") << -1;
    QTest::newRow("extra key") << 7 << QByteArray("{\"value\": 12, \"row\": 8}") << -1;
    QTest::newRow("not JSON") << 7 << QByteArray("value=12") << -1;
    QTest::newRow("array") << 7 << QByteArray("[12]") << -1;
    QTest::newRow("row 23 -10") << 23 << QByteArray("{\"value\": -10}") << 65526;
    QTest::newRow("row 23 -32767") << 23 << QByteArray("{\"value\": -32767}") << 32769;
    QTest::newRow("row 23 32767") << 23 << QByteArray("{\"value\": 32767}") << 32767;
    // 32768 fits in 16 bits but has the same bits as -32768 on this signed row, so it must be
    // refused; 40000 would likewise come back as -25536.
    QTest::newRow("row 23 32768") << 23 << QByteArray("{\"value\": 32768}") << -1;
    QTest::newRow("row 23 -32768") << 23 << QByteArray("{\"value\": -32768}") << 32768;
    QTest::newRow("row 23 -32769") << 23 << QByteArray("{\"value\": -32769}") << -1;
    QTest::newRow("row 23 40000") << 23 << QByteArray("{\"value\": 40000}") << -1;
}

void WebPure::writeValues() {
    QFETCH(int, row);
    QFETCH(QByteArray, body);
    QFETCH(int, registerValue);
    const WriteValue value = ParameterWriteValue(row, body);
    if (registerValue < 0) {
        QVERIFY(!value.registerValue);
        // A refused value must come with words for the client. The table checks that there are
        // some, not what they say.
        QVERIFY(!value.refusal.isEmpty());
        return;
    }
    QVERIFY(value.registerValue);
    QCOMPARE(int(*value.registerValue), registerValue);
    // The register holds the number's 16 bits; what the row reads back is the number itself, but for a
    // negative one on an unsigned row (its two's complement) and -32768 on the signed row (32768).
    const int number = QJsonDocument::fromJson(body).object()["value"].toInt();
    QCOMPARE(int(*value.registerValue), number & 0xFFFF);
    const bool readsBackAsWritten = row == SignedParameterRow ? number > -32768 : number >= 0;
    if (readsBackAsWritten)
        QCOMPARE(ParameterValue(row, *value.registerValue), number);
}

// Rows run from 0 to 24, and a text names one by number or by key. One leading zero passes ("07"
// is 7), but "007", a sign or a decimal point does not. Keys are matched by exact case and in
// full.
void WebPure::parameterRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row"); // -1: no row
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("24") << "24" << 24;
    QTest::newRow("25") << "25" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("+7") << "+7" << -1;
    QTest::newRow("07") << "07" << 7;
    QTest::newRow("7.0") << "7.0" << -1;
    QTest::newRow("007") << "007" << -1;
    QTest::newRow("key, first shown row") << "air_temperature_offset" << 7;
    QTest::newRow("key, last row") << "soil_temperature_range_high" << 24;
    QTest::newRow("key, hidden row") << "co2_voltage" << 0;
    QTest::newRow("key in capitals") << "AIR_TEMPERATURE_OFFSET" << -1;
    QTest::newRow("no such key") << "air_temperature" << -1;
}

void WebPure::parameterRows() {
    QFETCH(QString, text);
    QFETCH(int, row);
    QCOMPARE(ParameterRowOfName(text).value_or(-1), row);
    // A number alone is what ParameterRowOf takes.
    bool digits = false;
    // Only the flag is wanted here, not the number. A key such as "air_temperature_offset" fails
    // toInt, so ParameterRowOf must give -1 where ParameterRowOfName gives 7; for "07" both give
    // 7, and for "25" both give -1.
    text.toInt(&digits);
    QCOMPARE(ParameterRowOf(text).value_or(-1), digits ? row : -1);
}

void WebPure::token() {
    const BearerToken token = BearerToken::fromText("s3cret-token");
    QVERIFY(token.acceptsHeader("Bearer s3cret-token"));
    // The scheme's name is matched in any case and spaces around the token are dropped, while the
    // token itself must match exactly: one letter in another case or a longer text that begins
    // with it is refused.
    QVERIFY(token.acceptsHeader("bearer   s3cret-token "));
    QVERIFY(!token.acceptsHeader("Bearer s3cret-tokeN"));
    QVERIFY(!token.acceptsHeader("Bearer s3cret-token-longer"));
    QVERIFY(!token.acceptsHeader("Bearer "));
    QVERIFY(!token.acceptsHeader("Basic czNjcmV0LXRva2Vu"));
    QVERIFY(!token.acceptsHeader("s3cret-token"));
    QVERIFY(!token.acceptsHeader({}));
    QVERIFY(ConstantTimeEqual("abc", "abc"));
    QVERIFY(!ConstantTimeEqual("abc", "abd"));
    QVERIFY(!ConstantTimeEqual("abc", "abcd"));
}

namespace {
// A byte that counts how often it is read.
struct CountedByte {
    unsigned char value = 0;
    // A pointer, so that every byte of both arrays adds to one counter, also after the vectors
    // have copied the elements, and so that the const conversion below can still count.
    int* reads = nullptr;
    // Implicit on purpose: the comparison uses the element as if it were a plain byte, and each
    // such use adds one.
    operator unsigned char() const {
        ++*reads;
        return value;
    }
};
} // namespace

void WebPure::tokenComparisonReadsEveryByte_data() {
    QTest::addColumn<int>("differsAt"); // -1: the two are equal
    QTest::newRow("equal") << -1;
    QTest::newRow("first byte differs") << 0;
    QTest::newRow("a middle byte differs") << 13;
    QTest::newRow("last byte differs") << 31;
}

// Two digests are compared by reading all of both, wherever they differ: the time says nothing of how much
// of a guessed token was right.
void WebPure::tokenComparisonReadsEveryByte() {
    QFETCH(int, differsAt);
    constexpr int Size = 32; // a SHA-256
    int reads = 0;
    std::vector<CountedByte> a;
    std::vector<CountedByte> b;
    for (int k = 0; k < Size; ++k) {
        const auto value = static_cast<unsigned char>(0xA5 ^ k);
        a.push_back({value, &reads});
        // Flipping only the lowest bit makes the smallest possible difference: at k = 0 the byte
        // 0xA5 faces 0xA4.
        b.push_back({static_cast<unsigned char>(k == differsAt ? value ^ 0x01 : value), &reads});
    }
    const bool equal = ConstantTimeEqual(std::span<const CountedByte>(a), std::span<const CountedByte>(b));
    QCOMPARE(equal, differsAt < 0);
    // 32 bytes on each side make 64 reads in every row. A comparison that stopped at the first
    // difference would stop after 2 reads when byte 0 differs, and so fail here.
    QCOMPARE(reads, 2 * Size);
}

// Only the first line counts, with the spaces around it removed, so an editor's trailing newline
// does no harm. Closing the file writes its buffer out before fromFile opens it by name; the file
// itself stays until the QTemporaryFile goes out of scope.
void WebPure::tokenFile() {
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("  tok-123  \nsecond line\n");
    file.close();
    QString error;
    const auto token = BearerToken::fromFile(file.fileName(), &error);
    QVERIFY(token);
    QVERIFY(token->accepts("tok-123"));
    QVERIFY(!token->accepts("second line"));

    QTemporaryFile empty;
    QVERIFY(empty.open());
    empty.write("\n");
    empty.close();
    // A file whose first line is blank must fail like a file that does not exist, never give an
    // empty token. In both cases the error must name the path, so that the operator can find the
    // setting that is wrong.
    QVERIFY(!BearerToken::fromFile(empty.fileName(), &error));
    QVERIFY(error.contains(empty.fileName()));
    QVERIFY(!BearerToken::fromFile(QStringLiteral("/nonexistent/t7k5.token"), &error));
    QVERIFY(error.contains(QStringLiteral("/nonexistent/t7k5.token")));
}

void WebPure::metricsText() {
    MetricsSnapshot snapshot;
    SensorMetrics bed;
    bed.setup = {QStringLiteral("bed-3"), 7, 1000, 3};
    bed.online = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The raw values become units in the text: 2345 is 23.45, 850 tens of lux is 8500, 1900 is
    // written as 19 without zeros, and 65036 is read as signed, 65036 - 65536 = -500, hence -5.
    // The last argument is the response time, 17 ms.
    bed.lastGood = test::GoodReading(bed.setup.name, 7, now, {2345, 5678, 850, 1900, 65036}, 17.0);
    bed.lastGoodAgeSeconds = 1.5;
    bed.polls.add(*bed.lastGood);
    bed.polls.add(test::FailedReading(bed.setup.name, 7, now, QStringLiteral("timeout")));
    bed.polls.add(test::FailedReading(bed.setup.name, 7, now, QStringLiteral("crc"), 30.0));
    SensorMetrics silent;
    // The quote in the name checks the escaping: inside a label's value it must appear as \" or
    // the line could not be parsed. This sensor has no reading either, so it shows as offline and
    // without any temperature.
    silent.setup = {QStringLiteral("bed\"4"), 9, 1000, 3};
    snapshot.sensors = {bed, silent};
    snapshot.line = {QStringLiteral("/dev/ttyUSB0"), true, 2, 0.5, 1};
    snapshot.broker = BrokerFigures{QStringLiteral("mqtt://127.0.0.1:1883"), true, 4, 1234, 17, 2};
    const QByteArray text = MetricsText(snapshot);
    const QByteArray labels = "{sensor=\"bed-3\",address=\"7\"}";
    QVERIFY(text.contains("t7k5_air_temperature_celsius" + labels + " 23.45\n"));
    QVERIFY(text.contains("t7k5_air_humidity_percent" + labels + " 56.78\n"));
    QVERIFY(text.contains("t7k5_illuminance_lux" + labels + " 8500\n")); // 850 tens of lux
    QVERIFY(text.contains("t7k5_soil_temperature_celsius" + labels + " 19\n"));
    QVERIFY(text.contains("t7k5_soil_moisture_percent" + labels + " -5\n"));
    QVERIFY(text.contains("t7k5_last_good_reading_age_seconds" + labels + " 1.5\n"));
    QVERIFY(text.contains("t7k5_polls_total{sensor=\"bed-3\",address=\"7\",status=\"ok\"} 1\n"));
    QVERIFY(text.contains("t7k5_polls_total{sensor=\"bed-3\",address=\"7\",status=\"timeout\"} 1\n"));
    QVERIFY(text.contains("t7k5_polls_total{sensor=\"bed-3\",address=\"7\",status=\"crc\"} 1\n"));
    // The time-out is no response time; 17 ms and 30 ms are.
    QVERIFY(
        text.contains("t7k5_response_time_seconds_bucket{sensor=\"bed-3\",address=\"7\",le=\"0.02\"} 1\n"));
    // Buckets are cumulative, each counting every response up to its limit: 0.017 s falls under
    // 0.02, so 1; 0.030 s joins it under 0.05, so 2. The +Inf bucket must equal the count.
    QVERIFY(
        text.contains("t7k5_response_time_seconds_bucket{sensor=\"bed-3\",address=\"7\",le=\"0.05\"} 2\n"));
    QVERIFY(
        text.contains("t7k5_response_time_seconds_bucket{sensor=\"bed-3\",address=\"7\",le=\"+Inf\"} 2\n"));
    QVERIFY(text.contains("t7k5_response_time_seconds_count{sensor=\"bed-3\",address=\"7\"} 2\n"));
    QVERIFY(text.contains("t7k5_sensor_online{sensor=\"bed\\\"4\",address=\"9\"} 0\n"));
    QVERIFY(!text.contains("t7k5_air_temperature_celsius{sensor=\"bed\\\"4\"")); // no reading, no value
    QVERIFY(text.contains("t7k5_line_queue_length{line=\"/dev/ttyUSB0\"} 2\n"));
    QVERIFY(text.contains("t7k5_line_reconnects_total{line=\"/dev/ttyUSB0\"} 1\n"));
    QVERIFY(text.contains("t7k5_mqtt_queued_readings{broker=\"mqtt://127.0.0.1:1883\"} 4\n"));
    QVERIFY(text.contains("# TYPE t7k5_mqtt_published_messages_total counter\n"
                          "t7k5_mqtt_published_messages_total{broker=\"mqtt://127.0.0.1:1883\"} 1234\n"));
    QVERIFY(text.contains("# TYPE t7k5_mqtt_dropped_readings_total counter\n"
                          "t7k5_mqtt_dropped_readings_total{broker=\"mqtt://127.0.0.1:1883\"} 17\n"));
    QVERIFY(text.contains("# TYPE t7k5_mqtt_reconnects_total counter\n"
                          "t7k5_mqtt_reconnects_total{broker=\"mqtt://127.0.0.1:1883\"} 2\n"));
    // Every family once.
    QCOMPARE(text.count("# TYPE t7k5_polls_total counter"), 1);
    QCOMPARE(text.count("# TYPE t7k5_response_time_seconds histogram"), 1);
    // The text format wants a line feed after the last line as well.
    QVERIFY(text.endsWith('\n'));
}

QTEST_GUILESS_MAIN(WebPure)
#include "tst_web_pure.moc"
