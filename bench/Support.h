#pragma once

#include "SimProcess.h"
#include "Summary.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the run, so a child's
// timestamps can be set against the parent's.
int64_t NowNs();
double NsToMs(int64_t ns);

// The time the bytes of a request and its reply take on the line at 10 bit times a byte.
double LineTimeMs(int bytes, int baud);

// The machine, for the results header.
int CoreCount();
QString CpuModel();
// The first three fields of /proc/loadavg: other work on the machine shows in the tails.
QString LoadAverage();

// Memory of this process from /proc/self/status, in KiB (VmHWM: peak resident, VmRSS: resident now).
long StatusKb(const char* field);
// CPU time this process has used so far (user + system), in milliseconds.
double CpuTimeMs();

// The simulated sensor as a child process, serving one port of a port map, its log in a file of its own.
class Sim : public test::SimProcess {
public:
    Sim() : SimProcess(Log::File) {}
};

// A "key value" line protocol between the bench and its children.
std::optional<double> ValueOf(const QStringList& lines, const QString& key);
std::optional<int64_t> IntValueOf(const QStringList& lines, const QString& key);

} // namespace t7k5::bench
