/*
 * Keeps one sqlite3_stmt through its life: the constructor compiles the SQL, the bind calls fill
 * its parameters, step() runs it, the column readers take values from the row it stopped on, and
 * reset() readies it for another run. A null handle marks a statement that is empty, moved from or
 * failed to compile; finalizing one does nothing.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>
#include <utility>

namespace t7k5::gateway {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    // The error code stays in prepared_ while the handle becomes null, so valid() is false and
    // step() answers SQLITE_MISUSE.
    if (prepared_ != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), prepared_(other.prepared_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        // The statement held until now must go first, or its handle would be lost without being
        // finalized.
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        prepared_ = other.prepared_;
    }
    return *this;
}

void SqliteStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
}

void SqliteStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is gone once this returns.
    sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

int SqliteStatement::step() {
    return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the bound values; cleared, a parameter left unbound in the next
    // run is NULL rather than the previous run's value.
    sqlite3_clear_bindings(statement_);
}

qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

QString SqliteStatement::text(int column) const {
    // The text is fetched before its length, since fetching may convert the value to UTF-8 and
    // change the byte count. A NULL column gives a null pointer and length 0, hence an empty
    // string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

} // namespace t7k5::gateway
