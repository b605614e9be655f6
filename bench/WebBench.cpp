// t7k5-bench-web: the gateway's web face. Three figures:
//   1. a reading's latency from its reply's last byte (written by the bench, as three sensors on a
//      pseudo-terminal) to the stream's event a page client receives, with 1 and with 50 clients;
//   2. the t7k5-gateway program's CPU and memory with no page client and with 50 (each loads the page, its
//      files, /api/sensors and every sensor's history as the page does, then holds the stream open), and
//      meanwhile the latency of GET / and GET /api/sensors from one more client;
//   3. the memory that 24 hours of history take for 10 sensors at one reading a second.
// Writes its section into the results page (replacing the one of an earlier run) and prints it.
//   --quick       a short run
//   --page FILE   the results page (default: bench/results.md)
//   --heading T   the section's heading (another one keeps the figures of an earlier build beside these)
#include "EventStreamClient.h"
#include "GatewayProcess.h"
#include "HexBytes.h"
#include "Line.h"
#include "PortMap.h"
#include "PtyPeer.h"
#include "RegisterMap.h"
#include "ReplyFrames.h"
#include "ResultsPage.h"
#include "SensorHistory.h"
#include "SimProcess.h"
#include "Summary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace t7k5;
using t7k5::bench::FreePort;
using t7k5::bench::Summarize;
using t7k5::bench::Summary;

namespace {

// Waits with the event loop running, so timers, sockets and replies on this thread go on working.
// A plain sleep would stall the bench's own sensors and clients for the whole wait.
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks done() before it looks at the clock, so a condition that already holds returns true without
// running the event loop. The condition is looked at about every 10 ms, and the timeout can be
// overrun by about one such step.
template <typename Done> bool SpinUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        Spin(10);
    }
    return true;
}

// A file that cannot be opened gives the same empty string as an empty file; the two /proc readers
// below turn that into -1.
QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A field of /proc/PID/status in kB.
long StatusKb(qint64 pid, const QString& field) {
    // The process may have ended, which leaves the text empty and the result -1. A line such as
    // "VmRSS: 5120 kB" gives 5120.
    const QString text = FileText(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toLong();
    return -1;
}

// utime + stime of a process, in clock ticks.
long CpuTicks(qint64 pid) {
    const QString text = FileText(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program's name stands in parentheses and may itself contain spaces or a ')', so the
    // split starts behind the last ')' and the space after it. The first field is then the process
    // state, the third of the whole line, which puts utime and stime, the 14th and 15th, at
    // indexes 11 and 12.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

// Numbers run from 1, and the name and the address share them: bed-3 has address 3. PageClients
// builds its history paths from the same names, so a change of the pattern has to be made there
// too.
QString SensorsToml(int count, int intervalMs) {
    QString text;
    for (int k = 1; k <= count; ++k)
        text += QStringLiteral("[[sensor]]\nname = \"bed-%1\"\naddress = %1\ninterval_ms = %2\n\n")
                    .arg(k)
                    .arg(intervalMs);
    return text;
}

// Both limits at the end have to stay above the number of clients used here. With 50 streams there
// is room under 64; a run with more than 64 would need a higher limit.
QString ConfigText(int sensors, int intervalMs, quint16 httpPort) {
    // 50 page clients, all from this machine's one address.
    return QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 0\n\n") +
           SensorsToml(sensors, intervalMs) +
           QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\nconnections_per_address = 256\n"
                          "stream_clients_per_address = 64\n")
               .arg(httpPort);
}

// Gives the simulator the addresses that SensorsToml() writes for the same count.
QStringList AddressList(int count) {
    QStringList addresses;
    for (int k = 1; k <= count; ++k)
        addresses << QString::number(k);
    return addresses;
}

// Figure 1: a reading's reply's last byte to the stream's event. The bench is the three sensors, on a
// pseudo-terminal whose other end t7k5-gateway owns: it answers each measurement read 12 ms after the
// request (as a sensor at 9600 baud could), takes the time once it has written the reply's last byte, and
// puts the reply's own number into the illuminance register, by which a page client's message is paired
// with it. Both times are the bench's steady clock.
Summary StreamLatency(int clients, int readings, QStringList& errors) {
    test::PortMap ports;
    test::PtyPeer peer;
    // Number 4 in the port map is the COM4 that ConfigText() names.
    if (!peer.isValid() || !ports.link(4, peer.slavePath())) {
        errors << QStringLiteral("stream latency: no pseudo-terminal");
        return {};
    }
    QHash<int, qint64> replyEnd; // the reply's number -> the time its last byte was written
    int replies = 0;
    bool replyDue = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A register read request is 8 bytes: address, function, two bytes of start, two of count
        // and two of CRC. A shorter piece is left where it is for a later tick, and while a reply
        // is pending no further request is taken, so there is one reply at a time.
        if (replyDue || peer.received().size() < 8)
            return;
        const QByteArray request = peer.takeReceived().left(8);
        const auto address = static_cast<uint8_t>(request[0]);
        // Anything but a holding-register read to one of the three sensors gets no answer, as on a
        // line where no such device is connected.
        if (request[1] != char(ReadHoldingRegisters) || address < 1 || address > 3)
            return;
        replyDue = true;
        QTimer::singleShot(12, Qt::PreciseTimer, [&, address] {
            // The number has to fit a 16-bit register, so 65535 is followed by 0 and a repeated
            // number overwrites the older time. At about 15 replies a second, a run of 600
            // readings stays far below that.
            const int number = ++replies % 65536;
            peer.write(test::RawOf(RegistersReply(
                address, ReadHoldingRegisters,
                std::vector<uint16_t>{2345, 5678, static_cast<uint16_t>(number), 1850, 3210})));
            // The client handlers run on this same thread, so none of them can look for the number
            // between the write and this insert.
            replyEnd.insert(number, MonotonicNs());
            replyDue = false;
        });
    });
    // The 1 ms tick can delay the start of a reply, but not the measured latency, whose clock
    // starts after the reply has been written.
    watch.start(1);
    const quint16 port = FreePort();
    bench::GatewayProcess gw(QStringLiteral(T7K5_GATEWAY_PATH));
    if (!gw.start(ConfigText(3, 200, port), ports.path())) {
        errors << gw.error();
        return {};
    }
    Spin(2000); // the line open, every sensor answered once
    std::vector<double> latencies;
    std::vector<std::unique_ptr<test::EventStreamClient>> sockets;
    // All the clients receive the stream, but one of them records times. With 50 clients the
    // figure therefore shows what the 49 others add to the delay of that one.
    for (int k = 0; k < clients; ++k) {
        auto socket = std::make_unique<test::EventStreamClient>(port);
        test::EventStreamClient* s = socket.get();
        const bool measured = k == clients - 1; // the last to connect, so the others go before it
        QObject::connect(s, &test::EventStreamClient::eventReceived, [&, measured](const QByteArray& text) {
            // Taken before anything else, so that parsing the JSON is not part of the latency.
            const qint64 now = MonotonicNs();
            if (!measured)
                return;
            const QJsonObject reading =
                QJsonDocument::fromJson(text).object()[QLatin1String("reading")].toObject();
            // Reply 17 carries 17 in its third register, and the message that shows 17 finds the
            // time of that reply. A message without a reading yields -1, which is not in the
            // table, and is skipped.
            const auto it = replyEnd.find(reading[QLatin1String("illuminance_x10lx")].toInt(-1));
            if (it != replyEnd.end())
                latencies.push_back(static_cast<double>(now - *it) / 1e6);
        });
        sockets.push_back(std::move(socket));
    }
    // Three sensors polled every 200 ms give about 15 readings a second, so 600 take some 40 s;
    // the limit for them is 260 s, and 32 s for 30. Too few readings are reported as an error, and
    // those that came are still summarized.
    SpinUntil([&] { return static_cast<int>(latencies.size()) >= readings; }, readings * 400 + 20'000);
    if (static_cast<int>(latencies.size()) < readings)
        errors << QStringLiteral("stream latency: %1 of %2 readings").arg(latencies.size()).arg(readings);
    // The clients go first, so that no handler of theirs runs while the gateway is being stopped.
    sockets.clear();
    gw.stop();
    return Summarize(latencies);
}

// Figure 2: the program's CPU and memory, without and with page clients.
struct Load {
    int clients = 0;
    // Relative to one core, so a program with several busy threads could pass 100.
    double cpuPercent = 0;
    long rssKb = 0;
    // The peak since the program started, not the peak within the measured span.
    long peakKb = 0;
    // Added up over all page clients, within the measured span.
    int messages = 0;
    Summary page; // GET / by one more client while the others are connected, ms
    Summary api;  // GET /api/sensors by that client, ms
};

// One more client beside the page clients: GET / and GET /api/sensors in turn, one at a time, every 100 ms,
// each timed from the request to its whole answer.
class RequestProbe {
public:
    explicit RequestProbe(quint16 port) : port_(port) {
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, [this] { next(); });
    }
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }
    std::vector<double> page, api;

private:
    void next() {
        // A tick that finds a request still open is skipped and does not advance the turn. Slow
        // answers thus mean fewer requests, not overlapping ones, and the two paths go on
        // alternating.
        if (busy_)
            return;
        busy_ = true;
        // Even turns ask for the page, odd ones for the sensors. At one request every 100 ms, a 60
        // s span holds at most about 300 of each.
        const bool forPage = (turn_++ % 2) == 0;
        const QString path = forPage ? QStringLiteral("/") : QStringLiteral("/api/sensors");
        // Shared with the callback, which runs after this function has returned.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QNetworkReply* reply =
            network_.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path))));
        // A failed request adds no time to either list, but it still clears busy_; otherwise one
        // error would silence the probe for the rest of the span.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, clock, forPage] {
            if (reply->error() == QNetworkReply::NoError)
                (forPage ? page : api).push_back(static_cast<double>(clock->nsecsElapsed()) / 1e6);
            reply->deleteLater();
            busy_ = false;
        });
    }
    quint16 port_;
    QNetworkAccessManager network_;
    QTimer timer_;
    bool busy_ = false;
    int turn_ = 0;
};

class PageClients {
public:
    PageClients(quint16 port, int sensors) : port_(port), sensors_(sensors) {}
    // Each client loads what the page loads, then opens the stream.
    bool open(int clients) {
        int loaded = 0;
        const QStringList files{QStringLiteral("/"),
                                QStringLiteral("/assets/app.js"),
                                QStringLiteral("/assets/style.css"),
                                QStringLiteral("/assets/uPlot.iife.min.js"),
                                QStringLiteral("/assets/uPlot.min.css"),
                                QStringLiteral("/api/sensors")};
        // The last six hours, in milliseconds since the epoch.
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - 6 * 3600 * 1000;
        int wanted = 0;
        // With ten sensors a client asks for six files and ten histories, so 50 clients make 800
        // requests. They are issued without waiting for answers, and the network manager queues
        // those beyond its limit of parallel connections to one host.
        for (int c = 0; c < clients; ++c) {
            QStringList paths = files;
            for (int k = 1; k <= sensors_; ++k)
                paths << QStringLiteral("/api/sensors/bed-%1/history?since=%2").arg(k).arg(since);
            for (const QString& path : paths) {
                ++wanted;
                QNetworkReply* reply = network_.get(
                    QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path))));
                QObject::connect(reply, &QNetworkReply::finished, reply, [&loaded, reply] {
                    if (reply->error() == QNetworkReply::NoError)
                        ++loaded;
                    reply->deleteLater();
                });
            }
            auto socket = std::make_unique<test::EventStreamClient>(port_);
            // One counter for all the streams. It goes on counting between measurements, so a
            // span's messages are a difference of two values.
            QObject::connect(socket.get(), &test::EventStreamClient::eventReceived,
                             [this](const QByteArray&) { ++messages; });
            sockets_.push_back(std::move(socket));
        }
        // Needs every request to have succeeded and every stream to have been answered with 200. A
        // single failed request keeps loaded below wanted, so the wait then lasts the full 60 s
        // and the result is false.
        return SpinUntil(
            [&] {
                return loaded == wanted && std::all_of(sockets_.begin(), sockets_.end(),
                                                       [](const auto& s) { return s->status() == 200; });
            },
            60'000);
    }
    int messages = 0;

private:
    quint16 port_;
    int sensors_;
    QNetworkAccessManager network_;
    std::vector<std::unique_ptr<test::EventStreamClient>> sockets_;
};

std::vector<Load> ProgramLoad(const QString& gatewayPath, int seconds, QStringList& errors) {
    constexpr int Sensors = 10;
    QTemporaryDir ports;
    test::SimProcess sim(test::SimProcess::Log::File);
    // Started before the gateway, so that COM4 is in the port map when the gateway looks for it.
    // Both are given the same folder, and the simulator answers for the same ten addresses that
    // the gateway's settings list.
    if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                    QStringLiteral("--address"), AddressList(Sensors).join(QLatin1Char(','))})) {
        errors << QStringLiteral("simulator: %1").arg(sim.errorText());
        return {};
    }
    const quint16 port = FreePort();
    bench::GatewayProcess gw(gatewayPath);
    if (!gw.start(ConfigText(Sensors, 1000, port), ports.path())) {
        errors << gw.error();
        return {};
    }
    Spin(3000); // line open, every sensor polled
    // CPU time comes in whole ticks. At the usual 100 a second, one tick is 0.2 % of a 5 s span
    // and under 0.02 % of a 60 s one, which is why the quick run gives coarser figures.
    const long tick = sysconf(_SC_CLK_TCK);
    // Takes one row of the table. The probe's requests are served by the gateway too and are part
    // of its CPU figure, with and without page clients, so the difference between the two rows
    // comes from the clients.
    auto measure = [&](int clients, PageClients* page) {
        RequestProbe probe(port);
        const long before = CpuTicks(gw.pid());
        // Messages that arrived while the page clients were still loading are taken off again.
        const int messagesBefore = page ? page->messages : 0;
        QElapsedTimer clock;
        clock.start();
        probe.start();
        // Has to run the event loop: the probe and the page clients live on this thread and would
        // otherwise receive nothing.
        Spin(seconds * 1000);
        probe.stop();
        const long after = CpuTicks(gw.pid());
        Load load;
        load.clients = clients;
        // 30 ticks at 100 a second are 0.3 s of CPU, and over 60 s that is 0.5 %. The span is the
        // measured one, since Spin() can take longer than it was asked to.
        load.cpuPercent = 100.0 * static_cast<double>(after - before) / tick /
                          (static_cast<double>(clock.elapsed()) / 1000.0);
        load.rssKb = StatusKb(gw.pid(), QStringLiteral("VmRSS"));
        load.peakKb = StatusKb(gw.pid(), QStringLiteral("VmHWM"));
        load.messages = page ? page->messages - messagesBefore : 0;
        // Returns at once when a request has been answered. Otherwise the first one is still open,
        // and this gives it up to 5 s more; without an answer both summaries stay empty, with a
        // count of 0.
        SpinUntil([&] { return probe.page.size() + probe.api.size() > 0; }, 5000);
        load.page = t7k5::bench::Summarize(probe.page);
        load.api = t7k5::bench::Summarize(probe.api);
        return load;
    };
    std::vector<Load> loads;
    // The row without clients has to come first. The peak cannot fall again, and memory taken
    // while serving the pages may stay with the process, so a later measurement would show the
    // clients' share as well.
    loads.push_back(measure(0, nullptr));
    PageClients page(port, Sensors);
    // The failure is recorded and turns the exit status to 1, but the second measurement is still
    // taken.
    if (!page.open(50))
        errors << QStringLiteral("not every page client loaded");
    loads.push_back(measure(50, &page));
    gw.stop();
    return loads;
}

// Figure 3: 24 hours of history for 10 sensors at one reading a second.
struct HistoryMemory {
    std::size_t countedBytes = 0;
    // Resident memory moves in whole pages and includes the allocator's overhead, so it need not
    // agree with the bytes the histories count themselves.
    long rssGrowthKb = 0;
    std::size_t points = 0;
    qint64 fillMs = 0;
};

HistoryMemory HistoryOf10Sensors() {
    HistoryMemory figure;
    const long before = StatusKb(QCoreApplication::applicationPid(), QStringLiteral("VmRSS"));
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<web::SensorHistory>> histories;
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 24LL * 3600 * 1000;
    for (int s = 0; s < 10; ++s) {
        // 1440 minutes are the 24 hours, and 1000 is the step in milliseconds of the readings
        // added below.
        auto history = std::make_unique<web::SensorHistory>(1440, 1000);
        // 86400 readings a sensor, 864000 in all, dated from 24 hours ago up to now. The first
        // value runs through 2300 to 2349.
        for (qint64 k = 0; k < 24 * 3600; ++k)
            history->add(start + k * 1000, {static_cast<uint16_t>(2300 + k % 50), 5600, 850, 1850, 3200});
        histories.push_back(std::move(history));
    }
    figure.fillMs = clock.elapsed();
    // Read while the histories are still alive; once they were freed, the growth could no longer
    // be seen.
    figure.rssGrowthKb = StatusKb(QCoreApplication::applicationPid(), QStringLiteral("VmRSS")) - before;
    for (const auto& h : histories) {
        figure.countedBytes += h->bytes();
        // Every reading of the last hour and one a minute for the 23 hours before it come to about
        // 3600 + 1380 = 4980 points a sensor.
        figure.points += h->fineCount() + h->minuteCount();
    }
    return figure;
}

QString Section(const QString& heading, const Summary& one, const Summary& fifty,
                const std::vector<Load>& loads, const HistoryMemory& history, const QString& loadBefore,
                bool quick) {
    // Two decimals for every time in the tables.
    auto ms = [](double v) { return QString::number(v, 'f', 2); };
    QString s = QStringLiteral("## %1\n\n").arg(heading);
    s += QStringLiteral("`t7k5-bench-web%1` on %2, %3 cores, %4; load average before: %5.\n\n")
             .arg(quick ? QStringLiteral(" --quick") : QString(), QSysInfo::prettyProductName())
             .arg(QThread::idealThreadCount())
             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                  loadBefore);
    s += QStringLiteral(
        "Run it with `cmake --build build-bench --target t7k5-bench-web && build-bench/bin/t7k5-bench-web` "
        "(`build-bench/` as `scripts/bench` configures it). How each figure is taken: `bench/README.md`, "
        "*What is measured*.\n\n");
    s += QStringLiteral(
        "A reading's latency from its reply's last byte (written by the bench, as the sensors) to the "
        "stream's event at a page client, three sensors polled every 200 ms at 9600 baud:\n\n");
    s += QStringLiteral(
        "| stream clients | readings | median ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
    // The 1 and 50 are labels written out by hand; they have to match the client counts that
    // main() passes to StreamLatency().
    for (const auto& [clients, p] : {std::pair{1, one}, std::pair{50, fifty}})
        s += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                 .arg(clients)
                 .arg(p.count)
                 .arg(ms(p.median), ms(p.p99), ms(p.max));
    s += QStringLiteral(
        "\nThe `t7k5-gateway` program with ten simulated sensors polled every second, before and "
        "after 50 page clients each loaded the page, its files, `/api/sensors` and ten histories, "
        "then held the stream open (CPU over the measured span, memory at its end):\n\n");
    s += QStringLiteral(
        "| page clients | CPU % of one core | RSS MiB | peak RSS MiB | stream messages received |\n"
        "|---|---|---|---|---|\n");
    // Memory arrives in KiB and is shown in MiB: 20480 becomes 20.0.
    for (const Load& l : loads)
        s += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                 .arg(l.clients)
                 .arg(QString::number(l.cpuPercent, 'f', 2))
                 .arg(QString::number(l.rssKb / 1024.0, 'f', 1))
                 .arg(QString::number(l.peakKb / 1024.0, 'f', 1))
                 .arg(l.messages);
    s += QStringLiteral(
        "\nMeanwhile one more client asked for `/` and `/api/sensors` in turn, one request at a time every "
        "100 ms, each timed from the request to its whole answer:\n\n"
        "| page clients | requests of / | / median ms | / p99 ms | requests of /api/sensors | "
        "/api/sensors median ms | /api/sensors p99 ms |\n|---|---|---|---|---|---|---|\n");
    // A second table over the same rows. A path with no answered request shows a count of 0 and
    // times of 0.00.
    for (const Load& l : loads)
        s += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                 .arg(l.clients)
                 .arg(l.page.count)
                 .arg(ms(l.page.median), ms(l.page.p99))
                 .arg(l.api.count)
                 .arg(ms(l.api.median), ms(l.api.p99));
    // The division by 1024 is a whole-number one and drops the part below a KiB.
    s += QStringLiteral(
             "\n24 hours of history for 10 sensors at one reading a second (`history_minutes = 1440`: "
             "every reading of the last hour, one a minute before it): %1 points, %2 KiB as the history "
             "counts them, %3 KiB of resident memory grown, filled in %4 ms.\n")
             .arg(history.points)
             .arg(history.countedBytes / 1024)
             .arg(history.rssGrowthKb)
             .arg(history.fillMs);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("A short run."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Results page to write."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption heading(
        QStringLiteral("heading"),
        QStringLiteral(
            "The section's heading; another one keeps the section of that name, as for figures of an "
            "earlier build kept beside the current."),
        QStringLiteral("TEXT"), QStringLiteral("The gateway's web face"));
    args.addOptions({quick, page, heading});
    args.process(app);
    const bool short_ = args.isSet(quick);
    // Read before the first measurement, because afterwards the bench's own work would be in it.
    // The line's first three fields are the averages over 1, 5 and 15 minutes.
    const QString loadBefore = FileText(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2);
    // Filled by the measurements as they go. A failed one leaves empty figures in the report, and
    // the following ones still run.
    QStringList errors;

    std::fprintf(stderr, "history of 10 sensors\n");
    // First, while this process is still small: memory freed by the other measurements could be
    // reused for the histories, and the growth would then come out too low.
    const HistoryMemory history = HistoryOf10Sensors();
    std::fprintf(stderr, "stream latency, 1 client\n");
    const Summary one = StreamLatency(1, short_ ? 30 : 600, errors);
    std::fprintf(stderr, "stream latency, 50 clients\n");
    const Summary fifty = StreamLatency(50, short_ ? 30 : 600, errors);
    std::fprintf(stderr, "t7k5-gateway with 0 and 50 page clients\n");
    const std::vector<Load> loads = ProgramLoad(QStringLiteral(T7K5_GATEWAY_PATH), short_ ? 5 : 60, errors);

    // Every figure is in hand before the section is built, and it is printed before the page is
    // written, so a failed write does not lose the results of a long run.
    const QString section = Section(args.value(heading), one, fifty, loads, history, loadBefore, short_);
    std::printf("%s\n", section.toUtf8().constData());
    const QString path =
        args.isSet(page) ? args.value(page)
                         : QDir(QStringLiteral(T7K5_SOURCE_DIR)).filePath(QStringLiteral("bench/results.md"));
    QString error;
    if (t7k5::bench::WriteSection(path, section, &error))
        std::printf("written to %s\n", path.toUtf8().constData());
    else
        errors << error;
    for (const QString& e : errors)
        std::fprintf(stderr, "error: %s\n", e.toUtf8().constData());
    // The exit status is 1 after any error, even when the section was written, so a script can
    // tell a complete run from a partial one.
    return errors.isEmpty() ? 0 : 1;
}
