#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::matrix::sqlite {

// A prepared statement; binds by position (1-based), steps, resets itself for reuse.
class Statement
{
public:
    Statement() = default;
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(Statement &&o) noexcept;
    Statement &operator=(Statement &&o) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    Statement &bind(int i, const QString &v);
    Statement &bind(int i, const QByteArray &blob);
    Statement &bind(int i, qint64 v);
    Statement &bindNull(int i);
    // Steps once: true while a row is ready.
    bool step();
    // Runs to completion; false on error.
    bool exec();
    void reset();

    QString text(int col) const;
    QByteArray blob(int col) const;
    qint64 integer(int col) const;
    bool isNull(int col) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
};

class Database
{
public:
    // Opens (creating) a database file, or an in-memory one for an empty path.
    bool open(const QString &path);
    ~Database();
    bool exec(const char *sql);
    Statement prepare(const char *sql) { return Statement(m_db, sql); }
    QString lastError() const;
    sqlite3 *handle() const { return m_db; }
    void close();

private:
    sqlite3 *m_db = nullptr;
};

} // namespace quillo::matrix::sqlite
