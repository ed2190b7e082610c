#include "core/LocalStorage.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillo::core {

LocalStorage::LocalStorage(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    load();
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
    return m_items.contains(key);
}

QString LocalStorage::getItem(const QString &key) const
{
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? QString() : *it;
}

void LocalStorage::setItem(const QString &key, const QString &value)
{
    auto it = m_items.find(key);
    if (it != m_items.end() && *it == value && !value.isNull())
        return;
    m_items.insert(key, value.isNull() ? QStringLiteral("") : value);
    save();
    emit changed(key);
}

void LocalStorage::removeItem(const QString &key)
{
    if (m_items.remove(key) == 0)
        return;
    save();
    emit changed(key);
}

QStringList LocalStorage::keys() const
{
    return m_items.keys();
}

void LocalStorage::reload()
{
    m_items.clear();
    load();
}

void LocalStorage::load()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A damaged file counts as empty storage; the next write replaces it.
        qCWarning(lcStorage) << "device storage unreadable, starting empty:" << error.errorString();
        return;
    }
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.value().isString())
            m_items.insert(it.key(), it.value().toString());
    }
}

void LocalStorage::save()
{
    if (m_path.isEmpty())
        return;
    QJsonObject obj;
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        obj.insert(it.key(), *it);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(obj).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        if (!m_warned)
            qCWarning(lcStorage) << "device storage not writable:" << m_path;
        m_warned = true;
        return;
    }
    // After commit the QSaveFile has no name any more; set the mode on the file itself.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace quillo::core
