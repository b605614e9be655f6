#pragma once

#include <cstdint>

namespace t7k5 {

// The timing of a Modbus RTU line at 8N1: a character is 10 bits on the line.

inline constexpr int BitsPerCharacter = 10;
// Above this rate the silence between frames is a fixed 1.75 ms instead of 3.5 characters.
inline constexpr int FixedSilenceAboveRate = 19200;
inline constexpr int64_t FixedSilenceNs = 1'750'000;

// How long count characters take on the line at rate (0 when the line has no rate, e.g. Modbus TCP).
constexpr int64_t CharactersNs(int64_t count, int rate) {
    if (rate <= 0)
        return 0;
    return count * BitsPerCharacter * int64_t{1'000'000'000} / rate;
}

// The silence that must precede every frame, and that ends one: 3.5 characters, 1.75 ms above 19200
// baud; none for a line without a rate.
constexpr int64_t FrameSilenceNs(int rate) {
    if (rate <= 0)
        return 0;
    if (rate > FixedSilenceAboveRate)
        return FixedSilenceNs;
    return CharactersNs(7, rate) / 2;
}

} // namespace t7k5
