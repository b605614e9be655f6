// t7k5-gateway when its adapter comes and goes: the simulated sensor's vanish switch closes its
// terminal and removes its link again and again under polling; the gateway never exits, tells the
// sensor offline while the line is gone and online when it is back, and polls on. Also a gateway
// started before its adapter is there.
#include "GatewayParts.h"
#include "PortMap.h"
#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace t7k5::test;

namespace {

constexpr int Long = 60000;

QString Config(quint16 brokerPort, int intervalMs) {
    return QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 1\n\n"
                          "[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = %1\n\n"
                          "[mqtt]\nurl = \"mqtt://127.0.0.1:%2\"\nqos = 1\n")
        .arg(intervalMs)
        .arg(brokerPort);
}

qint64 SequenceOf(const QByteArray& state) {
    return QJsonDocument::fromJson(state).object().value(QStringLiteral("sequence")).toInteger();
}

} // namespace

class GatewayLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void adapterPulledAndBackAHundredTimes() {
        constexpr int Vanishes = 100;
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        Subscriber sub(QStringLiteral("line-sub"));
        QVERIFY(sub.start(broker.port(), QStringLiteral("t7k5/#")));
        PortMap ports;
        // After every two replies the sensor's terminal closes and its link goes for 200 ms.
        SimProcess sim(SimProcess::Log::File);
        QVERIFY2(sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"),
                            QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("7"),
                            QStringLiteral("--vanish-after"), QStringLiteral("2:200")}),
                 qPrintable(sim.errorText()));
        GatewayProcess gateway;
        QVERIFY(gateway.start(Config(broker.port(), 50), ports.path()));

        const auto lost = [&] {
            return static_cast<int>(gateway.log().count(QStringLiteral("line: COM4 lost")));
        };
        QVERIFY2(WaitUntil([&] { return lost() >= Vanishes || !gateway.running(); }, 10 * Long),
                 qPrintable(gateway.log().right(3000)));
        QVERIFY2(gateway.running(), qPrintable(gateway.log().right(3000)));

        // Each time the line came back the sensor answered again and was published online; each time
        // it went it was published offline.
        const auto availability = sub.on(QStringLiteral("t7k5/bed-7/availability"));
        int offline = 0;
        int online = 0;
        QByteArray previous;
        for (const auto& m : availability) {
            if (m.payload == previous)
                continue; // the retained value again after a reconnect
            (m.payload == "online" ? online : offline) += 1;
            previous = m.payload;
        }
        QVERIFY2(offline >= Vanishes - 1, qPrintable(QStringLiteral("%1 times offline").arg(offline)));
        QVERIFY2(online >= Vanishes, qPrintable(QStringLiteral("%1 times online").arg(online)));
        QVERIFY(gateway.log().count(QStringLiteral("line: COM4 open")) >= Vanishes);

        // And it polls on: new readings after the last vanish, in order.
        const qint64 last = SequenceOf(sub.on(QStringLiteral("t7k5/bed-7/state")).last().payload);
        QVERIFY(WaitUntil(
            [&] { return SequenceOf(sub.on(QStringLiteral("t7k5/bed-7/state")).last().payload) > last + 4; },
            Long));
        qint64 highest = 0;
        for (const auto& m : sub.on(QStringLiteral("t7k5/bed-7/state"))) {
            const qint64 seq = SequenceOf(m.payload);
            QVERIFY(seq >= highest);
            highest = seq;
        }
        QVERIFY(gateway.stop());
    }

    // No adapter at the start: the gateway waits for it, and serves once it is there.
    void startsBeforeItsAdapter() {
        Broker broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        Subscriber sub(QStringLiteral("early-sub"));
        QVERIFY(sub.start(broker.port(), QStringLiteral("t7k5/#")));
        PortMap ports;
        GatewayProcess gateway;
        QVERIFY(gateway.start(Config(broker.port(), 200), ports.path()));
        QVERIFY(sub.waitFor(
            [](const auto& m) {
                return m.topic == QLatin1String("t7k5/gateway/availability") && m.payload == "online";
            },
            Long));
        QTest::qWait(1500);
        QVERIFY(gateway.running());
        QVERIFY(sub.on(QStringLiteral("t7k5/bed-7/state")).isEmpty());

        SimProcess sim(SimProcess::Log::File);
        QVERIFY2(sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"),
                            QStringLiteral("4"), QStringLiteral("--address"), QStringLiteral("7")}),
                 qPrintable(sim.errorText()));
        QVERIFY2(sub.waitFor(
                     [](const auto& m) {
                         return m.topic == QLatin1String("t7k5/bed-7/availability") && m.payload == "online";
                     },
                     Long),
                 qPrintable(gateway.log()));
        QVERIFY(gateway.log().contains(QStringLiteral("line: COM4 open")));
        QVERIFY(gateway.stop());
    }
};

QTEST_GUILESS_MAIN(GatewayLineTest)
#include "tst_gateway_line.moc"
