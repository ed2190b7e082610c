#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace quillo::core {

// The device's key-value storage: one file in the user's data folder, same keys and
// value texts everywhere. Reads never fail; write failures are ignored (logged once).
class LocalStorage : public QObject
{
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

    // Re-reads the file (another process may have written it).
    void reload();

signals:
    void changed(const QString &key);

private:
    void load();
    void save();

    QString m_path;
    QHash<QString, QString> m_items;
    bool m_warned = false;
};

} // namespace quillo::core
