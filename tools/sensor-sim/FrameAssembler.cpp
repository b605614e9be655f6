/*
 * Cuts incoming bytes into fixed-size request frames, carrying an unfinished one over to the next
 * call.
 */
#include "FrameAssembler.h"

namespace t7k5::sim {

std::vector<RequestFrame> FrameAssembler::feed(std::span<const uint8_t> bytes, int64_t nowUs) {
    std::vector<RequestFrame> frames;
    if (bytes.empty())
        return frames;
    // Only the gap between calls counts, since all bytes of one call share nowUs.
    if (filled_ > 0 && nowUs - lastByteUs_ > silenceUs_)
        reset();
    lastByteUs_ = nowUs;
    for (uint8_t b : bytes) {
        frame_[filled_++] = b;
        if (filled_ == frame_.size()) {
            frames.push_back(frame_);
            filled_ = 0;
        }
    }
    return frames;
}

void FrameAssembler::reset() {
    discarded_ += filled_;
    filled_ = 0;
}

} // namespace t7k5::sim
