#pragma once

#include "client/rooms/RoomRecords.h"
#include "state/models/SpaceListModel.h"

#include <QHash>

namespace quillo::state {

// Conversations of a space the user has not joined, grouped under that space.
struct GhostSpace {
    QString spaceId;
    QString name;
    QList<client::RoomItem> channels;
};

// Everything the sidebar shows that is derived from the room and space lists.
struct RoomSections {
    QList<client::RoomItem> invites;
    QList<client::RoomItem> sentInvites;
    QList<client::RoomItem> favorites;
    QList<client::RoomItem> channels;
    QList<client::RoomItem> directs;
    QList<client::RoomItem> branchlessChannels;
    QList<GhostSpace> ghostSpaces;
    QList<SpaceRow> spaces; // the client's order (by name)
    QList<SpaceRow> spacesByNeed; // invitations, then mentions, then unread; by name within
    int notificationCount = 0;
    int mentionCount = 0;
};

// `activeSpaceId` "home" or a space id; `ghostNames` the names known of unjoined parent spaces
// ("" while loading). Pure: the order of each list is the order of `rooms`.
RoomSections deriveSections(const QList<client::RoomItem> &rooms, const QList<client::SpaceItem> &spaces,
    const QString &activeSpaceId, const QHash<QString, QString> &ghostNames);

// The rooms of one space that are conversations (not DMs, not invitations).
QList<client::RoomItem> channelsInSpace(const QList<client::RoomItem> &rooms, const client::SpaceItem &space);

// "home": direct, favourite or in no joined space; a space: among its children.
bool roomBelongsTo(
    const client::RoomItem &room, const QString &spaceId, const QList<client::SpaceItem> &spaces);

// 3 for an invitation, 2 with mentions, 1 unread, 0 otherwise.
int spacePriority(const SpaceRow &row);

} // namespace quillo::state
