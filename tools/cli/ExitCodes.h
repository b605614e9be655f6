#pragma once

namespace t7k5::cli {

// What the tool's exit status says, for scripts.
enum ExitCode : int {
    ExitDone = 0,
    ExitSensor = 1,        // the sensor did not answer or answered wrongly (or a link could not be made)
    ExitUsage = 2,         // a bad option or value: nothing was sent
    ExitPort = 3,          // the port cannot be opened
    ExitOutput = 4,        // the output could not be written (standard output, the CSV file)
    ExitInterrupted = 130, // stopped by Ctrl-C or SIGTERM before it was done (scan)
};

} // namespace t7k5::cli
