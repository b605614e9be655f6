#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>

namespace t7k5::test {

// What a run of t7k5-cli gave.
struct CliResult {
    int exitCode = -1; // -1: it did not end by itself in time, or ended by a signal
    QString out;
    QString err;
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Runs the built t7k5-cli (or program) with the port map folder portMap, keeping the event loop turning
// while it runs, so that a scripted peer in the test sees the bytes as they come.
CliResult RunCli(const QStringList& arguments, const QString& portMap, int timeoutMs = 20000,
                 const QString& program = QStringLiteral(T7K5_CLI_PATH));

// The holding registers mbpoll printed ("[n]: value" a line), by number.
std::map<int, int> MbpollRegisters(const QString& out);

// Starts t7k5-cli without waiting for it, with the port map folder portMap.
void StartCli(QProcess& process, const QStringList& arguments, const QString& portMap);

} // namespace t7k5::test
