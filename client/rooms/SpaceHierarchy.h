#pragma once

#include "client/rooms/RoomRecords.h"
#include "matrix/Async.h"

#include <QHash>
#include <QJsonObject>

#include <optional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Space id to what its hierarchy said: a record, or nothing (also cached). Lives as long as the
// program; joining a space drops its entry.
class SpaceMetaCache
{
public:
    bool contains(const QString &spaceId) const { return m_entries.contains(spaceId); }
    std::optional<SpaceMetaInfo> get(const QString &spaceId) const { return m_entries.value(spaceId); }
    void put(const QString &spaceId, const std::optional<SpaceMetaInfo> &meta) { m_entries.insert(spaceId, meta); }
    void drop(const QString &spaceId) { m_entries.remove(spaceId); }
    void clear() { m_entries.clear(); }

private:
    QHash<QString, std::optional<SpaceMetaInfo>> m_entries;
};
SpaceMetaCache &spaceMetaCache();

// The records of a hierarchy answer (its first page).
QList<SpaceChildItem> spaceChildrenFrom(const matrix::Client *client, const QString &spaceId, const QJsonObject &hierarchy);
std::optional<SpaceMetaInfo> spaceMetaFrom(const matrix::Client *client, const QString &spaceId, const QJsonObject &hierarchy);

// The rooms one level below a space, in the server's order; empty on any failure.
void getSpaceChildren(matrix::Client *client, const QString &spaceId, matrix::Callback<QList<SpaceChildItem>> done);
// A space's name, size and picture; nothing on failure or when the space has no name.
void getSpaceMeta(matrix::Client *client, const QString &spaceId, matrix::Callback<std::optional<SpaceMetaInfo>> done);

} // namespace quillo::client
