// t7k5-gateway told to read its file again (SIGHUP): a section whose settings are the same, however the file
// is laid out, is no change; a changed [mqtt], [modbus_tcp] or [http] is kept as it runs and the log says a
// restart is needed; the file written back as it was is no change again.
#include "GatewayParts.h"
#include "PortMap.h"
#include "SimProcess.h"

#include <QTest>

using namespace t7k5::test;

namespace {

constexpr int Long = 30000;

struct Ports {
    quint16 broker = FreePort(); // nothing listens there: the gateway keeps trying, which is all it needs
    quint16 modbusTcp = FreePort();
    quint16 http = FreePort();
};

QString Config(const Ports& p, int qos = 1, bool modbusWrites = false, int historyMinutes = 60) {
    return QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\n"
                          "[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 500\n"
                          "[mqtt]\nurl = \"mqtt://127.0.0.1:%1\"\nqos = %2\nkeepalive_s = 20\n"
                          "[modbus_tcp]\nlisten = \"127.0.0.1:%3\"\nwrites = %4\n"
                          "[http]\nlisten = \"127.0.0.1:%5\"\nhistory_minutes = %6\n")
        .arg(p.broker)
        .arg(qos)
        .arg(p.modbusTcp)
        .arg(modbusWrites ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(p.http)
        .arg(historyMinutes);
}

} // namespace

class GatewayReloadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sectionsChangeOnlyByTheirSettings() {
        PortMap ports;
        SimProcess sim(SimProcess::Log::File);
        QVERIFY2(sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"),
                            QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("7")}),
                 qPrintable(sim.errorText()));
        const Ports p;
        GatewayProcess gateway;
        QVERIFY(gateway.start(Config(p), ports.path()));
        QVERIFY2(gateway.waitForLog(QStringLiteral("started:"), Long), qPrintable(gateway.log()));
        const QString kept = QStringLiteral("is kept as it was");
        const auto reload = [&](const QString& text, int count) {
            gateway.writeConfig(text);
            gateway.hangUp();
            return WaitUntil([&] { return gateway.log().count(QStringLiteral("reloaded ")) >= count; }, Long);
        };

        // The same settings, laid out otherwise: comments, blank lines, keys in another order.
        QString laidOut = QStringLiteral("# the greenhouse\n\n") + Config(p);
        laidOut.replace(QStringLiteral("qos = 1\nkeepalive_s = 20\n"),
                        QStringLiteral("keepalive_s = 20 # seconds\n\nqos = 1\n"));
        QVERIFY2(reload(laidOut, 1), qPrintable(gateway.log()));
        QVERIFY2(!gateway.log().contains(kept), qPrintable(gateway.log()));

        // One setting in each of the three sections: each is kept, and the log says so.
        QVERIFY2(reload(Config(p, 0, true, 61), 2), qPrintable(gateway.log()));
        QVERIFY2(WaitUntil([&] { return gateway.log().count(kept) >= 3; }, Long), qPrintable(gateway.log()));
        const QString log = gateway.log();
        for (const char* section : {"[mqtt] is kept", "[modbus_tcp] is kept", "[http] is kept"})
            QVERIFY2(log.contains(QLatin1String(section)), section);

        // The file as it was: what runs is that, so nothing has changed.
        QVERIFY2(reload(Config(p), 3), qPrintable(gateway.log()));
        QTest::qWait(200);
        QCOMPARE(gateway.log().count(kept), 3);
        QVERIFY(gateway.running());
        QVERIFY(gateway.stop());
    }
};

QTEST_GUILESS_MAIN(GatewayReloadTest)
#include "tst_gateway_reload.moc"
