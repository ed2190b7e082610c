#include "matrix/store/Sqlite.h"

#include "core/Logging.h"

#include <sqlite3.h>

namespace quillo::matrix::sqlite {

Statement::Statement(sqlite3 *db, const char *sql)
{
    if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        qCWarning(lcStorage) << "sqlite prepare failed:" << (db ? sqlite3_errmsg(db) : "no database");
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&o) noexcept : m_stmt(o.m_stmt), m_failed(o.m_failed)
{
    o.m_stmt = nullptr;
}

Statement &Statement::operator=(Statement &&o) noexcept
{
    if (this != &o) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = o.m_stmt;
        m_failed = o.m_failed;
        o.m_stmt = nullptr;
    }
    return *this;
}

Statement &Statement::bind(int i, const QString &v)
{
    if (m_stmt) {
        const QByteArray utf8 = v.toUtf8();
        m_failed |= sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK;
    }
    return *this;
}

Statement &Statement::bind(int i, const QByteArray &blob)
{
    if (m_stmt)
        m_failed |= sqlite3_bind_blob(m_stmt, i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK;
    return *this;
}

Statement &Statement::bind(int i, qint64 v)
{
    if (m_stmt)
        m_failed |= sqlite3_bind_int64(m_stmt, i, v) != SQLITE_OK;
    return *this;
}

Statement &Statement::bindNull(int i)
{
    if (m_stmt)
        m_failed |= sqlite3_bind_null(m_stmt, i) != SQLITE_OK;
    return *this;
}

bool Statement::step()
{
    if (!m_stmt || m_failed)
        return false;
    return sqlite3_step(m_stmt) == SQLITE_ROW;
}

bool Statement::exec()
{
    if (!m_stmt || m_failed) {
        reset();
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    reset();
    return rc == SQLITE_DONE;
}

void Statement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_failed = false;
}

QString Statement::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray Statement::blob(int col) const
{
    const void *p = sqlite3_column_blob(m_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

qint64 Statement::integer(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

bool Statement::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

bool Database::open(const QString &path)
{
    close();
    const QByteArray p = path.isEmpty() ? QByteArray(":memory:") : path.toUtf8();
    if (sqlite3_open_v2(p.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    return true;
}

Database::~Database()
{
    close();
}

void Database::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool Database::exec(const char *sql)
{
    if (!m_db)
        return false;
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
    if (err) {
        qCDebug(lcStorage) << "sqlite:" << err;
        sqlite3_free(err);
    }
    return rc == SQLITE_OK;
}

QString Database::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
}

} // namespace quillo::matrix::sqlite
