// t7k5-bench-web: the gateway's web face. Three figures:
//   1. a reading's latency from its reply's last byte (the gateway's steady clock) to the WebSocket message a
//      page client receives, with 1 and with 50 clients, the gateway in this process (so both ends read the
//      same clock) and the simulated sensors in their own;
//   2. the t7k5-gateway program's CPU and memory with no page client and with 50 (each loads the page, its
//      files, /api/sensors and every sensor's history as the page does, then holds the stream open);
//   3. the memory that 24 hours of history take for 10 sensors at one reading a second.
// Writes its section into the results page (replacing the one of an earlier run) and prints it.
//   --quick       a short run
//   --page FILE   the results page (default: bench/results.md)
#include "Gateway.h"
#include "GatewayConfig.h"
#include "Line.h"
#include "ResultsPage.h"
#include "SensorBoard.h"
#include "SensorHistory.h"
#include "SimProcess.h"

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
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace t7k5;

namespace {

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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

QString FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A field of /proc/PID/status in kB.
long StatusKb(qint64 pid, const QString& field) {
    const QString text = FileText(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toLong();
    return -1;
}

// utime + stime of a process, in clock ticks.
long CpuTicks(qint64 pid) {
    const QString text = FileText(QStringLiteral("/proc/%1/stat").arg(pid));
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

QString SensorsToml(int count, int intervalMs) {
    QString text;
    for (int k = 1; k <= count; ++k)
        text += QStringLiteral("[[sensor]]\nname = \"bed-%1\"\naddress = %1\ninterval_ms = %2\n\n")
                    .arg(k)
                    .arg(intervalMs);
    return text;
}

QString ConfigText(int sensors, int intervalMs, quint16 httpPort) {
    return QStringLiteral("[line]\nport = \"COM4\"\nbaud = 9600\ntimeout_ms = 300\nretries = 0\n\n") +
           SensorsToml(sensors, intervalMs) +
           QStringLiteral("[http]\nlisten = \"127.0.0.1:%1\"\n").arg(httpPort);
}

QStringList AddressList(int count) {
    QStringList addresses;
    for (int k = 1; k <= count; ++k)
        addresses << QString::number(k);
    return addresses;
}

struct Percentiles {
    int count = 0;
    double median = 0, p99 = 0, max = 0;
};

Percentiles Of(std::vector<double> values) {
    Percentiles p;
    p.count = static_cast<int>(values.size());
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.median = values[values.size() / 2];
    p.p99 = values[std::min(values.size() - 1, static_cast<std::size_t>(values.size() * 0.99))];
    p.max = values.back();
    return p;
}

// Figure 1: reply's last byte to the WebSocket message, the gateway in this process.
Percentiles StreamLatency(int clients, int readings, QStringList& errors) {
    QTemporaryDir ports;
    test::SimProcess sim(test::SimProcess::Log::File);
    if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                    QStringLiteral("--address"), QStringLiteral("1,2,3")})) {
        errors << QStringLiteral("simulator: %1").arg(sim.errorText());
        return {};
    }
    const quint16 port = FreePort();
    const gateway::ConfigResult read =
        gateway::ParseGatewayConfig(ConfigText(3, 200, port), QStringLiteral("bench.toml"));
    if (!read.config) {
        errors << QStringLiteral("config: %1").arg(read.errors.front().text());
        return {};
    }
    gateway::Gateway gw(*read.config, ports.path());
    QString error;
    if (!gw.start(error)) {
        errors << error;
        return {};
    }
    QHash<QString, qint64> replyEnd; // "sensor time" -> the reply's last byte
    QObject::connect(&gw.board(), &gateway::SensorBoard::readingTaken, [&](const gateway::Reading& r) {
        if (r.values)
            replyEnd.insert(r.sensor + QLatin1Char(' ') + r.time.toUTC().toString(Qt::ISODateWithMs),
                            r.replyEndNs);
    });
    std::vector<double> latencies;
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (int k = 0; k < clients; ++k) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket* s = socket.get();
        const bool measured = k == clients - 1; // the last to connect, so the others go before it
        QObject::connect(s, &QWebSocket::textMessageReceived, [&, measured](const QString& text) {
            const qint64 now = MonotonicNs();
            if (!measured)
                return;
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString key = message["sensor"].toString() + QLatin1Char(' ') +
                                message["reading"].toObject()["time"].toString();
            const auto it = replyEnd.find(key);
            if (it != replyEnd.end())
                latencies.push_back(static_cast<double>(now - *it) / 1e6);
        });
        s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/stream").arg(port)));
        sockets.push_back(std::move(socket));
    }
    SpinUntil([&] { return static_cast<int>(latencies.size()) >= readings; }, readings * 400 + 20'000);
    if (static_cast<int>(latencies.size()) < readings)
        errors << QStringLiteral("stream latency: %1 of %2 readings").arg(latencies.size()).arg(readings);
    sockets.clear();
    bool stopped = false;
    gw.stop([&] { stopped = true; });
    SpinUntil([&] { return stopped; }, 5000);
    return Of(latencies);
}

// Figure 2: the program's CPU and memory, without and with page clients.
struct Load {
    int clients = 0;
    double cpuPercent = 0;
    long rssKb = 0;
    long peakKb = 0;
    int messages = 0;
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
        const qint64 since = QDateTime::currentMSecsSinceEpoch() - 6 * 3600 * 1000;
        int wanted = 0;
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
            auto socket = std::make_unique<QWebSocket>();
            QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                             [this](const QString&) { ++messages; });
            socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/stream").arg(port_)));
            sockets_.push_back(std::move(socket));
        }
        return SpinUntil(
            [&] {
                return loaded == wanted && std::all_of(sockets_.begin(), sockets_.end(), [](const auto& s) {
                           return s->state() == QAbstractSocket::ConnectedState;
                       });
            },
            60'000);
    }
    int messages = 0;

private:
    quint16 port_;
    int sensors_;
    QNetworkAccessManager network_;
    std::vector<std::unique_ptr<QWebSocket>> sockets_;
};

std::vector<Load> ProgramLoad(const QString& gatewayPath, int seconds, QStringList& errors) {
    constexpr int Sensors = 10;
    QTemporaryDir ports;
    QTemporaryDir dir;
    test::SimProcess sim(test::SimProcess::Log::File);
    if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                    QStringLiteral("--address"), AddressList(Sensors).join(QLatin1Char(','))})) {
        errors << QStringLiteral("simulator: %1").arg(sim.errorText());
        return {};
    }
    const quint16 port = FreePort();
    const QString config = dir.filePath(QStringLiteral("gateway.toml"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(ConfigText(Sensors, 1000, port).toUtf8());
    file.close();
    QProcess gw;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("T7K5_PORTS_DIR"), ports.path());
    gw.setProcessEnvironment(env);
    gw.setStandardErrorFile(dir.filePath(QStringLiteral("gateway.log")));
    gw.start(gatewayPath, {QStringLiteral("--config"), config});
    if (!gw.waitForStarted(5000)) {
        errors << QStringLiteral("t7k5-gateway did not start");
        return {};
    }
    Spin(3000); // line open, every sensor polled
    const long tick = sysconf(_SC_CLK_TCK);
    auto measure = [&](int clients, PageClients* page) {
        const long before = CpuTicks(gw.processId());
        const int messagesBefore = page ? page->messages : 0;
        QElapsedTimer clock;
        clock.start();
        Spin(seconds * 1000);
        const long after = CpuTicks(gw.processId());
        Load load;
        load.clients = clients;
        load.cpuPercent = 100.0 * static_cast<double>(after - before) / tick /
                          (static_cast<double>(clock.elapsed()) / 1000.0);
        load.rssKb = StatusKb(gw.processId(), QStringLiteral("VmRSS"));
        load.peakKb = StatusKb(gw.processId(), QStringLiteral("VmHWM"));
        load.messages = page ? page->messages - messagesBefore : 0;
        return load;
    };
    std::vector<Load> loads;
    loads.push_back(measure(0, nullptr));
    PageClients page(port, Sensors);
    if (!page.open(50))
        errors << QStringLiteral("not every page client loaded");
    loads.push_back(measure(50, &page));
    gw.terminate();
    gw.waitForFinished(5000);
    return loads;
}

// Figure 3: 24 hours of history for 10 sensors at one reading a second.
struct HistoryMemory {
    std::size_t countedBytes = 0;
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
        auto history = std::make_unique<web::SensorHistory>(1440, 1000);
        for (qint64 k = 0; k < 24 * 3600; ++k)
            history->add(start + k * 1000, {static_cast<uint16_t>(2300 + k % 50), 5600, 850, 1850, 3200});
        histories.push_back(std::move(history));
    }
    figure.fillMs = clock.elapsed();
    figure.rssGrowthKb = StatusKb(QCoreApplication::applicationPid(), QStringLiteral("VmRSS")) - before;
    for (const auto& h : histories) {
        figure.countedBytes += h->bytes();
        figure.points += h->fineCount() + h->minuteCount();
    }
    return figure;
}

QString Section(const Percentiles& one, const Percentiles& fifty, const std::vector<Load>& loads,
                const HistoryMemory& history, const QString& loadBefore, bool quick) {
    auto ms = [](double v) { return QString::number(v, 'f', 2); };
    QString s = QStringLiteral("## The gateway's web face\n\n");
    s += QStringLiteral("`t7k5-bench-web%1` on %2, %3 cores, %4; load average before: %5.\n\n")
             .arg(quick ? QStringLiteral(" --quick") : QString(), QSysInfo::prettyProductName())
             .arg(QThread::idealThreadCount())
             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")),
                  loadBefore);
    s += QStringLiteral(
        "Run it with `cmake --build build-bench --target t7k5-bench-web && build-bench/bin/t7k5-bench-web` "
        "(`build-bench/` as `scripts/bench` configures it).\n\n");
    s += QStringLiteral(
        "A reading's latency from its reply's last byte (the gateway's steady clock, as the line "
        "read it) to the WebSocket message at a page client, the gateway in the bench's process, "
        "three simulated sensors polled every 200 ms at 9600 baud:\n\n");
    s += QStringLiteral(
        "| stream clients | readings | median ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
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
    for (const Load& l : loads)
        s += QStringLiteral("| %1 | %2 | %3 | %4 | %5 |\n")
                 .arg(l.clients)
                 .arg(QString::number(l.cpuPercent, 'f', 2))
                 .arg(QString::number(l.rssKb / 1024.0, 'f', 1))
                 .arg(QString::number(l.peakKb / 1024.0, 'f', 1))
                 .arg(l.messages);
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
    args.addOptions({quick, page});
    args.process(app);
    const bool short_ = args.isSet(quick);
    const QString loadBefore = FileText(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2);
    QStringList errors;

    std::fprintf(stderr, "history of 10 sensors\n");
    const HistoryMemory history = HistoryOf10Sensors();
    std::fprintf(stderr, "stream latency, 1 client\n");
    const Percentiles one = StreamLatency(1, short_ ? 30 : 600, errors);
    std::fprintf(stderr, "stream latency, 50 clients\n");
    const Percentiles fifty = StreamLatency(50, short_ ? 30 : 600, errors);
    std::fprintf(stderr, "t7k5-gateway with 0 and 50 page clients\n");
    const std::vector<Load> loads = ProgramLoad(QStringLiteral(T7K5_GATEWAY_PATH), short_ ? 5 : 60, errors);

    const QString section = Section(one, fifty, loads, history, loadBefore, short_);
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
    return errors.isEmpty() ? 0 : 1;
}
