// The serial component's input buffer with its receive threshold, and the line-error marks, fed
// random arrival patterns.
//
// The input is read as a sequence of operations, as the component meets them: bytes arrive from the
// line (through the marks when the line discipline marks errors), the threshold is set, the event
// loop delivers the events raised so far, the handler of an event takes all or some bytes, leaves
// them, discards them, or runs a nested event loop of its own (a message box) in which more happens;
// the input is cleared; the port is closed and opened again. Every event is delivered as
// SerialPort::deliverEvents does.
//
// What must hold:
// - a receive event is raised only when at least threshold bytes wait, never with threshold 0 or
//   below, and not while another one is on its way;
// - after an arrival that leaves at least threshold bytes waiting a receive event is on its way;
// - a raised event, when delivered, is still due exactly when at least threshold bytes wait then;
// - every byte is taken in order of arrival, exactly once, unless it was discarded;
// - the marks taken out piece by piece give the bytes and the errors that the whole stream marks.
#include "InputBuffer.h"
#include "LineErrorMarks.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace t7k5;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok)
        fail(what);
}

// The marks read over the whole stream at once, one mark at a time: 0xFF 0xFF is a good 0xFF,
// 0xFF 0x00 0x00 a break, 0xFF 0x00 <byte> a byte in error, 0xFF <other> both bytes; a mark that the
// stream ends in the middle of gives nothing yet.
void ReferenceMarks(const QByteArray& raw, QByteArray& bytes, std::vector<MarkedError>& errors) {
    constexpr char Mark = static_cast<char>(0xFF);
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw[i] != Mark) {
            bytes.append(raw[i++]);
            continue;
        }
        if (i + 1 >= raw.size())
            return;
        if (raw[i + 1] == Mark) {
            bytes.append(Mark);
            i += 2;
        } else if (raw[i + 1] != '\0') {
            bytes.append(Mark);
            bytes.append(raw[i + 1]);
            i += 2;
        } else {
            if (i + 2 >= raw.size())
                return;
            if (raw[i + 2] == '\0') {
                errors.push_back(MarkedError::Break);
            } else {
                errors.push_back(MarkedError::Framing);
                bytes.append(raw[i + 2]);
            }
            i += 3;
        }
    }
}

class Operations {
public:
    Operations(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return pos_ >= size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

enum class Event { Receive, LineError };

class Harness {
public:
    explicit Harness(const uint8_t* data, std::size_t size) : ops_(data, size) {}

    void run() {
        marking_ = (ops_.next() & 1) != 0;
        runOperations(0, SIZE_MAX);
        // The event loop runs on after the input: every event still on its way is delivered.
        for (int round = 0; round < 4 && !queue_.empty(); ++round)
            deliver(MaxDepth);
        takeAll();
        closeAndOpen(false);
    }

private:
    static constexpr int MaxDepth = 3;

    void runOperations(int depth, std::size_t count) {
        for (std::size_t n = 0; n < count && !ops_.atEnd(); ++n) {
            const uint8_t op = ops_.next();
            switch (op % 8) {
            case 0:
            case 1:
                arrive(1 + ops_.next() % 32);
                break;
            case 2:
                setThreshold(op);
                break;
            case 3:
            case 4:
                deliver(depth);
                break;
            case 5:
                takeAll();
                break;
            case 6:
                take(static_cast<int8_t>(ops_.next()));
                break;
            case 7:
                if (op & 0x80)
                    closeAndOpen((op & 0x40) != 0);
                else
                    clear();
                break;
            }
            checkState();
        }
    }

    void arrive(std::size_t count) {
        QByteArray raw;
        for (std::size_t i = 0; i < count && !ops_.atEnd(); ++i) {
            // Mostly the bytes that marks are made of, so that marks and their pieces come often.
            const uint8_t b = ops_.next();
            raw.append(static_cast<char>(b < 0x60 ? 0xFF : b < 0xA0 ? 0x00 : b));
        }
        QByteArray arrived;
        if (marking_) {
            std::vector<MarkedError> errors;
            marks_.take(raw, arrived, errors);
            rawSinceOpen_.append(raw);
            bytesSinceOpen_.append(arrived);
            errorsSinceOpen_.insert(errorsSinceOpen_.end(), errors.begin(), errors.end());
            for (std::size_t i = 0; i < errors.size(); ++i)
                queue_.push_back(Event::LineError);
        } else {
            arrived = raw;
        }
        buffer_.append(arrived);
        for (const char c : arrived)
            expected_.push_back(c);
        if (arrived.isEmpty())
            return;
        const bool wasRaised = receiveOnItsWay_;
        if (buffer_.raiseReceive()) {
            check(enoughWait(), "an event is raised only when at least threshold bytes wait");
            check(buffer_.threshold() > 0, "no event is raised while the threshold is 0");
            check(!wasRaised, "no second event while one is on its way");
            queue_.push_back(Event::Receive);
            receiveOnItsWay_ = true;
        }
        if (enoughWait())
            check(receiveOnItsWay_, "bytes at the threshold have an event on its way");
    }

    void setThreshold(uint8_t op) {
        const uint8_t a = ops_.next();
        int16_t count = 0;
        if (op & 0x80)
            count = static_cast<int16_t>(a | (ops_.next() << 8)); // any 16-bit value, negative too
        else
            count = static_cast<int16_t>(a % 40);
        buffer_.setThreshold(count);
        threshold_ = count;
    }

    // The event loop delivers what was raised so far, as SerialPort::deliverEvents does.
    void deliver(int depth) {
        std::vector<Event> events;
        events.swap(queue_);
        for (const Event e : events) {
            if (e == Event::Receive) {
                check(receiveOnItsWay_, "a receive event is delivered only once");
                receiveOnItsWay_ = false;
                const bool due = buffer_.receiveDelivered();
                check(!buffer_.receiveRaised(), "a delivered event is no longer on its way");
                check(due == enoughWait(), "a delivered event is due exactly when threshold bytes wait");
                if (!due)
                    continue;
                check(buffer_.threshold() > 0, "no event with threshold 0");
            }
            handle(depth);
        }
    }

    // What the handler of one event does.
    void handle(int depth) {
        const uint8_t action = ops_.next();
        switch (action % 5) {
        case 0:
            takeAll();
            break;
        case 1:
            take(static_cast<int8_t>(ops_.next()));
            break;
        case 2:
            break; // leaves the bytes waiting
        case 3:
            clear();
            break;
        case 4:
            // A message box: its own event loop runs while the handler waits on it.
            if (depth < MaxDepth)
                runOperations(depth + 1, 1 + ops_.next() % 8);
            break;
        }
    }

    void takeAll() {
        const QByteArray taken = buffer_.takeAll();
        check(taken.size() == static_cast<qsizetype>(expected_.size()), "take all takes every waiting byte");
        compareAndDrop(taken);
    }

    void take(int8_t count) {
        const qsizetype waiting = static_cast<qsizetype>(expected_.size());
        const QByteArray taken = buffer_.take(count);
        const qsizetype wanted = count <= 0 || count >= waiting ? waiting : count;
        check(taken.size() == wanted, "take n takes n bytes, or all when no more wait");
        compareAndDrop(taken);
    }

    void compareAndDrop(const QByteArray& taken) {
        for (const char c : taken) {
            check(!expected_.empty() && expected_.front() == c, "bytes are taken in order of arrival, once");
            expected_.pop_front();
        }
    }

    void clear() {
        buffer_.clear();
        expected_.clear();
    }

    // The port closes and opens again: the input starts afresh, and so do the marks.
    void closeAndOpen(bool marking) {
        QByteArray bytes;
        std::vector<MarkedError> errors;
        ReferenceMarks(rawSinceOpen_, bytes, errors);
        check(bytes == bytesSinceOpen_, "the marks taken piece by piece give the stream's bytes");
        check(errors == errorsSinceOpen_, "the marks taken piece by piece give the stream's errors");
        rawSinceOpen_.clear();
        bytesSinceOpen_.clear();
        errorsSinceOpen_.clear();
        marks_.reset();
        clear();
        marking_ = marking;
    }

    bool enoughWait() const {
        return threshold_ > 0 && static_cast<qsizetype>(expected_.size()) >= threshold_;
    }

    void checkState() const {
        check(buffer_.size() == static_cast<qsizetype>(expected_.size()),
              "the buffer holds what arrived, less what went");
        check(buffer_.threshold() == threshold_, "the threshold is the one set");
        check(buffer_.receiveRaised() == receiveOnItsWay_, "the buffer knows whether an event is on its way");
    }

    Operations ops_;
    InputBuffer buffer_;
    LineErrorMarks marks_;
    bool marking_ = false;

    // The model: the bytes that wait, the threshold, the events on their way.
    std::deque<char> expected_;
    int16_t threshold_ = 0;
    std::vector<Event> queue_;
    bool receiveOnItsWay_ = false;

    QByteArray rawSinceOpen_;
    QByteArray bytesSinceOpen_;
    std::vector<MarkedError> errorsSinceOpen_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Harness(data, size).run();
    return 0;
}
