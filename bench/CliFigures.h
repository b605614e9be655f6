#pragma once

#include "Support.h"

#include <QString>
#include <QStringList>

namespace t7k5::bench {

// t7k5-cli beside libmodbus on the bench's own far end (LinePeer), at one rate.
struct CliFigures {
    int baud = 9600;
    int runs = 0;
    int polls = 0;
    // Process start until the request's first byte reaches the line.
    Summary cliFirstRequest;
    Summary mbpollFirstRequest;
    // Process start until the process has ended (a read of the five values, printed).
    Summary cliWholeRead;
    Summary mbpollWholeRead;
    Summary wholeReadRatio; // t7k5-cli / mbpoll, pair by pair
    // A poll's round trip, from the request's first byte on the line until the values are out:
    // t7k5-cli's row read from its standard output; libmodbus's modbus_read_registers returned.
    Summary cliRoundTrip;
    Summary modbusRoundTrip;
    Summary cliOwnResponse; // the response_ms t7k5-cli writes in its rows
    double lineMs = 0;      // request and reply on the line, with the far end's turnaround
    // What could not be paired: exchanges with no row or reply, rows that were not ok, failed queries.
    int unpairedExchanges = 0;
    int notOkRows = 0;
    int failedModbusQueries = 0;
    QStringList errors;
};

CliFigures RunCliFigures(int baud, int runs, int polls);

// The section of the results page.
QString CliSection(const std::vector<CliFigures>& figures, const QString& loadBefore,
                   const QString& loadAfter);

} // namespace t7k5::bench
