#pragma once

#include "Paths.h"
#include "Support.h"

#include <QStringList>

namespace t7k5::bench {

struct StartUpResult {
    int runs = 0;
    // The built t7k5, seen from outside: process start until the line is configured at the stored
    // rate (the window's port is open; the far end sees the line's termios change).
    Summary programPortOpen;
    // The same steps as the program's main(), timed from inside a process of the bench's own:
    // process start until main() runs, the application object exists, the window is built, start-up
    // (which opens the port) is done, and the shown window's first event-loop pass has run.
    Summary replicaMain;
    Summary replicaApp;
    Summary replicaWindow;
    Summary replicaLoaded;
    Summary replicaShown;
    QStringList errors;
};

StartUpResult RunStartUp(const Paths& paths, int runs);

} // namespace t7k5::bench
