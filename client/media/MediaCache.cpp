#include "client/media/MediaCache.h"

#include <QMutexLocker>

namespace quillo::client {

namespace {
QString prefix()
{
    return QStringLiteral("image://%1/").arg(MediaCache::kProvider);
}
} // namespace

MediaCache &MediaCache::instance()
{
    static MediaCache cache;
    return cache;
}

QString MediaCache::addressFor(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    return m_addresses.value(key);
}

QString MediaCache::store(const QString &key, QByteArray bytes, QByteArray contentType)
{
    QMutexLocker lock(&m_lock);
    if (const auto it = m_addresses.constFind(key); it != m_addresses.cend())
        return *it;
    const QString id = QString::number(m_next++);
    m_items.insert(id, Item { std::move(bytes), std::move(contentType) });
    const QString address = prefix() + id;
    m_addresses.insert(key, address);
    return address;
}

std::optional<MediaCache::Item> MediaCache::item(const QString &addressOrId) const
{
    const QString id = addressOrId.startsWith(prefix()) ? addressOrId.mid(prefix().size()) : addressOrId;
    QMutexLocker lock(&m_lock);
    const auto it = m_items.constFind(id);
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

int MediaCache::size() const
{
    QMutexLocker lock(&m_lock);
    return int(m_items.size());
}

} // namespace quillo::client
