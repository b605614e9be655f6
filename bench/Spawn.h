#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>

namespace t7k5::bench {

// A child process started with posix_spawn, timed from the moment just before the spawn.
class Spawned {
public:
    // extraEnvironment: "NAME=value" entries added to (or replacing in) this process's environment.
    // With captureOutput the child's stdout comes back through readOutput(); otherwise it and
    // stderr go to /dev/null.
    Spawned(const QString& program, const QStringList& arguments, const QStringList& extraEnvironment,
            bool captureOutput);
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool started() const { return pid_ > 0; }
    int64_t spawnNs() const { return spawnNs_; }
    bool alive();
    // Reads the child's stdout until it closes or timeoutMs pass.
    QByteArray readOutput(int timeoutMs);
    // SIGTERM, then SIGKILL after a grace time; reaps the child.
    void stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int64_t spawnNs_ = 0;
    bool reaped_ = false;
};

} // namespace t7k5::bench
