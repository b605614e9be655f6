#pragma once

#include "PendingExchange.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace t7k5 {

// What the last request expects back; the receive handler picks its decoder by it.
enum ReplyKindValue : int16_t {
    ReplyNone = 0,
    ReplyBlock = 1,
    ReplySingle = 2,
    ReplyWrite = 3,
    ReplyAddress = 5,
};

// The variables through which the window's handlers talk to each other. All start zero, empty or false.
struct WindowState {
    int16_t CommNum = 0;     // serial port number, 1 for COM1
    int16_t CommRate = 0;    // baud rate
    bool CommOpened = false; // latch: cleared when a guarded request finds the port closed
    QString CmdHex;          // command text of the request under way
    int16_t ReplyKind = ReplyNone;
    int16_t ReplyLen = 0;    // expected reply length, handed to the port as its receive threshold
    int16_t StartReadId = 0; // register number of the first register of a block reply
    int16_t ReadRow = 0;     // parameter row of the last single read
    int HiByte = 0;          // low-order byte of the last CRC
    uint8_t LoByte = 0;      // high-order byte of the last CRC
    int32_t CommEventCount = 0;

    // The request the last request handler put on the line, so that a reply can be checked against what
    // was asked; none once a direct request has begun.
    std::optional<PendingExchange> SentRequest;
};

} // namespace t7k5
