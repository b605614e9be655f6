/*
 * Keeps readings in an SQLite database, written in batches. add() numbers and queues a reading,
 * markSent() queues a mark, and commit() writes both queues in one transaction, on a timer or when
 * the queue is long, then trims the size and emits committed(). The reading methods commit first,
 * so that they see what is still queued. A file found corrupt while writing is moved aside by
 * recover() and replaced; other write failures drop the queue and pause writing until the retry
 * timer fires. A null db_ means that no database is open.
 */
#include "ReadingStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace t7k5::gateway {

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 MinuteMs = 60'000;
constexpr int RetryMs = 30'000;
constexpr int PruneMs = 60'000;
constexpr std::size_t LargestBatch = 2000; // written at once beyond this many waiting readings
constexpr double RoomAfterPrune = 0.9;     // a full database is brought down to this share of max_mb

// One table a reading, one a sensor (its name once, and its last sequence number), and the minute tier
// of the history: each sensor's last good reading of every minute, so that days of history read fast.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS sensors(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    last_sequence INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS readings(
    id INTEGER PRIMARY KEY,
    sensor INTEGER NOT NULL,
    address INTEGER NOT NULL,
    sequence INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    status TEXT NOT NULL,
    response_us INTEGER,
    v0 INTEGER, v1 INTEGER, v2 INTEGER, v3 INTEGER, v4 INTEGER,
    sent INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS readings_by_sensor_time ON readings(sensor, time_ms);
CREATE INDEX IF NOT EXISTS readings_unsent ON readings(id) WHERE sent = 0;
CREATE TABLE IF NOT EXISTS minutes(
    sensor INTEGER NOT NULL,
    minute INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    v0 INTEGER NOT NULL, v1 INTEGER NOT NULL, v2 INTEGER NOT NULL, v3 INTEGER NOT NULL, v4 INTEGER NOT NULL,
    PRIMARY KEY(sensor, minute)) WITHOUT ROWID;
)sql";

// readingAt() reads these columns by position, from 0 (r.id) to 12 (r.sent), so the two must
// change together. The text ends after the join, ready for a WHERE.
constexpr const char* ReadingColumns =
    "r.id, s.name, r.address, r.time_ms, r.status, r.response_us, r.v0, r.v1, r.v2, r.v3, r.v4, "
    "r.sequence, r.sent FROM readings r JOIN sensors s ON s.id = r.sensor";

} // namespace

ReadingStore::ReadingStore(StoreSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    batchTimer_.setSingleShot(true);
    batchTimer_.setInterval(std::max(1, settings_.batchMs));
    connect(&batchTimer_, &QTimer::timeout, this, &ReadingStore::commit);
    retryTimer_.setSingleShot(true);
    retryTimer_.setInterval(RetryMs);
    // This only lifts the pause; the next commit with something queued is the real attempt.
    connect(&retryTimer_, &QTimer::timeout, this, [this] { writing_ = true; });
    pruneTimer_.setInterval(PruneMs);
    connect(&pruneTimer_, &QTimer::timeout, this, [this] { prune(QDateTime::currentMSecsSinceEpoch()); });
}

// Writes what the batch timer had not yet reached, while the connection and its statements are
// still there.
ReadingStore::~ReadingStore() {
    if (db_)
        commit();
    close();
}

QString ReadingStore::errorText(int rc) const {
    // The connection's message belongs to its latest error, so it is used only when that error is
    // rc; otherwise the general text for the code has to do.
    if (db_ && sqlite3_errcode(db_) == rc)
        return QString::fromUtf8(sqlite3_errmsg(db_));
    return QString::fromUtf8(sqlite3_errstr(rc));
}

bool ReadingStore::corrupt(int rc) const {
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool ReadingStore::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Lets go of the statements before the connection they belong to, and can be called when nothing
// is open. The queues, nextId_ and lastSequences_ are left alone, so that numbering goes on in the
// next database.
void ReadingStore::close() {
    insertReading_ = {};
    upsertMinute_ = {};
    updateSequence_ = {};
    markSent_ = {};
    insertSensor_ = {};
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    sensorIds_.clear();
    sensorNames_.clear();
}

bool ReadingStore::open() {
    // A read-only store makes no folder and never moves a file aside; it opens what is there or
    // reports why not.
    if (settings_.readOnly) {
        if (openFile())
            return true;
        const int rc = db_ ? sqlite3_errcode(db_) : SQLITE_CANTOPEN;
        Q_EMIT logged(QStringLiteral("store: cannot read %1 (%2)").arg(settings_.file, errorText(rc)));
        close();
        return false;
    }
    const QString folder = QFileInfo(settings_.file).absolutePath();
    if (!QDir().mkpath(folder)) {
        Q_EMIT logged(QStringLiteral("store: cannot make the folder %1: readings are not kept on disk; polls "
                                     "and publishing go on")
                          .arg(folder));
        return false;
    }
    if (openFile())
        return true;
    // Only a file that is there and cannot be read as a database is moved aside; a folder that takes
    // nothing keeps what it holds.
    const int rc = db_ ? sqlite3_errcode(db_) : SQLITE_CANTOPEN;
    // The error text is made before recover() closes the connection it comes from.
    if (QFileInfo::exists(settings_.file) && corrupt(rc))
        return recover(errorText(rc));
    Q_EMIT logged(QStringLiteral("store: cannot open %1 (%2): readings are not kept on disk; polls and "
                                 "publishing go on")
                      .arg(settings_.file, errorText(rc)));
    close();
    return false;
}

// On failure db_ may stay open on purpose: the callers still read the error code from it and then
// close it themselves.
bool ReadingStore::openFile() {
    close();
    const QByteArray path = QFile::encodeName(settings_.file);
    const int flags = settings_.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use
    // this store at the same time.
    int rc = sqlite3_open_v2(path.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 1000);
    // The steps below write to the file, so a reader skips them; the tables must already exist, or
    // prepare() fails.
    if (settings_.readOnly)
        return prepare();
    // WAL: a reader (an export) never blocks the writer; FULL: every transaction synced, so that a
    // power cut keeps what was written. One sync a batch.
    {
        SqliteStatement mode(db_, "PRAGMA journal_mode=WAL");
        if (!mode.valid() || mode.step() != SQLITE_ROW ||
            mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return false;
    }
    if (!exec("PRAGMA synchronous=FULL") || !exec("PRAGMA journal_size_limit=8388608") || !exec(Schema))
        return false;
    return prepare();
}

// Prepares the statements that are used again and again, then loads the state kept in memory:
// sensor ids, last sequence numbers, the next id and the count of unsent readings.
bool ReadingStore::prepare() {
    insertReading_ =
        SqliteStatement(db_, "INSERT INTO readings(id, sensor, address, sequence, time_ms, status, "
                             "response_us, v0, v1, v2, v3, v4) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    // A reading replaces its minute's row only if it is at least as new, so one that is written
    // late does not push out a newer one.
    upsertMinute_ = SqliteStatement(db_, "INSERT INTO minutes(sensor, minute, time_ms, v0, v1, v2, v3, v4) "
                                         "VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(sensor, minute) DO UPDATE SET "
                                         "time_ms = excluded.time_ms, v0 = excluded.v0, v1 = excluded.v1, "
                                         "v2 = excluded.v2, v3 = excluded.v3, v4 = excluded.v4 "
                                         "WHERE excluded.time_ms >= minutes.time_ms");
    updateSequence_ =
        SqliteStatement(db_, "UPDATE sensors SET last_sequence = max(last_sequence, ?) WHERE id = ?");
    // The test on sent makes a repeated mark change no row, which keeps the count of marks in
    // commit() right.
    markSent_ = SqliteStatement(db_, "UPDATE readings SET sent = 1 WHERE id = ? AND sent = 0");
    insertSensor_ = SqliteStatement(db_, "INSERT INTO sensors(name) VALUES(?)");
    if (!insertReading_.valid() || !upsertMinute_.valid() || !updateSequence_.valid() || !markSent_.valid() ||
        !insertSensor_.valid())
        return false;

    SqliteStatement sensors(db_, "SELECT id, name, last_sequence FROM sensors");
    int rc = SQLITE_ROW;
    while ((rc = sensors.step()) == SQLITE_ROW) {
        const QString name = sensors.text(1);
        sensorIds_[name] = sensors.integer(0);
        sensorNames_[sensors.integer(0)] = name;
        // Across a database moved aside the numbers the gateway counted go on.
        lastSequences_[name] = std::max(lastSequences_[name], static_cast<quint64>(sensors.integer(2)));
    }
    if (rc != SQLITE_DONE)
        return false;
    SqliteStatement last(db_, "SELECT coalesce(max(id), 0) FROM readings");
    if (last.step() != SQLITE_ROW)
        return false;
    // Ids never go back, even when a fresh database is empty: with nextId_ at 501 and a largest id
    // of 0, the next one is still 501. Queued readings already carry their ids and must not clash
    // with new ones.
    nextId_ = std::max(nextId_, last.integer(0) + 1);
    SqliteStatement unsent(db_, "SELECT count(*) FROM readings WHERE sent = 0");
    if (unsent.step() != SQLITE_ROW)
        return false;
    unsentCount_ = unsent.integer(0);
    writing_ = !settings_.readOnly;
    if (settings_.readOnly)
        return true;
    pruneTimer_.start();
    // This commits whatever is queued, and a failure there can close the database, hence the check
    // of db_ in the return.
    prune(QDateTime::currentMSecsSinceEpoch());
    return db_ != nullptr;
}

// Closes the database, renames it with its journal files and starts an empty one under the old
// name. False leaves the store closed, with db_ null.
bool ReadingStore::recover(const QString& why) {
    close();
    ++recoveries_;
    const QString aside = settings_.file + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    bool moved = QFile::rename(settings_.file, aside);
    // The journal belongs to the file moved aside; a fresh database must not take it.
    for (const char* suffix : {"-wal", "-shm"}) {
        // A journal that cannot be renamed is removed instead; if that fails too, no fresh
        // database is started beside it.
        const QString journal = settings_.file + QLatin1String(suffix);
        if (QFileInfo::exists(journal) && !QFile::rename(journal, aside + QLatin1String(suffix)))
            moved = moved && QFile::remove(journal);
    }
    if (!moved) {
        Q_EMIT logged(
            QStringLiteral("store: %1 cannot be read (%2) nor moved aside: readings are not kept on "
                           "disk; polls and publishing go on")
                .arg(settings_.file, why));
        return false;
    }
    if (!openFile()) {
        const QString error = db_ ? errorText(sqlite3_errcode(db_)) : QStringLiteral("cannot open");
        close();
        Q_EMIT logged(
            QStringLiteral("store: %1 could not be read (%2) and was moved aside to %3, but a fresh "
                           "one cannot be started (%4): readings are not kept on disk; polls and "
                           "publishing go on")
                .arg(settings_.file, why, aside, error));
        return false;
    }
    unsentCount_ = 0;
    Q_EMIT logged(QStringLiteral("store: %1 could not be read (%2): moved aside to %3, a fresh one started")
                      .arg(settings_.file, why, aside));
    return true;
}

// The id is given out before the reading is on disk, so the caller can pass it to markSent() at
// once. 0 means not taken; real ids start at 1.
qint64 ReadingStore::add(StoredReading reading) {
    if (!writing())
        return 0;
    const qint64 id = nextId_++;
    reading.id = id;
    reading.sent = false;
    pending_.push_back(std::move(reading));
    // A running timer is not started again, so the oldest waiting reading sets the deadline and a
    // steady flow cannot put the commit off.
    if (pending_.size() >= LargestBatch)
        commit();
    else if (!batchTimer_.isActive())
        batchTimer_.start();
    return id;
}

void ReadingStore::markSent(qint64 id) {
    // Lets a caller pass on the 0 that add() returns for a reading it did not take.
    if (id <= 0 || !db_)
        return;
    pendingSent_.push_back(id);
    if (!batchTimer_.isActive())
        batchTimer_.start();
}

// Returns the sensor's id, adding the sensor on first sight, or 0 on failure. A new row belongs to
// the open transaction, so commit() rebuilds both maps if that fails.
qint64 ReadingStore::sensorId(const QString& name) {
    const auto it = sensorIds_.find(name);
    if (it != sensorIds_.end())
        return it->second;
    insertSensor_.reset();
    insertSensor_.bind(1, name);
    if (insertSensor_.step() != SQLITE_DONE)
        return 0;
    const qint64 id = sqlite3_last_insert_rowid(db_);
    sensorIds_[name] = id;
    sensorNames_[id] = name;
    return id;
}

// Runs inside the transaction that commit() opens and stops at the first failure, leaving the
// rollback to commit(). Readings without registers still go into the table and advance the
// sequence, but do not touch the minute tier.
bool ReadingStore::writeBatch() {
    std::map<qint64, quint64> sequences;
    for (const StoredReading& r : pending_) {
        const qint64 sensor = sensorId(r.sensor);
        if (sensor == 0)
            return false;
        insertReading_.reset();
        insertReading_.bind(1, r.id);
        insertReading_.bind(2, sensor);
        insertReading_.bind(3, static_cast<qint64>(r.address));
        insertReading_.bind(4, static_cast<qint64>(r.sequence));
        insertReading_.bind(5, r.timeMs);
        insertReading_.bind(6, r.status);
        // Stored as whole microseconds: 12.3456 ms becomes 12346 and is read back as 12.346 ms.
        if (r.responseMs)
            insertReading_.bind(7, static_cast<qint64>(std::llround(*r.responseMs * 1000.0)));
        // Values are bound only when there are registers; a NULL in v0 is how readingAt() and
        // history() recognise a reading without them.
        for (int k = 0; k < MeasurementCount && r.raw; ++k)
            insertReading_.bind(8 + k, static_cast<qint64>((*r.raw)[static_cast<std::size_t>(k)]));
        if (insertReading_.step() != SQLITE_DONE)
            return false;
        // Only the highest number of each sensor is kept, so the batch needs one update per
        // sensor.
        sequences[sensor] = std::max(sequences[sensor], static_cast<quint64>(r.sequence));
        if (!r.raw)
            continue;
        upsertMinute_.reset();
        upsertMinute_.bind(1, sensor);
        // Whole minutes since the epoch: 125000 ms falls in minute 2.
        upsertMinute_.bind(2, r.timeMs / MinuteMs);
        upsertMinute_.bind(3, r.timeMs);
        for (int k = 0; k < MeasurementCount; ++k)
            upsertMinute_.bind(4 + k, static_cast<qint64>((*r.raw)[static_cast<std::size_t>(k)]));
        if (upsertMinute_.step() != SQLITE_DONE)
            return false;
    }
    for (const auto& [sensor, sequence] : sequences) {
        updateSequence_.reset();
        updateSequence_.bind(1, static_cast<qint64>(sequence));
        updateSequence_.bind(2, sensor);
        if (updateSequence_.step() != SQLITE_DONE)
            return false;
    }
    return true;
}

// Writes both queues or neither. With nothing queued it returns whether a database is open.
bool ReadingStore::commit() {
    batchTimer_.stop();
    if (!db_ || (pending_.empty() && pendingSent_.empty()))
        return db_ != nullptr;
    // While writing is paused the queues are thrown away, so they cannot grow. Readings whose
    // marks are lost here stay unsent in the database.
    if (!writing_) {
        pending_.clear();
        pendingSent_.clear();
        return false;
    }
    // IMMEDIATE takes the write lock at the start, so a busy database fails here and not halfway
    // through the batch.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bool ok = rc == SQLITE_OK && writeBatch();
    qint64 marked = 0;
    // Marks follow the inserts because a reading may be added and marked within the same batch.
    for (std::size_t k = 0; ok && k < pendingSent_.size(); ++k) {
        markSent_.reset();
        markSent_.bind(1, pendingSent_[k]);
        ok = markSent_.step() == SQLITE_DONE;
        marked += sqlite3_changes(db_);
    }
    if (ok) {
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        ok = rc == SQLITE_OK;
    }
    if (!ok) {
        // When a statement failed rather than BEGIN or COMMIT, rc is still SQLITE_OK. The code and
        // text are fetched before the rollback, which would overwrite them.
        if (rc == SQLITE_OK)
            rc = sqlite3_extended_errcode(db_);
        const QString what = errorText(rc);
        // SQLite ends the transaction by itself on some errors; autocommit is 0 only while one is
        // still open.
        if (sqlite3_get_autocommit(db_) == 0)
            exec("ROLLBACK");
        // The sensors added in the failed transaction are not there.
        sensorIds_.clear();
        sensorNames_.clear();
        SqliteStatement sensors(db_, "SELECT id, name FROM sensors");
        while (sensors.step() == SQLITE_ROW) {
            sensorIds_[sensors.text(1)] = sensors.integer(0);
            sensorNames_[sensors.integer(0)] = sensors.text(1);
        }
        writeFailed(rc, what);
        return false;
    }
    if (failureLogged_) {
        failureLogged_ = false;
        Q_EMIT logged(QStringLiteral("store: writing %1 again").arg(settings_.file));
    }
    // Ten readings written and four marks that changed a row raise the count by six.
    unsentCount_ += static_cast<qint64>(pending_.size()) - marked;
    // The queue is emptied before the signal, so a slot that calls add() or commit() does not meet
    // these readings again.
    std::vector<StoredReading> written;
    written.swap(pending_);
    pendingSent_.clear();
    pruneSize();
    Q_EMIT committed(written);
    return true;
}

void ReadingStore::writeFailed(int rc, const QString& what) {
    ++writeFailures_;
    if (corrupt(rc)) {
        // Kept: the readings of the failed batch go into the fresh database.
        std::vector<StoredReading> keep;
        // recover() opens the fresh database, and prepare() there commits the queue through
        // prune(). The readings are therefore held outside the queue and put back only once that
        // has worked.
        keep.swap(pending_);
        pendingSent_.clear();
        if (recover(what)) {
            pending_ = std::move(keep);
            commit();
        }
        return;
    }
    dropped_ += pending_.size();
    pending_.clear();
    pendingSent_.clear();
    // The database stays open, so reading goes on during the pause.
    writing_ = false;
    retryTimer_.start();
    // Cleared only by a commit that works, so a long outage is logged once and not at every retry.
    if (!failureLogged_) {
        failureLogged_ = true;
        Q_EMIT logged(QStringLiteral("store: cannot write %1 (%2): readings are not stored until it can be "
                                     "written again (tried every %3 s); polls and live publishing go on")
                          .arg(settings_.file, what)
                          .arg(RetryMs / 1000));
    }
}

StoredReading ReadingStore::readingAt(const SqliteStatement& row) const {
    StoredReading r;
    r.id = row.integer(0);
    r.sensor = row.text(1);
    r.address = static_cast<int>(row.integer(2));
    r.timeMs = row.integer(3);
    r.status = row.text(4);
    if (!row.isNull(5))
        r.responseMs = static_cast<double>(row.integer(5)) / 1000.0;
    // v0 stands for all five values, which writeBatch() binds together or not at all.
    if (!row.isNull(6)) {
        std::array<uint16_t, MeasurementCount> raw{};
        for (int k = 0; k < MeasurementCount; ++k)
            raw[static_cast<std::size_t>(k)] = static_cast<uint16_t>(row.integer(6 + k));
        r.raw = raw;
    }
    r.sequence = static_cast<quint64>(row.integer(11));
    r.sent = row.integer(12) != 0;
    return r;
}

// Returns up to limit unsent readings in id order; passing the last id received as afterId gives
// the next page.
std::vector<StoredReading> ReadingStore::unsent(qint64 afterId, int limit) {
    std::vector<StoredReading> out;
    if (!db_)
        return out;
    commit();
    // The commit may have found the file corrupt and failed to replace it, which leaves no
    // database.
    if (!db_)
        return out;
    const QByteArray sql =
        QByteArray("SELECT ") + ReadingColumns + " WHERE r.sent = 0 AND r.id > ? ORDER BY r.id LIMIT ?";
    SqliteStatement select(db_, sql.constData());
    select.bind(1, afterId);
    select.bind(2, static_cast<qint64>(limit));
    int rc = SQLITE_ROW;
    while ((rc = select.step()) == SQLITE_ROW)
        out.push_back(readingAt(select));
    // select still belongs to the old connection here; sqlite3_close_v2 allows that and frees the
    // connection once the statement is gone. Rows read before the error are still returned.
    if (corrupt(rc))
        recover(errorText(rc));
    return out;
}

// Joins two resolutions: one point a minute before fineFromMs, and every good reading from there
// to toMs.
std::vector<HistoryPoint> ReadingStore::history(const QString& sensor, qint64 fromMs, qint64 fineFromMs,
                                                qint64 toMs) {
    std::vector<HistoryPoint> points;
    if (!db_)
        return points;
    commit();
    // Looked up after the commit, which may add this sensor or rebuild the map.
    const auto id = sensorIds_.find(sensor);
    if (!db_ || id == sensorIds_.end())
        return points;
    auto take = [&points](SqliteStatement& select) {
        int rc = SQLITE_ROW;
        while ((rc = select.step()) == SQLITE_ROW) {
            HistoryPoint p;
            p.timeMs = select.integer(0);
            for (int k = 0; k < MeasurementCount; ++k)
                p.raw[static_cast<std::size_t>(k)] = static_cast<uint16_t>(select.integer(1 + k));
            points.push_back(p);
        }
        return rc;
    };
    // The minute bounds let the primary key narrow the search, and the time bounds trim the edge
    // minutes: from 90000 ms, minute 1 is searched but its first half left out. The end is
    // exclusive, so a reading at fineFromMs comes only from the finer query.
    if (fromMs < fineFromMs) {
        SqliteStatement minutes(db_, "SELECT time_ms, v0, v1, v2, v3, v4 FROM minutes WHERE sensor = ? AND "
                                     "minute >= ? AND minute <= ? AND time_ms >= ? AND time_ms < ? "
                                     "ORDER BY minute");
        minutes.bind(1, id->second);
        minutes.bind(2, fromMs / MinuteMs);
        minutes.bind(3, fineFromMs / MinuteMs);
        minutes.bind(4, fromMs);
        minutes.bind(5, fineFromMs);
        const int rc = take(minutes);
        if (corrupt(rc)) {
            recover(errorText(rc));
            return {};
        }
    }
    SqliteStatement fine(db_, "SELECT time_ms, v0, v1, v2, v3, v4 FROM readings WHERE sensor = ? AND "
                              "time_ms >= ? AND time_ms <= ? AND v0 IS NOT NULL ORDER BY time_ms");
    fine.bind(1, id->second);
    fine.bind(2, std::max(fromMs, fineFromMs));
    fine.bind(3, toMs);
    const int rc = take(fine);
    if (corrupt(rc)) {
        recover(errorText(rc));
        return {};
    }
    return points;
}

// Hands over readings one at a time in id order, so a long export needs little memory. True only
// if the last row was reached; readings already handed over before an error stand.
bool ReadingStore::forEach(qint64 sinceMs, const QString& sensor,
                           const std::function<void(const StoredReading&)>& take) {
    if (!db_)
        return false;
    commit();
    const QByteArray sql = QByteArray("SELECT ") + ReadingColumns + " WHERE r.time_ms >= ?" +
                           (sensor.isEmpty() ? "" : " AND s.name = ?") + " ORDER BY r.id";
    SqliteStatement select(db_, sql.constData());
    select.bind(1, sinceMs);
    if (!sensor.isEmpty())
        select.bind(2, sensor);
    int rc = SQLITE_ROW;
    while ((rc = select.step()) == SQLITE_ROW)
        take(readingAt(select));
    return rc == SQLITE_DONE;
}

qint64 ReadingStore::usedBytes() {
    if (!db_)
        return 0;
    // Deleted rows leave free pages in a file that does not shrink, so the file's size would not
    // show what pruning gained. With 1000 pages, 200 of them free, of 4096 bytes, 3276800 bytes
    // are in use.
    SqliteStatement pages(db_, "SELECT (SELECT page_count FROM pragma_page_count()) - "
                               "(SELECT freelist_count FROM pragma_freelist_count()), "
                               "(SELECT page_size FROM pragma_page_size())");
    if (pages.step() != SQLITE_ROW)
        return 0;
    return pages.integer(0) * pages.integer(1);
}

// Deletes the readings below id and returns how many of them were unsent, or -1 on failure. They
// must be counted before the delete, and only they count as dropped.
qint64 ReadingStore::dropOlderThan(qint64 id) {
    SqliteStatement count(db_, "SELECT count(*) FROM readings WHERE sent = 0 AND id < ?");
    count.bind(1, id);
    if (count.step() != SQLITE_ROW)
        return -1;
    const qint64 unsent = count.integer(0);
    SqliteStatement remove(db_, "DELETE FROM readings WHERE id < ?");
    remove.bind(1, id);
    if (remove.step() != SQLITE_DONE)
        return -1;
    unsentCount_ -= unsent;
    dropped_ += static_cast<quint64>(unsent);
    return unsent;
}

void ReadingStore::pruneAge(qint64 nowMs) {
    // The cast keeps this in 64 bits: 30 days are already 2592000000 ms, too many for a 32-bit
    // int.
    const qint64 cutoff = nowMs - static_cast<qint64>(settings_.keepDays) * DayMs;
    // Readings are numbered in the order taken: the old ones are those before the first that is not.
    SqliteStatement first(db_, "SELECT id FROM readings WHERE time_ms >= ? ORDER BY id LIMIT 1");
    first.bind(1, cutoff);
    const int rc = first.step();
    // Stands when no reading is young enough; every stored id is below nextId_, so all of them go.
    qint64 keepFrom = nextId_;
    if (rc == SQLITE_ROW)
        keepFrom = first.integer(0);
    else if (rc != SQLITE_DONE)
        return;
    const qint64 unsent = dropOlderThan(keepFrom);
    SqliteStatement minutes(db_, "DELETE FROM minutes WHERE time_ms < ?");
    minutes.bind(1, cutoff);
    minutes.step();
    if (unsent > 0)
        Q_EMIT logged(
            QStringLiteral("store: %1 readings older than %2 days dropped before the broker took them "
                           "(%3 so far)")
                .arg(unsent)
                .arg(settings_.keepDays)
                .arg(dropped_));
}

void ReadingStore::pruneSize() {
    const qint64 limit = static_cast<qint64>(settings_.maxMb) * 1024 * 1024;
    const qint64 used = usedBytes();
    if (used <= limit)
        return;
    SqliteStatement range(db_, "SELECT coalesce(min(id), 0), coalesce(max(id), 0) FROM readings");
    if (range.step() != SQLITE_ROW)
        return;
    const qint64 low = range.integer(0);
    const qint64 high = range.integer(1);
    // Readings are much the same size: the oldest share that brings the file under the limit goes.
    const double share = 1.0 - RoomAfterPrune * static_cast<double>(limit) / static_cast<double>(used);
    // With a limit of 100, 110 in use and ids 1 to 1000, the share is 1 - 90 / 110, about 0.18, so
    // ids below 183 go. At least one id is always covered, so that a tiny share still makes
    // progress.
    const qint64 until = low + std::max<qint64>(1, std::llround(share * static_cast<double>(high - low + 1)));
    if (!exec("BEGIN IMMEDIATE"))
        return;
    const qint64 unsent = dropOlderThan(until);
    if (unsent < 0 || !exec("COMMIT")) {
        exec("ROLLBACK");
        return;
    }
    if (unsent > 0)
        Q_EMIT logged(QStringLiteral("store: %1 is full (max_mb = %2): %3 readings dropped before the broker "
                                     "took them (%4 so far)")
                          .arg(settings_.file)
                          .arg(settings_.maxMb)
                          .arg(unsent)
                          .arg(dropped_));
}

// Commits the queue first and checks again, since that commit may pause writing or close the
// database.
void ReadingStore::prune(qint64 nowMs) {
    if (!writing())
        return;
    commit();
    if (!writing())
        return;
    if (!exec("BEGIN IMMEDIATE"))
        return;
    pruneAge(nowMs);
    if (!exec("COMMIT"))
        exec("ROLLBACK");
    // Opens its own transaction, and SQLite does not nest BEGIN, so it has to follow the end of
    // the one above.
    pruneSize();
}

} // namespace t7k5::gateway
