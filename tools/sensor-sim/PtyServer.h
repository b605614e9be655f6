#pragma once

#include "FrameAssembler.h"
#include "LinePacing.h"
#include "ReplyFaults.h"
#include "SensorLine.h"
#include "SimOptions.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>

class QSocketNotifier;

namespace t7k5::sim {

// The simulated sensors of one line on a pseudo-terminal (POSIX): holds the master side, links the slave
// device into the port map, takes requests off the line and paces the replies back onto it.
class PtyServer : public QObject {
    Q_OBJECT
public:
    PtyServer(const SimOptions& options, QString linkPath);
    ~PtyServer() override;

    // Opens a terminal, links it and announces it with serving(). False, with the reason, when it cannot.
    bool start(QString& error);
    // Closes the terminal and removes the link, if the link is still ours.
    void stop();

    LineCounts counts() const;

signals:
    // A terminal is served: print the "ready" line.
    void serving(const QString& device, const QString& link);
    // Serving cannot go on (no new terminal after vanishing).
    void failed(const QString& message);

private:
    bool openTerminal(QString& error);
    void closeTerminal();
    void readRequests();
    void lineUnheard();
    void takeBytes(const uint8_t* bytes, std::size_t count, int64_t nowUs);
    void sendDueBytes();
    void armSendTimer(int64_t nowUs);
    void vanish();
    void vanishStep();

    SimOptions options_;
    QString linkPath_;
    LineTiming timing_;
    SensorLine sensors_;
    Responder responder_;
    FrameAssembler assembler_;

    int master_ = -1;
    QString device_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retryRead_;   // looks at the line again while nobody has the device open
    QTimer sendTimer_;   // the next due byte of a reply
    QTimer driftTimer_;  // the measurements wander
    QTimer vanishTimer_; // the steps of vanishing and coming back
    std::deque<TimedByte> outgoing_;
    long repliesSinceVanish_ = 0;
    // Vanishing: a grace time for the last reply to be read, then away (no terminal, no link).
    enum class Vanishing { No, Grace, Away };
    Vanishing vanishing_ = Vanishing::No;
    bool stopped_ = false;
};

} // namespace t7k5::sim
