// The built simulated sensor as a process, seen from a peer that opens its device through the port map.
#include "Crc16.h"
#include "HexBytes.h"
#include "SimProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

using namespace t7k5;
using namespace t7k5::test;

namespace {

QByteArray frameOf(const QByteArray& hexHead) {
    return RawWithCrc(hexHead);
}

bool crcHolds(const QByteArray& reply) {
    return HasValidCrc(SpanOf(reply));
}

int word(const QByteArray& reply, int at) {
    return static_cast<uint8_t>(reply[at]) * 256 + static_cast<uint8_t>(reply[at + 1]);
}

const QByteArray kReadMeasurements = QByteArray::fromHex("6403000000058C3C");
const QByteArray kAddressQuery = QByteArray::fromHex("FA250200000199FE");

// The peer: a serial port on the linked device, as the window opens it.
class Peer {
public:
    bool open(const QString& link, int baud = 9600) {
        port_ = std::make_unique<QSerialPort>();
        port_->setPortName(link);
        port_->setBaudRate(baud);
        port_->setDataBits(QSerialPort::Data8);
        port_->setParity(QSerialPort::NoParity);
        port_->setStopBits(QSerialPort::OneStop);
        port_->setFlowControl(QSerialPort::NoFlowControl);
        return port_->open(QIODevice::ReadWrite);
    }
    void close() { port_.reset(); }
    QSerialPort& port() { return *port_; }

    void send(const QByteArray& bytes) {
        received_.clear();
        port_->write(bytes);
        port_->flush();
    }
    // Everything that arrives until count bytes are there or the time is up.
    QByteArray reply(int count, int timeoutMs = 3000) {
        (void)QTest::qWaitFor(
            [&] {
                received_ += port_->readAll();
                return received_.size() >= count;
            },
            timeoutMs);
        return received_;
    }
    // What arrives within a short fixed time, for asserting that nothing (more) comes.
    QByteArray within(int ms) {
        QTest::qWait(ms);
        received_ += port_->readAll();
        return received_;
    }

private:
    std::unique_ptr<QSerialPort> port_;
    QByteArray received_;
};

// The next "ready <device> <link>" line of a running simulator.
QStringList nextReadyLine(QProcess& process, int timeoutMs) {
    QByteArray line;
    (void)QTest::qWaitFor(
        [&] {
            if (process.canReadLine()) {
                line = process.readLine();
                return true;
            }
            return false;
        },
        timeoutMs);
    return QString::fromUtf8(line).trimmed().split(' ', Qt::SkipEmptyParts);
}

QString linkTarget(const QString& link) {
    return QFileInfo(link).symLinkTarget();
}

} // namespace

class TstSimProcess : public QObject {
    Q_OBJECT

    QTemporaryDir ports;

    // Starts the simulator in the test's port map and opens its device as the peer.
    bool startWithPeer(SimProcess& sim, Peer& peer, const QStringList& options) {
        return sim.start(QStringList{"--ports", ports.path()} + options) && peer.open(sim.link);
    }

private Q_SLOTS:
    void readyLineNamesTheDeviceAndItsLink() {
        SimProcess sim;
        QVERIFY(sim.start({"--ports", ports.path(), "--com", "4"}));
        QCOMPARE(sim.link, ports.filePath("com4"));
        QVERIFY(QFileInfo(sim.link).isSymLink());
        QCOMPARE(linkTarget(sim.link), sim.device);
        QVERIFY(sim.device.startsWith("/dev/"));
        sim.stop();
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
        QVERIFY(!QFileInfo(sim.link).isSymLink());
    }

    void readOfTheMeasurements() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "5"}));
        peer.send(kReadMeasurements);
        const QByteArray reply = peer.reply(15);
        QCOMPARE(reply.size(), 15);
        QCOMPARE(uint8_t(reply[0]), uint8_t{100});
        QCOMPARE(uint8_t(reply[1]), uint8_t{3});
        QCOMPARE(uint8_t(reply[2]), uint8_t{10});
        QVERIFY(crcHolds(reply));
        QVERIFY(word(reply, 3) > 1500 && word(reply, 3) < 3500);   // air temperature in hundredths
        QVERIFY(word(reply, 5) > 3000 && word(reply, 5) <= 10000); // humidity in hundredths
        QCOMPARE(peer.within(200).size(), 15);                     // and nothing more
    }

    void writeIsEchoedAndReadsBack() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "6", "--no-pacing"}));
        const QByteArray write = frameOf("64060A0DFFE7"); // row 7 := -25
        peer.send(write);
        QCOMPARE(peer.reply(8), write);
        peer.send(frameOf("6403000D0001"));
        QCOMPARE(peer.reply(7), QByteArray::fromHex("640302FFE7F5F6"));
        // Row 23 comes signed from the factory: -40.
        peer.send(frameOf("6403001D0001"));
        QCOMPARE(peer.reply(7), QByteArray::fromHex("640302FFD8B5E6"));
    }

    void addressChangeTakesEffectAtOnce() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "7", "--address", "12"}));
        peer.send(kAddressQuery);
        QCOMPARE(peer.reply(7), frameOf("FA25020C00"));
        const QByteArray change = frameOf("0C060B000021"); // 12 -> 33
        peer.send(change);
        QCOMPARE(peer.reply(8), change);
        peer.send(frameOf("0C0300000001"));
        QVERIFY(peer.within(250).isEmpty());
        peer.send(frameOf("210300000001"));
        const QByteArray reply = peer.reply(7);
        QCOMPARE(reply.size(), 7);
        QCOMPARE(uint8_t(reply[0]), uint8_t{33});
        QVERIFY(crcHolds(reply));
    }

    void severalSensorsShareOneTerminal() {
        SimProcess sim(SimProcess::Log::File);
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "9", "--address", "1,7,42"}));
        for (const int address : {1, 7, 42}) {
            const QByteArray read =
                frameOf(QByteArray::number(address, 16).rightJustified(2, '0') + "0300000005");
            peer.send(read);
            const QByteArray reply = peer.reply(15);
            QCOMPARE(reply.size(), 15);
            QCOMPARE(int(uint8_t(reply[0])), address);
            QVERIFY(crcHolds(reply));
        }
        // Row 7 of sensor 7 written; sensor 1 keeps its own.
        peer.send(frameOf("07060A0D0309"));
        QCOMPARE(peer.reply(8), frameOf("07060A0D0309"));
        peer.send(frameOf("0703000D0001"));
        QCOMPARE(peer.reply(7), frameOf("0703020309"));
        peer.send(frameOf("0103000D0001"));
        QCOMPARE(peer.reply(7), frameOf("0103020000"));
        // No sensor at 5; and the address query, which all three would answer at once, is not answered.
        peer.send(frameOf("050300000005"));
        QVERIFY(peer.within(300).isEmpty());
        peer.send(kAddressQuery);
        QVERIFY(peer.within(300).isEmpty());
        sim.stop();
        QVERIFY2(sim.errorText().contains("unanswered (replies would collide) 1"),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.errorText().contains("sensors at addresses 1, 7, 42"));
    }

    void pacedReplyArrivesWhole() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "8", "--baud", "9600"}));
        peer.send(frameOf("64030000001F")); // the whole map: 67 bytes at 9600 baud
        const QByteArray reply = peer.reply(67);
        QCOMPARE(reply.size(), 67);
        QCOMPARE(uint8_t(reply[2]), uint8_t{62});
        QVERIFY(crcHolds(reply));
    }

    void brokenOffRequestIsForgottenAfterASilence() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "9"}));
        peer.send(QByteArray::fromHex("640300"));
        QTest::qWait(100);
        peer.send(kReadMeasurements);
        const QByteArray reply = peer.reply(15);
        QCOMPARE(reply.size(), 15);
        QVERIFY(crcHolds(reply));
    }

    void servesTheNextPeerAfterOneHasLeft() {
        SimProcess sim;
        QVERIFY(sim.start({"--ports", ports.path(), "--com", "10"}));
        {
            Peer first;
            QVERIFY(first.open(sim.link));
            first.send(kAddressQuery);
            QCOMPARE(first.reply(7), frameOf("FA25026400"));
        }
        QTest::qWait(200); // the terminal stays unheard for a while
        Peer second;
        QVERIFY(second.open(sim.link));
        second.send(kAddressQuery);
        QCOMPARE(second.reply(7), frameOf("FA25026400"));
        QCOMPARE(sim.process.state(), QProcess::Running);
    }

    void corruptedReplyFailsItsCrc() {
        SimProcess sim;
        Peer peer;
        QVERIFY(startWithPeer(sim, peer, {"--com", "11", "--corrupt-rate", "1"}));
        for (int i = 0; i < 3; ++i) {
            peer.send(kReadMeasurements);
            const QByteArray reply = peer.reply(15);
            QCOMPARE(reply.size(), 15);
            QVERIFY(!crcHolds(reply));
        }
    }

    void foreignAndRefusedRepliesAsThePeerSeesThem() {
        SimProcess foreign;
        QVERIFY(foreign.start({"--ports", ports.path(), "--com", "12", "--foreign-rate", "1"}));
        Peer peer;
        QVERIFY(peer.open(foreign.link));
        peer.send(kReadMeasurements);
        const QByteArray reply = peer.reply(15);
        QCOMPARE(reply.size(), 15);
        QCOMPARE(uint8_t(reply[0]), uint8_t{101});
        QVERIFY(crcHolds(reply));
        peer.close();

        SimProcess refusing;
        QVERIFY(refusing.start({"--ports", ports.path(), "--com", "13", "--exception-rate", "1"}));
        QVERIFY(peer.open(refusing.link));
        peer.send(kReadMeasurements);
        QCOMPARE(peer.reply(5), frameOf("648304"));
    }

    void vanishesAndComesBackOnANewTerminal() {
        SimProcess sim;
        QVERIFY(sim.start({"--ports", ports.path(), "--com", "14", "--vanish-after", "1:1000"}));
        const QString link = sim.link;
        Peer peer;
        QVERIFY(peer.open(link));
        peer.send(kReadMeasurements);
        const QByteArray reply = peer.reply(15);
        QCOMPARE(reply.size(), 15);
        QVERIFY(crcHolds(reply));

        // After that one reply the terminal goes away under the peer, and its link with it.
        QTRY_VERIFY_WITH_TIMEOUT(peer.port().error() != QSerialPort::NoError, 3000);
        QVERIFY(!QFileInfo(link).isSymLink());
        peer.close();

        // Then it serves on a new terminal, announced by a new "ready" line.
        const QStringList ready = nextReadyLine(sim.process, 5000);
        QCOMPARE(ready.size(), 3);
        QCOMPARE(ready[0], QString("ready"));
        QCOMPARE(ready[2], link);
        QCOMPARE(linkTarget(link), ready[1]);
        QVERIFY(peer.open(link));
        peer.send(kReadMeasurements);
        const QByteArray second = peer.reply(15);
        QCOMPARE(second.size(), 15);
        QVERIFY(crcHolds(second));
        QCOMPARE(sim.process.state(), QProcess::Running);
    }

    void vanishesAgainAfterEveryNReplies() {
        SimProcess sim;
        QVERIFY(
            sim.start({"--ports", ports.path(), "--com", "15", "--vanish-after", "2:300", "--no-pacing"}));
        for (int round = 0; round < 2; ++round) {
            Peer peer;
            QVERIFY(peer.open(sim.link));
            for (int i = 0; i < 2; ++i) {
                peer.send(kAddressQuery);
                QCOMPARE(peer.reply(7), frameOf("FA25026400"));
            }
            QTRY_VERIFY_WITH_TIMEOUT(peer.port().error() != QSerialPort::NoError, 3000);
            peer.close();
            QCOMPARE(nextReadyLine(sim.process, 5000).value(2), sim.link);
        }
    }

    void replacesAStaleLink() {
        QTemporaryDir dir;
        const QString link = dir.filePath("com4");
        QVERIFY(QFile::link("/nonexistent/device", link));
        SimProcess sim;
        QVERIFY(sim.start({"--ports", dir.path()}));
        QCOMPARE(sim.link, link);
        QCOMPARE(linkTarget(link), sim.device);
    }

    void portsFolderFromTheEnvironment() {
        QTemporaryDir dir;
        SimProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("T7K5_PORTS_DIR", dir.path());
        sim.process.setProcessEnvironment(env);
        QVERIFY(sim.start({"--com", "3"}));
        QCOMPARE(sim.link, dir.filePath("com3"));
        QCOMPARE(linkTarget(sim.link), sim.device);
    }

    void stopsCleanlyOnSignals_data() {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopsCleanlyOnSignals() {
        QFETCH(int, signo);
        QTemporaryDir dir;
        QProcess sim;
        sim.start(T7K5_SIM_PATH, {"--ports", dir.path(), "--com", "2"});
        const QStringList ready = nextReadyLine(sim, 5000);
        QCOMPARE(ready.size(), 3);
        Peer peer; // a peer that still holds the device does not keep it from stopping
        QVERIFY(peer.open(ready[2]));
        peer.send(kReadMeasurements);
        QCOMPARE(peer.reply(15).size(), 15);
        peer.send(frameOf("650300000001")); // another address: ignored
        QTest::qWait(100);
        QCOMPARE(::kill(static_cast<pid_t>(sim.processId()), signo), 0);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(ready[2]).isSymLink());
        const QString errors = QString::fromUtf8(sim.readAllStandardError());
        QVERIFY2(errors.contains("requests 1, replies 1"), qPrintable(errors));
        QVERIFY2(errors.contains("other address 1"), qPrintable(errors));
        QVERIFY(sim.readAllStandardOutput().isEmpty()); // exactly one line on stdout
    }

    void leavesAFileThatIsNotALinkAlone() {
        QTemporaryDir dir;
        QFile file(dir.filePath("com4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
        file.close();
        QProcess sim;
        sim.start(T7K5_SIM_PATH, {"--ports", dir.path()});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY(sim.readAllStandardOutput().isEmpty());
        QVERIFY(!sim.readAllStandardError().isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine"));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "t7k5-sim " T7K5_VERSION "\n";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: t7k5-sim";
        QTest::newRow("invalid com") << QStringList{"--com", "17"} << 2 << "";
        QTest::newRow("invalid address") << QStringList{"--address", "0"} << 2 << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << "";
        QTest::newRow("invalid rate") << QStringList{"--drop-rate", "2"} << 2 << "";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QTemporaryDir dir;
        QProcess sim;
        sim.start(T7K5_SIM_PATH, QStringList{"--ports", dir.path()} + arguments);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), exitCode);
        const QString out = QString::fromUtf8(sim.readAllStandardOutput());
        if (output.isEmpty()) {
            QCOMPARE(out, QString());
            QVERIFY(!sim.readAllStandardError().isEmpty());
        } else {
            QVERIFY2(out.startsWith(output), qPrintable(out));
        }
        QVERIFY(QDir(dir.path()).isEmpty()); // nothing linked
    }
};

QTEST_GUILESS_MAIN(TstSimProcess)
#include "tst_sim_process.moc"
