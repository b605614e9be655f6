#pragma once

#include "RequestFrame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace t7k5::sim {

// Collects the bytes that arrive from the line into 8-byte request frames. A silence longer than
// silenceUs in the middle of a frame ends it: the partial frame is discarded and the next byte starts a
// new one, so a stray byte or a broken-off request cannot shift every later frame.
class FrameAssembler {
public:
    explicit FrameAssembler(int64_t silenceUs) : silenceUs_(silenceUs) {}

    // Takes bytes that were read at nowUs (any steady clock, in microseconds) and returns the frames they
    // complete, oldest first.
    std::vector<RequestFrame> feed(std::span<const uint8_t> bytes, int64_t nowUs);
    // Forgets a partial frame (the line was closed or reopened).
    void reset();

    std::size_t pending() const { return filled_; }
    // Bytes thrown away as partial frames so far.
    std::size_t discarded() const { return discarded_; }

private:
    int64_t silenceUs_;
    RequestFrame frame_{};
    std::size_t filled_ = 0;
    int64_t lastByteUs_ = 0;
    std::size_t discarded_ = 0;
};

} // namespace t7k5::sim
