#pragma once

#include "Limits.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace t7k5::cli {

enum class Command { Read, Poll, Params, Get, Set, Address, SetAddress, Scan, Ports, Link, Unlink };
enum class Format { Table, Csv, Json };

// Where the sensor is and how to talk to it, as the common options give it.
struct LineOptions {
    std::optional<QString> port;   // as typed: COMn, or a device path (POSIX)
    std::optional<int> portNumber; // COMn: n
    std::optional<int> baud;       // 4800, 9600, 14400, 19200
    std::vector<int> addresses;    // 1..247; more than one for poll only
    std::optional<int> timeoutMs;  // default 500 (scan: a short one for each rate)
    std::optional<int> retries;    // default 2 (scan: 0)
    int extraGapMs = 0;            // silence before every frame beyond the 3.5 characters
    bool trace = false;
};

// One whole command line, every value checked.
struct Invocation {
    Command command = Command::Read;
    LineOptions line;
    Format format = Format::Table;

    // poll
    int intervalMs = 0;
    std::optional<long long> count;
    QString csvPath; // "-": standard output
    // get, set
    int row = 0;
    bool allRows = false;
    uint16_t registerValue = 0; // set: the value as the register gets it
    QString valueText;          // set: as typed
    QStringList valueNotes; // set: what the user should know about the number sent (rounded, as read back)
    // set-address
    int newAddress = 0;
    bool force = false;
    // scan
    std::vector<int> bauds;
    std::vector<int> scanAddresses;
    bool stopAtFirst = false;
    // link, unlink
    int linkNumber = 0;
    QString linkDevice;
};

} // namespace t7k5::cli
