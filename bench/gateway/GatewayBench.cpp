// t7k5-gateway's figures, against a real mosquitto broker with an in-process subscriber:
//   latency  a reading from the reply's last byte (written by this program, acting as the sensor on a
//            pseudo-terminal) to the subscriber's receipt of its state message: median and p99;
//   line     ten simulated sensors polled as fast as the line allows at 9600 and 19200 baud: readings a
//            second and the line's use, against the floor of one cycle;
//   soak     ten sensors polled every second: the gateway's CPU and its memory (RSS) over the run.
// Writes its section into the results page (replacing an earlier one) and prints it. No assertions.
//   --quick        short runs
//   --minutes M    length of the soak (default 10)
//   --page FILE    the results page (default: bench/results.md)
#include "GatewayProcess.h"
#include "HexBytes.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "ResultsPage.h"
#include "SimProcess.h"
#include "Summary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mosquitto.h>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

using namespace t7k5::bench;
using namespace t7k5::test;

namespace {

// The acting sensor and the subscriber's thread stamp their times with this one monotonic clock,
// so the stamps can be subtracted across threads and a change of the wall clock doesn't enter the
// figures.
qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop for ms, sleeping in it (no busy loop that would take the machine's time).
void Pump(int ms) {
    QEventLoop loop;
    // Timers of this thread, such as those that make up the sensor in RunLatency(), fire only
    // while a loop like this one is running; a plain sleep would stop them.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until test() holds, looking every 5 ms, or ms pass.
bool WaitFor(const std::function<bool()>& test, int ms) {
    QDeadlineTimer deadline(ms);
    // The test comes before the deadline, so a condition that already holds succeeds even with ms
    // at 0, and it is asked once more after the last Pump(). Time spent inside test() counts
    // towards ms.
    while (!test()) {
        if (deadline.hasExpired())
            return false;
        Pump(5);
    }
    return true;
}

// The mosquitto process of the run, on a port picked when the object is built. The destructor's
// body ends the process before the members go, so the directory with the configuration is still
// there while mosquitto shuts down.
struct Broker {
    QTemporaryDir dir;
    QProcess process;
    quint16 port = FreePort();
    bool start() {
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The subscriber and the gateway's URL give no user name, so anonymous clients have to be
        // admitted; the listener is bound to loopback only. The close() that follows flushes the
        // text before mosquitto is started to read it.
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n").arg(port).toUtf8());
        conf.close();
        process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        // waitForStarted() only tells that the process exists, not that it listens. The probe
        // therefore tries a TCP connection, with a new socket each time, until one is accepted or
        // 10 s have passed.
        return process.waitForStarted(5000) && WaitFor(
                                                   [&] {
                                                       QTcpSocket s;
                                                       s.connectToHost(QHostAddress::LocalHost, port);
                                                       return s.waitForConnected(100);
                                                   },
                                                   10000);
    }
    ~Broker() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// A subscriber on its own libmosquitto thread, so that a message's time of arrival is taken when it
// arrives, not when this program's event loop gets round to it.
class Subscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        // NowNs() on entry to the message callback, before any waiting for the lock.
        qint64 ns;
    };
    // True means that the network thread is running. The subscription itself follows on that
    // thread, once the broker has accepted the connection.
    bool start(quint16 port) {
        mosquitto_lib_init();
        client_ = mosquitto_new("t7k5-bench-sub", true, this);
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
            // Taken ahead of the lock, so that a take() in progress on the main thread can't add
            // to the measured latency.
            const qint64 ns = NowNs();
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back({QString::fromUtf8(m->topic),
                                    QByteArray(static_cast<const char*>(m->payload), m->payloadlen), ns});
        });
        // Subscribing here rather than after mosquitto_connect() waits for the broker's
        // acceptance, and repeats the subscription after a reconnect, which a clean session needs
        // because the broker forgets it.
        mosquitto_connect_callback_set(client_, [](mosquitto* c, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(c, nullptr, "t7k5/+/state", 0);
        });
        if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        return mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    }
    ~Subscriber() {
        // The thread is stopped before the client is destroyed, since its callbacks use both the
        // client and this object. client_ is null if start() was never called.
        if (client_) {
            mosquitto_disconnect(client_);
            mosquitto_loop_stop(client_, true);
            mosquitto_destroy(client_);
        }
        mosquitto_lib_cleanup();
    }
    std::vector<Message> take() {
        // Swapping the vectors keeps the lock short and empties the store, so each message is
        // handed out once and a caller can discard what came before a measurement by ignoring the
        // result.
        std::lock_guard lock(mutex_);
        std::vector<Message> out;
        out.swap(messages_);
        return out;
    }

private:
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// The arguments are filled in one after the other, the broker's port after the sensors' text, so
// that text must not contain a place marker such as %3 itself. COM4 has to match the number 4 that
// the runs link or pass to the simulator.
QString Config(quint16 broker, int baud, const QString& sensors) {
    return QStringLiteral("[line]\nport = \"COM4\"\nbaud = %1\ntimeout_ms = 200\nretries = 0\n\n%2\n"
                          "[mqtt]\nurl = \"mqtt://127.0.0.1:%3\"\nqos = 0\nqueue_size = 100000\n")
        .arg(baud)
        .arg(sensors)
        .arg(broker);
}

// Both %1 markers take the same number: a = 3 gives the name "s3" and address 3. Addresses 1 to 10
// are also the ones RunLine() and RunSoak() give the simulator.
QString TenSensors(int intervalMs) {
    QString out;
    for (int a = 1; a <= 10; ++a)
        out += QStringLiteral("[[sensor]]\nname = \"s%1\"\naddress = %1\ninterval_ms = %2\n")
                   .arg(a)
                   .arg(intervalMs);
    return out;
}

// Text that isn't a JSON object gives an empty object, so its status reads as an empty string and
// the message counts as not ok.
QJsonObject JsonOf(const QByteArray& b) {
    return QJsonDocument::fromJson(b).object();
}

// --- latency --------------------------------------------------------------------------------------

struct Latency {
    std::vector<double> ms;
    // Replies written by the acting sensor, not messages received.
    int replies = 0;
    int notOk = 0;
};

// Plays the sensor on a pseudo-terminal and pairs the time of each reply with the state message of
// the same sequence number. This holds only as long as replies and sequence numbers advance
// together from 1. If the subscriber can't start, the result is empty.
Latency RunLatency(quint16 brokerPort, int readings) {
    Latency out;
    Subscriber sub;
    if (!sub.start(brokerPort))
        return out;
    PortMap ports;
    PtyPeer peer;
    ports.link(4, peer.slavePath());
    // The first byte, 07, is the address and has to agree with address = 7 in the gateway's
    // configuration below.
    const QByteArray reply = RawWithCrc("07 03 0A 0929 162E 034F 0744 0D05");
    std::vector<qint64> lastByteNs; // the reply's last byte, by reading number (from 1)
    // A filler for index 0, so that sequence number 1 finds its time at lastByteNs[1].
    lastByteNs.push_back(0);
    QTimer watch;
    bool replyDue = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Waits for all 8 bytes of the request, which may arrive in pieces, and ignores the line
        // while a reply is pending, so one request gets one reply.
        if (replyDue || peer.received().size() < 8)
            return;
        peer.takeReceived();
        replyDue = true;
        // After the request's own line time at 9600 baud (8.3 ms) and a turnaround, as a sensor would.
        QTimer::singleShot(12, Qt::PreciseTimer, [&] {
            peer.write(reply);
            // The clock starts once the write has returned, so neither the 12 ms delay nor the 1
            // ms polling of the watch timer is part of the latency.
            lastByteNs.push_back(NowNs());
            replyDue = false;
        });
    });
    // The sensor is on watch before the gateway starts, so the first request already finds it.
    watch.start(1);
    GatewayProcess gateway(QStringLiteral(T7K5_GATEWAY_PATH));
    gateway.start(Config(brokerPort, 9600,
                         QStringLiteral("[[sensor]]\nname = \"bed-7\"\naddress = 7\ninterval_ms = 100\n")),
                  ports.path());
    std::vector<Subscriber::Message> got;
    // Five more than asked for, because the first five are dropped as warm-up. The limit is
    // generous: 1000 readings at 100 ms take about 100 s and get 220 s. If it runs out, the
    // figures come from what has arrived.
    WaitFor(
        [&] {
            for (auto& m : sub.take())
                got.push_back(std::move(m));
            return static_cast<int>(got.size()) >= readings + 5;
        },
        readings * 200 + 20000);
    out.replies = static_cast<int>(lastByteNs.size()) - 1;
    for (const auto& m : got) {
        const QJsonObject o = JsonOf(m.payload);
        // A missing sequence gives 0 and falls under the warm-up test below.
        const auto seq = static_cast<std::size_t>(o.value(QStringLiteral("sequence")).toInteger());
        if (o.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
            ++out.notOk;
            continue;
        }
        // The upper bound drops a sequence number for which no reply was written, which would
        // otherwise index past the end.
        if (seq <= 5 || seq >= lastByteNs.size())
            continue; // warm-up
        // Nanoseconds to milliseconds: a receipt 2,500,000 ns after the write gives 2.5.
        out.ms.push_back(static_cast<double>(m.ns - lastByteNs[seq]) / 1e6);
    }
    return out;
}

// --- line use -------------------------------------------------------------------------------------

struct LineFigures {
    int baud = 0;
    double seconds = 0;
    int readings = 0;
    // The part of readings whose status was "ok"; only these count towards the rate.
    int ok = 0;
    double busyMs = 0; // sum of response times: request handed over to the reply's last byte
    double floorCycleMs = 0;
};

double FloorCycleMs(int baud) {
    // One cycle: 3.5 characters of silence before the request, its 8 bytes, the sim's turnaround
    // (3.5 characters, at least 3 ms) and the 15-byte reply, 10 bits a character.
    const double charMs = 10000.0 / baud;
    // Modbus RTU sets the silence at a fixed 1.75 ms above 19200 baud; up to there it is 3.5
    // characters.
    const double silence = baud > 19200 ? 1.75 : 3.5 * charMs;
    const double turnaround = std::max(3.5 * charMs, 3.0);
    // At 9600 baud a character takes 1.042 ms, and 3.65 + 8.33 + 3.65 + 15.63 gives 31.25 ms, or
    // 32 readings a second. At 19200 the 3 ms minimum applies to the turnaround: 1.82 + 4.17 + 3 +
    // 7.81 gives 16.80 ms, or 59.5 a second.
    return silence + 8 * charMs + turnaround + 15 * charMs;
}

LineFigures RunLine(quint16 brokerPort, int baud, int seconds) {
    LineFigures f;
    f.baud = baud;
    // Set before the early returns, because main() divides by it even when a run has failed and
    // its other figures are 0.
    f.floorCycleMs = FloorCycleMs(baud);
    Subscriber sub;
    if (!sub.start(brokerPort))
        return f;
    PortMap ports;
    SimProcess sim(SimProcess::Log::File);
    QStringList addresses;
    for (int a = 1; a <= 10; ++a)
        addresses << QString::number(a);
    if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                    QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--address"),
                    addresses.join(QLatin1Char(','))}))
        return f;
    GatewayProcess gateway(QStringLiteral(T7K5_GATEWAY_PATH));
    // interval_ms 10: every sensor is always due, so the line never rests.
    gateway.start(Config(brokerPort, baud, TenSensors(10)), ports.path());
    Pump(3000); // the line opens, every sensor answers once
    // Throws away the messages of the start-up, so that counting begins with a line already in
    // full use.
    sub.take();
    const qint64 start = NowNs();
    Pump(seconds * 1000);
    const qint64 end = NowNs();
    for (const auto& m : sub.take()) {
        // Messages go on arriving between the end of the window and take(); those stamped later
        // than end don't belong to it.
        if (m.ns > end)
            continue;
        const QJsonObject o = JsonOf(m.payload);
        ++f.readings;
        if (o.value(QStringLiteral("status")).toString() == QLatin1String("ok"))
            ++f.ok;
        // Every reading in the window adds its time, failed ones included, since they occupy the
        // line as well; a message without response_ms adds 0.
        f.busyMs += o.value(QStringLiteral("response_ms")).toDouble();
    }
    // The measured length, not the nominal one, as Pump() may return a little late.
    f.seconds = static_cast<double>(end - start) / 1e9;
    return f;
}

// --- soak -----------------------------------------------------------------------------------------

struct Sample {
    double minutes;
    // Total CPU time of the process up to this sample; main() uses the difference between the last
    // and the first.
    double cpuMs;
    double rssKb;
};

struct Soak {
    double minutes = 0;
    std::vector<Sample> samples;
    int readings = 0;
};

double CpuMsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // The name stands in parentheses and may itself contain spaces or a ")", so the split starts
    // after the last one; + 2 skips it and the space behind it.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line; after the name, 12 and 13 (from 0: 11, 12).
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // With 100 ticks a second, 250 ticks are 2500 ms.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double RssKbOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The line holds a label, blanks, the number and "kB"; the number is what stays after trimming
    // and splitting. Without such a line the result is 0.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// Samples the gateway's CPU and memory at intervals while ten sensors are polled once a second. If
// the subscriber or the simulator fails to start, samples stays empty and main() leaves the soak's
// rows out.
Soak RunSoak(quint16 brokerPort, double minutes, int sampleS) {
    Soak s;
    Subscriber sub;
    if (!sub.start(brokerPort))
        return s;
    PortMap ports;
    SimProcess sim(SimProcess::Log::File);
    if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                    QStringLiteral("--address"), QStringLiteral("1,2,3,4,5,6,7,8,9,10")}))
        return s;
    GatewayProcess gateway(QStringLiteral(T7K5_GATEWAY_PATH));
    gateway.start(Config(brokerPort, 9600, TenSensors(1000)), ports.path());
    const qint64 pid = gateway.pid();
    const qint64 start = NowNs();
    // The first sample comes after 2 s, which keeps the CPU time of the start-up out of the
    // difference between first and last.
    Pump(2000);
    while (true) {
        const double at = static_cast<double>(NowNs() - start) / 60e9;
        s.samples.push_back({at, CpuMsOf(pid), RssKbOf(pid)});
        // Emptying the subscriber at each sample also keeps its store from growing over a long
        // run.
        s.readings += static_cast<int>(sub.take().size());
        // Tested after sampling, so the last sample lies at or beyond the requested length. A
        // quick run of 0.5 minutes, sampled every 5 s from 2 s on, ends at about 32 s with seven
        // samples.
        if (at >= minutes)
            break;
        Pump(sampleS * 1000);
    }
    s.minutes = s.samples.back().minutes;
    return s;
}

QString Machine() {
    utsname u{};
    uname(&u);
    return QStringLiteral("%1 cores; %2 %3; Qt %4; libmosquitto %5.%6.%7")
        .arg(QThread::idealThreadCount())
        .arg(QString::fromLatin1(u.sysname), QString::fromLatin1(u.release), QString::fromLatin1(qVersion()))
        .arg(LIBMOSQUITTO_MAJOR)
        .arg(LIBMOSQUITTO_MINOR)
        .arg(LIBMOSQUITTO_REVISION);
}

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields of the line are the averages over 1, 5 and 15 minutes; the rest is
    // cut off.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QString();
}

} // namespace

// Runs latency, line and soak one after the other against a single broker, so that they don't
// compete for the machine, then builds the Markdown section from their results.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    double minutes = quick ? 0.5 : 10;
    QString page = QStringLiteral(T7K5_SOURCE_DIR "/bench/results.md");
    // Stops one short of the end, so an option without a value after it is ignored. --minutes
    // overrides the length set by --quick, wherever it stands.
    for (int k = 1; k + 1 < args.size(); ++k) {
        if (args[k] == QLatin1String("--minutes"))
            minutes = args[k + 1].toDouble();
        if (args[k] == QLatin1String("--page"))
            page = args[k + 1];
    }
    // Read before the broker and the runs add their own load.
    const QString loadBefore = LoadAverage();
    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "error: mosquitto did not start\n");
        return 1;
    }

    std::fprintf(stderr, "latency\n");
    const Latency latency = RunLatency(broker.port, quick ? 50 : 1000);
    std::vector<LineFigures> lines;
    for (int baud : {9600, 19200}) {
        std::fprintf(stderr, "line at %d baud\n", baud);
        lines.push_back(RunLine(broker.port, baud, quick ? 5 : 30));
    }
    std::fprintf(stderr, "soak, %.1f minutes\n", minutes);
    const Soak soak = RunSoak(broker.port, minutes, quick ? 5 : 30);

    QString s;
    s += QStringLiteral(
             "## t7k5-gateway\n\nWritten by `t7k5-bench-gateway` on %1 UTC. Machine: %2. Load average at the "
             "start: %3; at the end: %4. A real mosquitto on 127.0.0.1; QoS 0. How each figure is taken: "
             "`bench/README.md`, *What is measured*.\n\n")
             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm")), Machine(),
                  loadBefore, LoadAverage());
    s += QStringLiteral("| figure | value |\n|---|---|\n");
    const Summary latencySummary = Summarize(latency.ms);
    s += QStringLiteral(
             "| **a reading, reply's last byte → MQTT subscriber**: median / p99 / max (%1 readings at "
             "9600 baud, one sensor every 100 ms; the bench writes the reply on the pseudo-terminal and "
             "takes the time, the subscriber takes the time of arrival on its own thread) | %2 / %3 / %4 ms "
             "|\n")
             .arg(latencySummary.count)
             .arg(latencySummary.median, 0, 'f', 3)
             .arg(latencySummary.p99, 0, 'f', 3)
             .arg(latencySummary.max, 0, 'f', 3);
    for (const LineFigures& f : lines) {
        // Only ok readings count, so 900 of them in 30 s give 30/s, which against the floor of
        // 32/s at 9600 baud is about 94 %.
        const double perS = f.seconds > 0 ? f.ok / f.seconds : 0;
        const double floorPerS = 1000.0 / f.floorCycleMs;
        s += QStringLiteral(
                 "| **10 sensors as fast as the line allows, %1 baud**: readings/s (right ones) against "
                 "the floor of %2/s (one cycle %3 ms: 3.5 characters of silence, 8 + 15 bytes, the "
                 "sim's turnaround); line busy (request to reply's last byte) | %4/s (%5 of %6 in %7 s) = "
                 "%8 % of the floor; busy %9 % |\n")
                 .arg(f.baud)
                 .arg(floorPerS, 0, 'f', 1)
                 .arg(f.floorCycleMs, 0, 'f', 2)
                 .arg(perS, 0, 'f', 1)
                 .arg(f.ok)
                 .arg(f.readings)
                 .arg(f.seconds, 0, 'f', 1)
                 .arg(100.0 * perS / floorPerS, 0, 'f', 1)
                 .arg(f.seconds > 0 ? 100.0 * f.busyMs / (f.seconds * 1000.0) : 0.0, 0, 'f', 1);
    }
    // CPU use is a difference, so it takes two samples; a length of 0 yields just one and no rows.
    if (soak.samples.size() >= 2) {
        const Sample& first = soak.samples.front();
        const Sample& last = soak.samples.back();
        const double cpuMs = last.cpuMs - first.cpuMs;
        const double wallMs = (last.minutes - first.minutes) * 60000.0;
        double maxRss = 0;
        for (const Sample& x : soak.samples)
            maxRss = std::max(maxRss, x.rssKb);
        // The sample halfway through the list shows whether memory climbs steadily or levels off
        // after the start: with 21 samples it is index 10.
        const Sample& mid = soak.samples[soak.samples.size() / 2];
        // For example, 600 ms of CPU over 10 minutes and 6000 readings are 0.10 % of a core and
        // 100 µs a reading.
        s +=
            QStringLiteral("| **10 sensors every second for %1 min**, 9600 baud: the gateway's CPU; readings "
                           "published | %2 ms = %3 % of a core; %4 µs a reading; %5 readings |\n")
                .arg(soak.minutes, 0, 'f', 1)
                .arg(cpuMs, 0, 'f', 0)
                .arg(wallMs > 0 ? 100.0 * cpuMs / wallMs : 0.0, 0, 'f', 2)
                .arg(soak.readings > 0 ? 1000.0 * cpuMs / soak.readings : 0.0, 0, 'f', 0)
                .arg(soak.readings);
        s += QStringLiteral(
                 "| … RSS at %1 min / at %2 min / at %3 min; highest | %4 / %5 / %6 kB; %7 kB |\n\n")
                 .arg(first.minutes, 0, 'f', 1)
                 .arg(mid.minutes, 0, 'f', 1)
                 .arg(last.minutes, 0, 'f', 1)
                 .arg(first.rssKb, 0, 'f', 0)
                 .arg(mid.rssKb, 0, 'f', 0)
                 .arg(last.rssKb, 0, 'f', 0)
                 .arg(maxRss, 0, 'f', 0);
    }
    // Printed before the page is written, so the figures of a long run are still on the standard
    // output if writing fails and the program returns 1.
    std::printf("%s", s.toUtf8().constData());

    QString error;
    if (!t7k5::bench::WriteSection(page, s, &error)) {
        std::fprintf(stderr, "error: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("written to %s\n", page.toUtf8().constData());
    return 0;
}
