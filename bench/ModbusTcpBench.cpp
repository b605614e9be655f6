// t7k5-bench-modbus-tcp: a Modbus TCP read through t7k5-gateway against a direct RTU read of the same
// simulated sensor, both by libmodbus (the same client, the same call; only the way differs), at 9600
// and 19200 baud. Writes its section into a results page (replacing its own section of an earlier
// run), and prints it.
//   --quick       fewer reads
//   --page FILE   the results page (default: bench/results.md)
// Exits non-zero when a figure could not be taken, never because of how fast something was.
#include "GatewayProcess.h"
#include "ResultsPage.h"
#include "Support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <modbus.h>

using namespace t7k5::bench;

namespace {

// The simulator, the direct client and the gateway's configuration all take this address; they
// must agree for a read to be answered.
constexpr int SensorAddress = 7;
// RTU frames are set apart by at least 3.5 character times of silence: 3.65 ms at 9600 baud and
// 1.82 ms at 19200, both under these 5 ms.
constexpr int IdleBeforeReadMs = 5;
constexpr int WarmUpReads = 5;
const QString Heading = QStringLiteral("## Modbus TCP through the gateway against a direct RTU read");

// Times reads of the five measurements on an open libmodbus context, in ms; false when one failed.
bool TimeReads(modbus_t* ctx, int reads, std::vector<double>& times, QString& error) {
    uint16_t registers[5] = {};
    // The warm-up reads are made but not timed: with reads at 100, 105 go out and 100 are kept. A
    // warm-up read that fails still ends the run.
    for (int k = 0; k < WarmUpReads + reads; ++k) {
        // The pause stays outside the timed span.
        QThread::msleep(IdleBeforeReadMs);
        const int64_t start = NowNs();
        const int read = modbus_read_registers(ctx, 0, 5, registers);
        const int64_t end = NowNs();
        if (read != 5) {
            error = QStringLiteral("read %1: %2").arg(k).arg(QString::fromLocal8Bit(modbus_strerror(errno)));
            return false;
        }
        // Appended without clearing, so one vector gathers the samples of several blocks.
        if (k >= WarmUpReads)
            times.push_back(NsToMs(end - start));
    }
    return true;
}

// Opens the serial device, times the reads and closes it again within one call, because the
// gateway that follows needs the same line. On failure error says why, and times may already hold
// the reads that worked.
bool DirectReads(const QString& device, int baud, int reads, std::vector<double>& times, QString& error) {
    modbus_t* ctx = modbus_new_rtu(device.toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, SensorAddress) != 0 || modbus_connect(ctx) != 0) {
        error = QStringLiteral("direct RTU: %1").arg(QString::fromLocal8Bit(modbus_strerror(errno)));
        if (ctx)
            modbus_free(ctx);
        return false;
    }
    // Two seconds is far above the 24 ms that request and reply take on the line at 9600 baud, so
    // a slow read is timed and not cut off.
    modbus_set_response_timeout(ctx, 2, 0);
    const bool ok = TimeReads(ctx, reads, times, error);
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
}

// The gateway on the sensor's line, its Modbus TCP server on a free port; libmodbus reads through it.
bool GatewayReads(const QString& device, int baud, int reads, std::vector<double>& times, QString& error) {
    const quint16 port = FreePort();
    if (port == 0) {
        error = QStringLiteral("no port for the gateway");
        return false;
    }
    // One sensor, polled once a minute, so that the reads have the line to themselves.
    const QString config =
        QStringLiteral("[line]\nport = \"%1\"\nbaud = %2\ntimeout_ms = 1000\nretries = 0\n\n"
                       "[[sensor]]\nname = \"bench\"\naddress = %3\ninterval_ms = 60000\n\n"
                       "[modbus_tcp]\nlisten = \"127.0.0.1:%4\"\n")
            .arg(device)
            .arg(baud)
            .arg(SensorAddress)
            .arg(port);
    GatewayProcess gateway(QStringLiteral(T7K5_GATEWAY_PATH));
    bool ok = gateway.start(config, {}, QStringLiteral("modbus-tcp: listening"));
    if (!ok)
        error = gateway.error();
    // From here ok carries the outcome instead of early returns, so that the context is freed and
    // the gateway stopped on success and failure alike. ctx stays null if the gateway did not
    // start.
    modbus_t* ctx = ok ? modbus_new_tcp("127.0.0.1", port) : nullptr;
    if (ok && (!ctx || modbus_set_slave(ctx, SensorAddress) != 0 || modbus_connect(ctx) != 0)) {
        error = QStringLiteral("Modbus TCP: %1").arg(QString::fromLocal8Bit(modbus_strerror(errno)));
        ok = false;
    }
    if (ok) {
        modbus_set_response_timeout(ctx, 2, 0);
        // The gateway's first poll of its sensor goes first.
        QThread::msleep(500);
        ok = TimeReads(ctx, reads, times, error);
        modbus_close(ctx);
    }
    if (ctx)
        modbus_free(ctx);
    // Stopped before returning, since the next block's direct reads open the same device.
    gateway.stop();
    return ok;
}

struct Figures {
    int baud = 0;
    Summary direct;
    Summary gateway;
};

QString Ms(const Summary& s) {
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(s.min, 0, 'f', 2)
        .arg(s.median, 0, 'f', 2)
        .arg(s.p99, 0, 'f', 2);
}

// Builds the section as Markdown, with one table column per measured rate and one row per figure.
// Heading comes first, so the text starts with the line that marks the section.
QString Section(const std::vector<Figures>& figures, int reads, const QString& loadBefore,
                const QString& loadAfter) {
    QString text =
        Heading + QStringLiteral("\n\nLoad average (1, 5, 15 min) at the start: %1; at the end: %2.\n\n")
                      .arg(loadBefore, loadAfter);
    text += QStringLiteral("| figure |");
    for (const Figures& f : figures)
        text += QStringLiteral(" %1 baud |").arg(f.baud);
    // The separator needs a cell for the name column and one for each rate, so two rates make
    // three cells.
    text += QStringLiteral("\n|---|");
    for (std::size_t k = 0; k < figures.size(); ++k)
        text += QStringLiteral("---|");
    // Takes the cell as a function of Figures, so a row is described once and filled for whatever
    // rates were measured. The leading newline ends the line before it.
    const auto row = [&](const QString& name, auto value) {
        text += QStringLiteral("\n| %1 |").arg(name);
        for (const Figures& f : figures)
            text += QStringLiteral(" %1 |").arg(value(f));
    };
    // Reading five registers takes an 8-byte request and a reply of 3 header bytes, 10 of data and
    // 2 of CRC. At 10 bits a byte the 23 bytes take 23.96 ms at 9600 baud.
    row(QStringLiteral("line time of request and reply (8 + 15 bytes)"),
        [](const Figures& f) { return QStringLiteral("%1 ms").arg(LineTimeMs(23, f.baud), 0, 'f', 2); });
    row(QStringLiteral("**direct RTU read**, libmodbus on the sensor's line: min / median / p99"),
        [](const Figures& f) { return Ms(f.direct); });
    row(QStringLiteral("**Modbus TCP read through t7k5-gateway**, libmodbus: min / median / p99"),
        [](const Figures& f) { return Ms(f.gateway); });
    // These divide one median by the other and one p99 by the other; they do not summarize ratios
    // of single reads. Medians of 36 ms and 30 ms give 1.200.
    row(QStringLiteral("**round-trip ratio** gateway / direct: median; p99"), [](const Figures& f) {
        return QStringLiteral("%1; %2")
            .arg(f.gateway.median / f.direct.median, 0, 'f', 3)
            .arg(f.gateway.p99 / f.direct.p99, 0, 'f', 3);
    });
    row(QStringLiteral("what the gateway adds: median"), [](const Figures& f) {
        return QStringLiteral("%1 ms").arg(f.gateway.median - f.direct.median, 0, 'f', 2);
    });
    row(QStringLiteral("reads timed (each way)"), [reads](const Figures&) { return QString::number(reads); });
    text += QStringLiteral("\n\nHow each figure is taken: `bench/README.md`, *What is measured*.\n");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(
        QStringLiteral("Modbus TCP through t7k5-gateway against a direct RTU read"));
    args.addHelpOption();
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("Fewer reads."));
    const QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Results page to write."),
                                  QStringLiteral("file"));
    args.addOptions({quick, page});
    args.process(app);

    // A full run makes 4 blocks of 100, so 400 timed reads each way at each rate; a quick one
    // makes 20.
    const int blocks = args.isSet(quick) ? 1 : 4;
    const int readsABlock = args.isSet(quick) ? 20 : 100;
    const QString loadBefore = LoadAverage();
    std::vector<Figures> figures;
    QStringList errors;
    for (const int baud : {9600, 19200}) {
        std::fprintf(stderr, "Modbus TCP through the gateway against direct RTU at %d baud\n", baud);
        // Declared inside the loop, so each rate gets a simulator and a port directory of its own.
        Sim sim;
        QTemporaryDir ports;
        if (!sim.start({QStringLiteral("--ports"), ports.path(), QStringLiteral("--com"), QStringLiteral("4"),
                        QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--address"),
                        QString::number(SensorAddress)})) {
            errors << QStringLiteral("the simulated sensor did not start: %1").arg(sim.errorText());
            continue;
        }
        std::vector<double> direct;
        std::vector<double> gateway;
        QString error;
        // Direct and gateway blocks alternate, so a change in the machine's load during the run
        // tends to fall on both ways rather than on one. Error text ends the loop, which is why
        // the result of GatewayReads() is not looked at.
        for (int block = 0; block < blocks && error.isEmpty(); ++block) {
            if (DirectReads(sim.device, baud, readsABlock, direct, error))
                GatewayReads(sim.device, baud, readsABlock, gateway, error);
        }
        // A rate with a failed read gets no column, even if its earlier blocks worked; the other
        // rate is still measured.
        if (!error.isEmpty()) {
            errors << QStringLiteral("%1 baud: %2").arg(baud).arg(error);
            continue;
        }
        figures.push_back({baud, Summarize(direct), Summarize(gateway)});
    }
    // With no rate measured, the page is left as it was.
    if (figures.empty()) {
        for (const QString& e : errors)
            std::fprintf(stderr, "error: %s\n", e.toUtf8().constData());
        return 1;
    }
    const QString section = Section(figures, blocks * readsABlock, loadBefore, LoadAverage());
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
    // One failed rate is enough for exit status 1, even when the page was written with the other.
    return errors.isEmpty() ? 0 : 1;
}
