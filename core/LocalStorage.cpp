#include "core/LocalStorage.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillo::core {

LocalStorage::LocalStorage(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    refresh();
}

QString LocalStorage::defaultPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return {};
    return dir + QStringLiteral("/local-storage.json");
}

bool LocalStorage::contains(const QString &key) const
{
    refresh();
    return m_items.contains(key);
}

QString LocalStorage::getItem(const QString &key) const
{
    refresh();
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? QString() : *it;
}

void LocalStorage::setItem(const QString &key, const QString &value)
{
    refresh();
    const auto it = m_items.constFind(key);
    if (it != m_items.constEnd() && *it == value && !value.isNull())
        return;
    write(key, value.isNull() ? QStringLiteral("") : value);
}

void LocalStorage::removeItem(const QString &key)
{
    refresh();
    if (!m_items.contains(key))
        return;
    write(key, std::nullopt);
}

QStringList LocalStorage::keys() const
{
    refresh();
    return m_items.keys();
}

void LocalStorage::reload()
{
    m_seen = FileStamp();
    m_seen.size = -1; // matches no real file, so the next refresh reads
    refresh();
}

void LocalStorage::refresh() const
{
    if (m_path.isEmpty())
        return;
    // The stamp before the contents: a write in between only makes the next read look again.
    const FileStamp now = FileStamp::of(m_path);
    if (now == m_seen)
        return;
    m_seen = now;
    Items disk;
    if (readFile(m_path, disk) == FileState::Damaged)
        return; // keep what we had; the next write replaces the file
    applyUnsaved(disk);
    m_items = std::move(disk);
}

void LocalStorage::write(const QString &key, const std::optional<QString> &value)
{
    if (value)
        m_items.insert(key, *value);
    else
        m_items.remove(key);
    if (!m_path.isEmpty()) {
        m_unsaved.insert(key, value);
        persist();
    }
    emit changed(key);
}

void LocalStorage::persist()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    bool ok = lock.tryLock(LOCK_WAIT_MS);
    if (ok) {
        // Under the lock nobody else writes: what is on disk plus our changes is the new file.
        Items merged;
        if (readFile(m_path, merged) == FileState::Damaged)
            merged = m_items;
        applyUnsaved(merged);
        QJsonObject obj;
        for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
            obj.insert(it.key(), *it);
        QSaveFile file(m_path);
        file.setDirectWriteFallback(false);
        ok = file.open(QIODevice::WriteOnly)
            && file.write(QJsonDocument(obj).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
        m_items = std::move(merged);
        if (ok) {
            // After commit the QSaveFile has no name any more; set the mode on the file itself.
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            m_seen = FileStamp::of(m_path);
            m_unsaved.clear();
        }
    }
    if (!ok && !m_warned) {
        // The changes stay in memory and go out with the next write that succeeds.
        qCWarning(lcStorage) << "device storage not writable:" << m_path;
        m_warned = true;
    }
}

void LocalStorage::applyUnsaved(Items &items) const
{
    for (auto it = m_unsaved.constBegin(); it != m_unsaved.constEnd(); ++it) {
        if (it.value())
            items.insert(it.key(), *it.value());
        else
            items.remove(it.key());
    }
}

LocalStorage::FileState LocalStorage::readFile(const QString &path, Items &items)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileState::Absent;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcStorage) << "device storage unreadable, keeping what is known:" << error.errorString();
        return FileState::Damaged;
    }
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.value().isString())
            items.insert(it.key(), it.value().toString());
    }
    return FileState::Read;
}

} // namespace quillo::core
