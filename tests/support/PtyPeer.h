#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace t7k5::test {

// The far end of a real pseudo-terminal: the program under test opens slavePath() (usually through a
// port map link), the test writes scripted bytes and reads what the program sent. Every batch either way
// is kept with its time on the steady clock: a write with the time it was done (no later than the program
// can have read it), a read with the time it was read (no earlier than the program wrote it), so that a
// gap measured from the one to the other is a lower bound of the silence the program kept.
class PtyPeer : public QObject {
    Q_OBJECT
public:
    struct TimedBytes {
        qint64 ns; // steady clock, as the serial line's times
        QByteArray bytes;
        bool fromPeer; // written by this peer; else read from the program
    };

    PtyPeer();
    ~PtyPeer() override;

    bool isValid() const { return master_ >= 0; }
    const QString& slavePath() const { return slavePath_; }

    // Writes bytes at once, or one byte at a time with the event loop running gapMs between them.
    void write(const QByteArray& bytes);
    void writeSlowly(const QByteArray& bytes, int gapMs);

    // Everything the program has sent so far (and not yet taken).
    QByteArray received() const { return received_; }
    QByteArray takeReceived();
    // Waits up to timeoutMs for bytes without running the event loop, and takes what came (with the
    // bytes already received): what the program has handed to its device, not what it will once its
    // event loop turns.
    QByteArray readWithoutEvents(int timeoutMs);
    // Runs the event loop until at least count bytes have arrived or timeoutMs passed.
    bool waitForBytes(int count, int timeoutMs = 3000);

    // Closes the master side: the device vanishes for the program.
    void close();

    // Every batch written and read so far, in order.
    const std::vector<TimedBytes>& timeline() const { return timeline_; }

Q_SIGNALS:
    // Bytes read from the program, as they come.
    void bytesRead(const QByteArray& bytes);

private:
    void readAvailable();

    int master_ = -1;
    QString slavePath_;
    QByteArray received_;
    std::vector<TimedBytes> timeline_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace t7k5::test
