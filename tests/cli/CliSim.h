#pragma once

// The simulated sensor as the CLI tests use it, and what they read from the tool's output.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace t7k5::test {

inline const QString MeasurementHeader = QStringLiteral(
    "time,address,status,air_temperature_c,air_humidity_rh,illuminance_x10lx,soil_temperature_c,"
    "soil_moisture_pct,response_ms");
inline const QRegularExpression
    OkRow(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:"
                         "\\d\\d,(\\d+),ok,-?\\d+\\.\\d\\d,-?\\d+\\.\\d\\d,"
                         "\\d+,-?\\d+\\.\\d\\d,-?\\d+\\.\\d\\d,\\d+\\.\\d$"));

// The simulated sensor as COM4 of a port map of the test's own.
struct Sim {
    QTemporaryDir dir;
    SimProcess process;
    bool start(const QStringList& options = {}) {
        return dir.isValid() &&
               process.start(QStringList{"--ports", dir.path(), "--com", "4", "--baud", "19200"} + options);
    }
    CliResult run(const QStringList& arguments, int timeoutMs = 20000) {
        return RunCli(arguments + QStringList{"--port", "COM4", "--baud", "19200"}, dir.path(), timeoutMs);
    }
};

inline QStringList Statuses(const CliResult& r) {
    QStringList statuses;
    for (const QString& line : r.outLines().mid(1))
        statuses << line.section(QLatin1Char(','), 2, 2);
    return statuses;
}

inline QStringList Lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

} // namespace t7k5::test
