#pragma once

#include "Exchange.h"
#include "ReplyCheck.h"

#include <QString>
#include <cstdint>

namespace t7k5 {

// The words for what came of a request, one set for every front end that prints them: the command-line
// tool's rows and messages, the gateway's status and metric labels, and the traffic log.

// What came of an exchange, as scripts and the gateway tell it.
enum class ExchangeStatus {
    Ok,
    Timeout,
    Crc,
    Address,
    Function,
    Length,
    Echo,
    Exception,
    Port, // nothing could go out, or the line went away: the port is gone or closed
};

ExchangeStatus StatusOf(const ReplyJudgement& judgement);
// Port when nothing went out or the line closed under the exchange; else the judgement's.
ExchangeStatus StatusOf(const Exchange& exchange);

// The status word: ok, timeout, crc, address, function, length, echo, exception-N (N the Modbus
// exception code in decimal), port.
QString StatusWord(ExchangeStatus status, uint8_t exceptionCode = 0);
QString StatusWord(const Exchange& exchange);
// The word of a judgement.
QString StatusName(const ReplyJudgement& judgement);
// The status of a request that could not go out because the port is gone or closed.
inline constexpr const char* PortStatus = "port";

// The same for a person: "time-out", "CRC error", "other address", "other function code", "wrong
// length", "wrong echo", exception 02 "illegal data address".
QString VerdictText(const ReplyJudgement& judgement);

} // namespace t7k5
