#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace t7k5::faults {

// Saves of comm.set killed at random moments: the window saver (t7k5-window-saver) started and killed
// with SIGKILL round after round, and what each kill left looked at. Shared by the fault test (a few
// dozen rounds) and the save soak (a thousand).
struct SaveKillsSetup {
    QString saver;                   // the t7k5-window-saver program
    QString programDir;              // given to it: the folder of the program whose window it is
    QString settingsPath;            // the comm.set its saves write there
    QProcessEnvironment environment; // its environment (the port map, the user's folder)
    QString device;                  // the device its port map leads to
};

// The two lines it saves by turns, of different lengths: a save cut short shows as neither.
inline const QByteArray SavedOld = "1,4800\r\n";
inline const QByteArray SavedNew = "16,14400\r\n";

struct SaveKillsResult {
    int rounds = 0;         // rounds run
    int changed = 0;        // rounds after which comm.set was the other line than before
    QString failure;        // why a round failed; empty when every kill left the old or the new line
    QStringList leftBeside; // what else the killed saves left in comm.set's folder
};

// Runs rounds kills with kill moments drawn from seed. A saver killed while it opened the port can leave
// the port's lock file empty, which keeps every program off that device for half a minute; such locks
// are removed at the end, so that the next user of the pseudo-terminal's number finds none. Every fifth saver
// is killed at once, before it may have saved; the others once they have saved, within the next 20 ms of
// saving. Stops at the first round that leaves anything but the old or the new line, whole, or whose saver
// does not save.
SaveKillsResult KillSavesAtRandom(const SaveKillsSetup& setup, int rounds, quint32 seed);

} // namespace t7k5::faults
