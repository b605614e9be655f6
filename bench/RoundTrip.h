#pragma once

#include "Paths.h"
#include "Support.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace t7k5::bench {

// Which far end answers the queries.
enum class Line {
    Sim,       // t7k5-sim, with its own pacing and turnaround
    BenchLine, // the bench's own peer: exactly the line time of request and reply, no turnaround
};

struct RoundTripResult {
    int baud = 0;
    Line line = Line::Sim;
    Summary window;     // ms, from the frame handed to the port to the decoded txtValue(0)
    Summary modbus;     // ms, modbus_read_registers
    Summary handler;    // ms, the "单次" handler itself (build, reset, send, command text)
    Summary windowSend; // BenchLine only: frame handed over -> first byte on the line
    Summary windowRecv; // BenchLine only: last reply byte on the line -> txtValue(0)
    Summary modbusSend;
    Summary modbusRecv;
    // BenchLine only: what the window's thread was doing, mean ms a query, by kind of event
    // (EventProbe.h), on the send side and on the receive side.
    std::vector<double> sendBusy;
    std::vector<double> recvBusy;
    int windowLost = 0;
    int modbusLost = 0;
    QStringList errors; // anything that kept the figures from being taken
};

// queries per client, taken in alternating blocks (window, libmodbus, window, ...) against the
// same far end, each query after a short idle gap.
RoundTripResult RunRoundTrip(const Paths& paths, Line line, int baud, int queries, int blocks);

} // namespace t7k5::bench
