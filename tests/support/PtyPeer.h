#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace t7k5::test {

// The far end of a real pseudo-terminal: the program under test opens slavePath() (usually through a
// port map link), the test writes scripted bytes and reads what the program sent.
class PtyPeer : public QObject {
    Q_OBJECT
public:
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
    // Runs the event loop until at least count bytes have arrived or timeoutMs passed.
    bool waitForBytes(int count, int timeoutMs = 3000);

    // Closes the master side: the device vanishes for the program.
    void close();

private:
    void readAvailable();

    int master_ = -1;
    QString slavePath_;
    QByteArray received_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace t7k5::test
