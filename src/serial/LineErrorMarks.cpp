/*
 * Decodes the input one byte at a time, keeping just the state between calls, so an 0xFF that ends
 * one read is withheld from the input until the next byte decides its meaning.
 */
#include "LineErrorMarks.h"

namespace t7k5 {

void LineErrorMarks::take(const QByteArray& raw, QByteArray& input, std::vector<MarkedError>& errors) {
    // Plain char may be signed; the cast lets 0xFF compare equal to a byte of raw.
    constexpr char Mark = static_cast<char>(0xFF);
    input.reserve(input.size() + raw.size());
    for (const char c : raw) {
        switch (state_) {
        case State::None:
            if (c == Mark)
                state_ = State::SawFF;
            else
                input.append(c);
            break;
        case State::SawFF:
            if (c == '\0') {
                state_ = State::SawFF00;
                break;
            }
            // 0xFF 0xFF is a good 0xFF byte; anything else after 0xFF is no mark, and both bytes stay.
            input.append(Mark);
            if (c != Mark)
                input.append(c);
            state_ = State::None;
            break;
        case State::SawFF00:
            state_ = State::None;
            // 41 FF 00 42 gives the input 41 42 and one Framing.
            if (c == '\0') {
                errors.push_back(MarkedError::Break);
            } else {
                errors.push_back(MarkedError::Framing);
                input.append(c);
            }
            break;
        }
    }
}

} // namespace t7k5
