// t7k5-gateway polling pymodbus's RTU server, a slave this project did not write, on a socat pair of
// pseudo-terminals (no line time: the server answers at once): its readings ok over the HTTP API, a PUT of a
// parameter row that pymodbus then holds, read back through the gateway's GET and by mbpoll over the
// gateway's Modbus TCP; the signed row at its ends; and a row that echoes a write but keeps its value.
#include "CliProcess.h"
#include "GatewayParts.h"
#include "PymodbusSlave.h"
#include "RawHttpClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace t7k5::test;
using namespace t7k5::web::test;

namespace {

constexpr int Address = 9;
constexpr int HeldRow = 12; // echoes a write and keeps its value
constexpr const char* Token = "gw-pymodbus-3e7b";
constexpr int Long = 30'000;

QJsonObject JsonOf(const RawResponse& response) {
    return QJsonDocument::fromJson(response.body).object();
}

QByteArray Bearer() {
    return QByteArray("Authorization: Bearer ") + Token + "\r\n";
}

QByteArray RowPath(int row) {
    return "/api/sensors/bed-9/parameters/" + QByteArray::number(row);
}

QByteArray ValueBody(int value) {
    return "{\"value\": " + QByteArray::number(value) + "}";
}

} // namespace

class GatewayPymodbusTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    PymodbusSlave slave_;
    GatewayProcess gateway_;
    QString mbpoll_;
    quint16 httpPort_ = 0;
    quint16 modbusPort_ = 0;

    // The polls /metrics counts with status.
    int polls(const char* status) {
        const QByteArray metrics = Fetch(httpPort_, "GET", "/metrics").body;
        const QRegularExpression line(
            QStringLiteral("^t7k5_polls_total\\{sensor=\"bed-9\",address=\"9\",status=\"%1\"\\} (\\d+)$")
                .arg(QLatin1String(status)),
            QRegularExpression::MultilineOption);
        const auto match = line.match(QString::fromUtf8(metrics));
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    QJsonObject sensor() {
        return JsonOf(Fetch(httpPort_, "GET", "/api/sensors"))["sensors"].toArray().at(0).toObject();
    }
    // Holding registers [first, first + count) of the sensor, read by mbpoll over the gateway's Modbus TCP.
    std::map<int, int> overModbusTcp(int first, int count) {
        const CliResult read =
            RunCli({"-m", "tcp", "-p", QString::number(modbusPort_), "-a", QString::number(Address), "-t",
                    "4", "-0", "-1", "-r", QString::number(first), "-c", QString::number(count), "127.0.0.1"},
                   {}, 20'000, mbpoll_);
        return read.exitCode == 0 ? MbpollRegisters(read.out) : std::map<int, int>{};
    }

private Q_SLOTS:
    void initTestCase() {
        mbpoll_ = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll_.isEmpty())
            QSKIP("mbpoll is not installed");
        if (const auto missing = PymodbusSlave::Missing())
            QSKIP(qPrintable(*missing));
        QVERIFY(dir_.isValid());
        const QString ports = dir_.filePath(QStringLiteral("ports"));
        QVERIFY(QDir().mkpath(ports));
        QVERIFY2(slave_.start(ports, 5, Address, 9600, HeldRow), qPrintable(slave_.errorText()));
        const QString tokenFile = dir_.filePath(QStringLiteral("http.token"));
        QFile file(tokenFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(Token) + "\n");
        file.close();
        httpPort_ = FreePort();
        modbusPort_ = FreePort();
        // No retries: every reply is heard on its first try, or the poll fails.
        QVERIFY(gateway_.start(
            QStringLiteral("[line]\nport = \"COM5\"\nbaud = 9600\ntimeout_ms = 1000\nretries = 0\n\n"
                           "[[sensor]]\nname = \"bed-9\"\naddress = %1\ninterval_ms = 200\n\n"
                           "[http]\nlisten = \"127.0.0.1:%2\"\ntoken_file = \"%3\"\nwrites = true\n\n"
                           "[modbus_tcp]\nlisten = \"127.0.0.1:%4\"\nallow = [\"127.0.0.1/32\"]\n"
                           "writes = false\n")
                .arg(Address)
                .arg(httpPort_)
                .arg(tokenFile)
                .arg(modbusPort_),
            ports));
        QVERIFY2(gateway_.waitForLog(QStringLiteral("http:"), 15'000), qPrintable(gateway_.log()));
        QVERIFY2(WaitUntil([this] { return sensor()["online"].toBool(); }, Long), qPrintable(gateway_.log()));
    }

    void cleanupTestCase() {
        QVERIFY2(gateway_.stop(), qPrintable(gateway_.log()));
        slave_.stop();
    }

    // The polls are answered: the five measurements as pymodbus holds them, counted ok in /metrics, and
    // what mbpoll reads of them over the gateway's Modbus TCP.
    void readingsAreOk() {
        QVERIFY2(WaitUntil([this] { return polls("ok") >= 5; }, Long), qPrintable(gateway_.log()));
        const QJsonObject reading = sensor()["reading"].toObject();
        QCOMPARE(reading["status"].toString(), QStringLiteral("ok"));
        QCOMPARE(reading["air_temperature_c"].toDouble(), 23.45);
        QCOMPARE(reading["air_humidity_rh"].toDouble(), 56.78);
        QCOMPARE(reading["illuminance_x10lx"].toDouble(), 1234.0);
        QCOMPARE(reading["soil_temperature_c"].toDouble(), 18.5);
        QCOMPARE(reading["soil_moisture_pct"].toDouble(), -1.0);
        QCOMPARE(overModbusTcp(0, 5),
                 (std::map<int, int>{{0, 2345}, {1, 5678}, {2, 1234}, {3, 1850}, {4, 65436}}));
    }

    // A PUT is answered with the number written once the row reads back its 16 bits, and pymodbus holds
    // it: the gateway's GET gives the row as it reads (8000 on the signed row shows as 32768, as the
    // window shows it), mbpoll over Modbus TCP the register.
    void putIsHeldByTheSensor_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("answered");      // the value the 200 names
        QTest::addColumn<int>("read");          // the row, as GET gives it
        QTest::addColumn<int>("registerValue"); // as mbpoll reads it
        QTest::newRow("row 7") << 7 << 55 << 55 << 55 << 55;
        QTest::newRow("row 24, its highest") << 24 << 65535 << 65535 << 65535 << 65535;
        QTest::newRow("row 8, negative as two's complement") << 8 << -2 << 65534 << 65534 << 65534;
        QTest::newRow("row 23, negative") << 23 << -40 << -40 << -40 << 65496;
        QTest::newRow("row 23, its lowest") << 23 << -32768 << -32768 << 32768 << 32768;
        QTest::newRow("row 23, its highest") << 23 << 32767 << 32767 << 32767 << 32767;
    }
    void putIsHeldByTheSensor() {
        QFETCH(int, row);
        QFETCH(int, value);
        QFETCH(int, answered);
        QFETCH(int, read);
        QFETCH(int, registerValue);
        const RawResponse written = Fetch(httpPort_, "PUT", RowPath(row), Bearer(), ValueBody(value));
        QVERIFY2(written.status == 200, written.body.constData());
        QCOMPARE(JsonOf(written)["row"].toInt(), row);
        QCOMPARE(JsonOf(written)["value"].toInt(), answered);
        const RawResponse again = Fetch(httpPort_, "GET", RowPath(row));
        QCOMPARE(again.status, 200);
        QCOMPARE(JsonOf(again)["value"].toInt(), read);
        QCOMPARE(overModbusTcp(row + 6, 1), (std::map<int, int>{{row + 6, registerValue}}));
    }

    // A number outside the row's range is refused before anything is sent: the register keeps its value.
    void putOutOfRangeRefused_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("value");
        QTest::newRow("row 23, one past its highest") << 23 << 32768;
        QTest::newRow("row 23, one below its lowest") << 23 << -32769;
        QTest::newRow("row 7, one past its highest") << 7 << 65536;
    }
    void putOutOfRangeRefused() {
        QFETCH(int, row);
        QFETCH(int, value);
        const std::map<int, int> before = overModbusTcp(row + 6, 1);
        QCOMPARE(int(before.size()), 1);
        const RawResponse refused = Fetch(httpPort_, "PUT", RowPath(row), Bearer(), ValueBody(value));
        QCOMPARE(refused.status, 400);
        QVERIFY2(JsonOf(refused)["error"].toString().contains(QStringLiteral("row %1").arg(row)),
                 refused.body.constData());
        QCOMPARE(overModbusTcp(row + 6, 1), before);
    }

    // A row that echoes the write and keeps another value: no success, the answer names both values, and
    // the row holds what it held.
    void heldRowIsNoSuccess() {
        const int held = JsonOf(Fetch(httpPort_, "GET", RowPath(HeldRow)))["value"].toInt();
        QCOMPARE(held, 100 + HeldRow + 6);
        const int value = held + 7;
        const RawResponse answer = Fetch(httpPort_, "PUT", RowPath(HeldRow), Bearer(), ValueBody(value));
        QCOMPARE(answer.status, 502);
        const QJsonObject body = JsonOf(answer);
        QCOMPARE(body["written"].toInt(), value);
        QCOMPARE(body["read_back"].toInt(), held);
        const QString error = body["error"].toString();
        QVERIFY2(error.contains(QString::number(value)) && error.contains(QString::number(held)),
                 qPrintable(error));
        QCOMPARE(overModbusTcp(HeldRow + 6, 1), (std::map<int, int>{{HeldRow + 6, held}}));
    }
};

QTEST_GUILESS_MAIN(GatewayPymodbusTest)
#include "tst_gateway_pymodbus.moc"
