#pragma once

#include "SqliteStatement.h"
#include "StoredReading.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

struct sqlite3;

namespace t7k5::gateway {

// The store's settings: the [store] section as the store takes it, the file resolved.
struct StoreSettings {
    QString file;
    int keepDays = 7;
    int maxMb = 256;
    int batchMs = 250;     // readings wait at most this long for their transaction
    bool readOnly = false; // read beside the gateway (an export): nothing is written, made or moved
};

// The gateway's readings on disk: one SQLite database (WAL, each transaction synced), written by the
// gateway alone. Every reading goes in as it is taken, batched into one transaction every batchMs; the
// broker's acknowledgements mark readings sent in the same batches. The readings, their sent marks and
// each sensor's last sequence number are written together, so that after a crash or a power cut the
// store holds exactly the readings of the transactions that completed.
//
// Bounded by keepDays (older readings go) and maxMb (the oldest go first once the database holds more);
// readings not yet sent that go so are counted as dropped. A database that cannot be read (corrupt, not
// a database) is moved aside and a fresh one started; a write that fails (a full disk, a file size
// limit, a folder made read-only) stops the writing with one log line and is tried again every half
// minute. The polls and the live readings never wait on it.
class ReadingStore : public QObject {
    Q_OBJECT
public:
    explicit ReadingStore(StoreSettings settings, QObject* parent = nullptr);
    ~ReadingStore() override; // writes what waits

    // Opens (or makes) the database. False, logged, when no database can be kept: the gateway goes on
    // without one.
    bool open();
    bool isOpen() const { return db_ != nullptr; }
    // Open and taking readings (false after a write failed, until one succeeds again).
    bool writing() const { return db_ != nullptr && writing_; }
    const StoreSettings& settings() const { return settings_; }

    // Takes a reading for the next batch; its id, or 0 when the store is not writing.
    qint64 add(StoredReading reading);
    // The broker has the reading: it is marked sent with the next batch.
    void markSent(qint64 id);
    // Writes what waits now. False when it could not be written.
    bool commit();

    // Unsent readings with an id above afterId, oldest first, at most limit (what waits is written
    // first).
    std::vector<StoredReading> unsent(qint64 afterId, int limit);
    qint64 unsentCount() const { return unsentCount_; }
    // Readings marked sent that the next batch writes.
    qint64 sentWaiting() const { return static_cast<qint64>(pendingSent_.size()); }
    // Each sensor's highest sequence number as the store found it when opened.
    const std::map<QString, quint64>& lastSequences() const { return lastSequences_; }
    // A sensor's good readings from fromMs to toMs: one a minute (the minute's last) before fineFromMs,
    // every one from fineFromMs on; oldest first.
    std::vector<HistoryPoint> history(const QString& sensor, qint64 fromMs, qint64 fineFromMs, qint64 toMs);
    // Every reading from sinceMs on (of one sensor when sensor is not empty), in the order taken.
    // False when the database could not be read.
    bool forEach(qint64 sinceMs, const QString& sensor,
                 const std::function<void(const StoredReading&)>& take);
    // Drops what keep_days and max_mb no longer allow; nowMs is the wall clock.
    void prune(qint64 nowMs);

    quint64 dropped() const { return dropped_; }             // unsent readings dropped for room or age
    quint64 writeFailures() const { return writeFailures_; } // batches that could not be written
    quint64 recoveries() const { return recoveries_; }       // databases moved aside
    qint64 usedBytes();

Q_SIGNALS:
    // A line for the gateway's log.
    void logged(const QString& text);
    // A batch was written: its readings, in the order taken.
    void committed(const std::vector<StoredReading>& readings);

private:
    bool openFile();
    bool prepare();
    void close();
    bool recover(const QString& why);
    void writeFailed(int rc, const QString& what);
    bool exec(const char* sql);
    QString errorText(int rc) const;
    bool corrupt(int rc) const;
    qint64 sensorId(const QString& name);
    bool writeBatch();
    void pruneAge(qint64 nowMs);
    void pruneSize();
    qint64 dropOlderThan(qint64 id);
    StoredReading readingAt(const SqliteStatement& row) const;

    StoreSettings settings_;
    sqlite3* db_ = nullptr;
    bool writing_ = true;
    bool failureLogged_ = false;
    qint64 nextId_ = 1;
    qint64 unsentCount_ = 0;
    std::vector<StoredReading> pending_;
    std::vector<qint64> pendingSent_;
    std::map<QString, qint64> sensorIds_;
    std::map<QString, quint64> lastSequences_;
    std::map<qint64, QString> sensorNames_;
    quint64 dropped_ = 0;
    quint64 writeFailures_ = 0;
    quint64 recoveries_ = 0;
    QTimer batchTimer_;
    QTimer retryTimer_;
    QTimer pruneTimer_;
    SqliteStatement insertReading_;
    SqliteStatement upsertMinute_;
    SqliteStatement updateSequence_;
    SqliteStatement markSent_;
    SqliteStatement insertSensor_;
};

} // namespace t7k5::gateway
