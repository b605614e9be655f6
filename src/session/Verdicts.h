#pragma once

#include "ReplyCheck.h"

#include <QString>

namespace t7k5 {

// The words for what came of a request, one set for every front end that prints them: the command-line
// tool's rows and messages and the traffic log of the window and of the tool.

// The status word scripts read: ok, timeout, crc, address, function, length, echo, exception-N (N the
// Modbus exception code in decimal).
QString StatusName(const ReplyJudgement& judgement);
// The status of a request that could not go out because the port is gone or closed.
inline constexpr const char* PortStatus = "port";

// The same for a person: "time-out", "CRC error", "other address", "other function code", "wrong
// length", "wrong echo", exception 02 "illegal data address".
QString VerdictText(const ReplyJudgement& judgement);

} // namespace t7k5
