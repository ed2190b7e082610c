#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace quillo::matrix::crypto {

// A thin owner of one SQLite connection. Values are always bound, never spliced into SQL.
class SqliteDb
{
public:
    class Statement
    {
    public:
        Statement(SqliteDb &db, const char *sql);
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        Statement &bind(int index, const QString &value);
        Statement &bind(int index, const QByteArray &value);
        Statement &bind(int index, qint64 value);
        // True while a row is available.
        bool step();
        // Runs to completion; false on error.
        bool exec();
        QString text(int column) const;
        QByteArray blob(int column) const;
        qint64 integer(int column) const;
        bool valid() const { return m_stmt != nullptr; }

    private:
        SqliteDb &m_db;
        sqlite3_stmt *m_stmt = nullptr;
        bool m_failed = false;
        const char *m_cachedSql = nullptr;
    };

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool exec(const char *sql);
    QString lastError() const;

    // Several writes that land together or not at all.
    bool begin() { return exec("BEGIN IMMEDIATE"); }
    bool commit() { return exec("COMMIT"); }
    void rollback() { exec("ROLLBACK"); }

private:
    friend class Statement;
    // Prepared statements are kept per SQL text (always a string literal) and reused;
    // one in use is not handed out twice.
    struct Cached
    {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };
    sqlite3 *m_db = nullptr;
    QString m_error;
    QHash<const char *, Cached> m_cache;
};

} // namespace quillo::matrix::crypto
