#pragma once

#include <QByteArray>
#include <vector>

namespace t7k5 {

// A line error that the terminal marked in the input.
enum class MarkedError {
    Break,   // the line was held at space for longer than a byte
    Framing, // a byte without its stop bit (or with a bad parity bit)
};

// Input from a terminal whose line discipline marks bytes received in error: 0xFF 0x00 <byte> for a
// byte with a framing or parity error, 0xFF 0x00 0x00 for a break, and 0xFF 0xFF for a good 0xFF byte.
// take() gives back the bytes as they came over the line and the errors in order. A mark cut in two
// by a read is carried over to the next take().
class LineErrorMarks {
public:
    // Appends the received bytes of raw to input and the marked errors to errors. A byte received in
    // error stays in the input as it was received; a break adds no byte.
    void take(const QByteArray& raw, QByteArray& input, std::vector<MarkedError>& errors);
    // Forgets a mark cut in two, for input that starts afresh.
    void reset() { state_ = State::None; }

private:
    enum class State { None, SawFF, SawFF00 };
    State state_ = State::None;
};

} // namespace t7k5
