#pragma once

#include "Limits.h"
#include "ReplyFaults.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace t7k5::sim {

// How the simulated sensor is started.
struct SimOptions {
    std::string portsDir; // empty: $T7K5_PORTS_DIR, else ports/ beside the program
    int com = 4;          // linked as com<N> in the port map, 1..16
    // The Modbus addresses of the sensors on the line, 1..247, each once: one sensor each.
    std::vector<int> addresses{DefaultSensorAddress};
    int baud = 9600; // the line's rate, for pacing the replies
    bool pacing = true;
    // Hears only a peer whose line is set to baud, as a real sensor hears noise at another rate.
    bool strictBaud = false;
    uint64_t seed = 1; // the faults and the drift follow from it
    FaultSettings faults;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Invalid };
    Action action = Action::Run;
    SimOptions options;
    std::string error; // for Invalid: what was wrong, in one line
};

// Reads the arguments after the program name. Options take their value as the next argument or after '='.
// Help and the version come first.
CommandLine ParseCommandLine(std::span<const std::string> arguments);

std::string UsageText();

} // namespace t7k5::sim
