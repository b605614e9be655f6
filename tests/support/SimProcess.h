#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace t7k5::test {

// The built simulated sensor as a process. start() waits for its "ready <device> <link>" line.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess() { stop(); }

    bool start(const QStringList& arguments, int timeoutMs = 5000);
    // SIGTERM, then wait for it to remove its link and exit.
    void stop();

    QString device; // the pseudo-terminal it serves
    QString link;   // its link in the port map
    QProcess process;
};

} // namespace t7k5::test
