#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace t7k5::test {

// The built simulated sensor as a process, for the tests and the benchmarks. start() waits for its
// "ready <device> <link>" line. Should the program that started it die, the sensor goes with it
// instead of serving on.
class SimProcess {
public:
    // Where the sensor's own messages go: to this program's standard error, or to a log file of its own
    // (a pipe that nobody reads while a benchmark blocks would fill up and stall the sensor).
    enum class Log { Forwarded, File };

    explicit SimProcess(Log log = Log::Forwarded) : log_(log) {}
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool start(const QStringList& arguments, int timeoutMs = 5000);
    bool start(const QString& program, const QStringList& arguments, int timeoutMs = 10000);
    // SIGTERM, then wait for it to remove its link and exit.
    void stop();
    bool running() const { return process.state() == QProcess::Running; }
    // Why it did not start, with the end of its log.
    QString errorText() const;

    QString device; // the pseudo-terminal it serves
    QString link;   // its link in the port map
    QProcess process;

private:
    Log log_;
    QTemporaryDir logDir_;
};

} // namespace t7k5::test
