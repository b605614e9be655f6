#pragma once

#include "ReplyCheck.h"
#include "RequestFrame.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace t7k5 {

// The one request on the line whose reply is due: the frame sent, what reply it expects (shape and
// length), when it went out, from when bytes can be its reply and by when it must be whole. The session,
// the traffic log and the window's request and receive handlers all keep their request as this.
struct PendingExchange {
    RequestFrame request{};
    ReplyShape shape = ReplyShape::Registers;
    std::size_t replyLength = 0; // the length of the right reply
    int64_t sentNs = 0;          // handed to the carrier (MonotonicNs)
    // Bytes read before this are not its reply: from the hand-over on, or later for a retry whose
    // earlier try's late reply may still be coming in while the retry is on its way to the device.
    int64_t replyFromNs = 0;
    int64_t deadlineNs = 0; // 0: no time-out (the window never gives up on its own)

    // A request handed to the carrier at sentNs; lateReplyNs: how long after it bytes are still taken
    // for an earlier try's late reply (0: none); timeoutNs 0 for none.
    static PendingExchange Of(const RequestFrame& frame, int64_t sentNs = 0, int64_t lateReplyNs = 0,
                              int64_t timeoutNs = 0) {
        PendingExchange p;
        p.request = frame;
        p.shape = ShapeOf(frame);
        p.replyLength = ExpectedReplyLength(frame);
        p.sentNs = sentNs;
        p.replyFromNs = sentNs + lateReplyNs;
        p.deadlineNs = timeoutNs > 0 ? sentNs + timeoutNs : 0;
        return p;
    }

    // Whether the bytes received make a whole reply to judge, and the verdict on them.
    bool isWhole(std::span<const uint8_t> received) const { return IsWholeReply(received, request); }
    ReplyJudgement judge(std::span<const uint8_t> reply) const { return JudgeReply(reply, request); }
    // Bytes read at arrivedNs can belong to the reply.
    bool canBeReplyAt(int64_t arrivedNs) const { return arrivedNs >= replyFromNs; }
};

} // namespace t7k5
