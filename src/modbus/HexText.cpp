/*
 * Turns bytes into spaced hex text through FormatHex, with the space after each byte or before it.
 */
#include "HexText.h"

namespace t7k5 {

std::string FormatHex(uint8_t bb) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string{digits[bb / 16], digits[bb % 16]};
}

std::string CommandText(const RequestFrame& frame) {
    std::string text;
    // Two digits and a space per byte, so the appends need no regrowth.
    text.reserve(frame.size() * 3);
    for (uint8_t b : frame) {
        text += FormatHex(b);
        text += ' ';
    }
    return text;
}

std::string DumpText(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        text += ' ';
        text += FormatHex(b);
    }
    return text;
}

} // namespace t7k5
