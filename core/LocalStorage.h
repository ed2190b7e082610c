#pragma once

#include "core/FileStamp.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace quillo::core {

// The device's key-value storage: one file in the user's data folder, same keys and
// value texts everywhere. Reads never fail; write failures are ignored (logged once).
//
// Several running copies of the program may share the file. A write takes the lock file
// beside it, reads what is on disk, applies only this process's changed keys and replaces
// the file atomically, so no copy erases another's keys. A read first checks (one stat)
// whether another process replaced the file since and then takes its contents.
class LocalStorage : public QObject {
    Q_OBJECT
public:
    // An empty path keeps everything in memory (tests, or when no data folder exists).
    explicit LocalStorage(QString filePath, QObject *parent = nullptr);

    // The default file in the user's data folder.
    static QString defaultPath();

    bool contains(const QString &key) const;
    // Answers a null QString when the key is absent.
    QString getItem(const QString &key) const;
    void setItem(const QString &key, const QString &value);
    void removeItem(const QString &key);
    QStringList keys() const;

    QString filePath() const { return m_path; }

    // Re-reads the file now, whatever its stamp says.
    void reload();

    // How long a write waits for another process's lock before it gives up for now.
    static constexpr int LOCK_WAIT_MS = 10000;

signals:
    // A key written by this process.
    void changed(const QString &key);

private:
    using Items = QHash<QString, QString>;
    enum class FileState { Read, Absent, Damaged };

    void refresh() const;
    void write(const QString &key, const std::optional<QString> &value);
    void persist();
    void applyUnsaved(Items &items) const;
    static FileState readFile(const QString &path, Items &items);

    QString m_path;
    mutable Items m_items;
    mutable FileStamp m_seen;
    // This process's changes that are not on disk yet (nullopt: removed).
    QHash<QString, std::optional<QString>> m_unsaved;
    bool m_warned = false;
};

} // namespace quillo::core
