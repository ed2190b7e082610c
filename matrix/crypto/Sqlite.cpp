/*
 * Wraps one SQLite connection and lends out prepared statements for it. A Statement takes a cached
 * handle or prepares one, callers bind values, step through rows and read columns, and its
 * destructor returns the handle for reuse. Errors end up in the connection's single m_error, so a
 * later failure overwrites an earlier one. Each Statement must be gone before close() or open(),
 * because both finalize the cached handles it may still point to.
 */
#include "matrix/crypto/Sqlite.h"

#include "core/Logging.h"

#include <sqlite3.h>

namespace quillo::matrix::crypto {

SqliteDb::~SqliteDb()
{
    close();
}

bool SqliteDb::open(const QString &path)
{
    close();
    // NOMUTEX drops SQLite's own locking, so two threads must not use this connection at the same
    // time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails; its message is copied before
        // close() frees it.
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // In WAL mode, FULL syncs the log at each commit, so a committed write survives power loss.
    // secure_delete overwrites deleted content with zeros.
    return exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=FULL")
        && exec("PRAGMA secure_delete=ON");
}

void SqliteDb::close()
{
    for (const Cached &c : std::as_const(m_cache))
        sqlite3_finalize(c.stmt);
    m_cache.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteDb::exec(const char *sql)
{
    if (!m_db)
        return false;
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        m_error = QString::fromUtf8(error ? error : "sqlite error");
        sqlite3_free(error);
        qCWarning(lcStorage) << "crypto store statement failed:" << m_error;
        return false;
    }
    return true;
}

QString SqliteDb::lastError() const
{
    return m_error;
}

SqliteDb::Statement::Statement(SqliteDb &db, const char *sql)
    : m_db(db)
{
    if (!db.m_db)
        return;
    // The key is the pointer, not the text, so the SQL must stay at a fixed address for as long as
    // the cache lives.
    auto it = db.m_cache.find(sql);
    if (it != db.m_cache.end() && !it->inUse) {
        m_stmt = it->stmt;
        it->inUse = true;
        m_cachedSql = sql;
        return;
    }
    if (sqlite3_prepare_v2(db.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        db.m_error = QString::fromUtf8(sqlite3_errmsg(db.m_db));
        qCWarning(lcStorage) << "crypto store statement failed:" << db.m_error;
        m_stmt = nullptr;
        return;
    }
    // If the cached handle is busy, as with two nested Statements on one literal, this one stays
    // uncached and its destructor finalizes it.
    if (it == db.m_cache.end()) {
        db.m_cache.insert(sql, Cached { m_stmt, true });
        m_cachedSql = sql;
    }
}

SqliteDb::Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (!m_cachedSql) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Without the reset, a half-read query would keep its read transaction open.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_db.m_cache[m_cachedSql].inUse = false;
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    if (m_stmt)
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, const QByteArray &value)
{
    if (m_stmt)
        sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteDb::Statement &SqliteDb::Statement::bind(int index, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

bool SqliteDb::Statement::step()
{
    if (!m_stmt || m_failed)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_db.m_error = QString::fromUtf8(sqlite3_errmsg(m_db.m_db));
        qCWarning(lcStorage) << "crypto store statement failed:" << m_db.m_error;
    }
    return false;
}

bool SqliteDb::Statement::exec()
{
    while (step()) { }
    return m_stmt && !m_failed;
}

QString SqliteDb::Statement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArray SqliteDb::Statement::blob(int column) const
{
    // SQLite returns a null pointer for both NULL and a zero-length blob, so callers can't tell
    // them apart.
    const void *p = sqlite3_column_blob(m_stmt, column);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

qint64 SqliteDb::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

} // namespace quillo::matrix::crypto
