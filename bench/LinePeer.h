#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace t7k5::bench {

// A sensor of the bench's own at the far end of a pseudo-terminal. It runs on a thread of its own,
// so it sees each request the moment it reaches the line, whatever the window's thread is doing,
// and it answers a measurement query (function 3) as the sensor does: after a turnaround, one byte
// every 10 bit times of the baud rate.
class LinePeer {
public:
    struct Exchange {
        int64_t requestNs = 0;      // the request's first byte was read from the line
        int64_t replyDoneNs = 0;    // the reply's last byte was written to the line
        uint16_t firstRegister = 0; // the reply's first register: it tells one reply from the next
    };

    explicit LinePeer(int baud, int address = 100);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    bool isValid() const { return master_ >= 0 && slave_ >= 0; }
    const QString& slavePath() const { return slavePath_; }

    // Silence after the request's last byte (as it would end on a line) before the reply's first
    // byte starts; 3.5 character times unless set. With 0 the exchange takes exactly its line time.
    void setTurnaroundMs(double ms) { turnaroundNs_ = static_cast<int64_t>(ms * 1e6); }
    // Starts and stops answering (the line stays).
    void start();
    void stop();

    // The exchanges answered whole so far. Call waitIdle() first for one whose reply is still going out.
    std::vector<Exchange> exchanges() const;
    // Waits (up to timeoutMs) until no reply is going out: its exchange is then in exchanges().
    void waitIdle(int timeoutMs = 2000) const;
    std::size_t exchangeCount() const;
    void clearExchanges();

    // The line's termios as the program at the other end left them: true once it runs at baud in
    // raw mode. The peer starts the line at 38400 baud, in canonical mode, so that a program
    // opening it at another rate is seen.
    bool configuredAt(int baud) const;

private:
    void run();
    void answer(const uint8_t* request, int64_t requestNs);

    int baud_;
    int address_;
    int64_t byteNs_;
    int64_t turnaroundNs_;
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees the line hang up between openings
    int wake_[2] = {-1, -1};
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> answering_{false};
    mutable std::mutex mutex_;
    std::vector<Exchange> exchanges_;
    uint16_t replies_ = 0;
};

} // namespace t7k5::bench
