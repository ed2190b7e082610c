/*
 * Sorts the flat room and space lists into the groups a sidebar shows, and answers which rooms
 * belong to a space. `deriveSections` makes one pass over the rooms to fill the room lists and
 * totals, then one over the spaces to sum up their rows, and finally orders a copy of those rows
 * by `spacePriority`. The work keeps no state between calls: everything is derived from the
 * arguments. The lists overlap by design, so one room can appear in several of them.
 */
#include "state/RoomSections.h"

#include <QCollator>
#include <QSet>
#include <algorithm>

namespace quillo::state {

using client::RoomItem;
using client::SpaceItem;

namespace {
bool isChannel(const RoomItem &r)
{
    return !r.pendingInvite && !r.isDirect;
}

QSet<QString> joinedSpaceChildren(const QList<SpaceItem> &spaces)
{
    QSet<QString> ids;
    for (const SpaceItem &s : spaces) {
        // Children of a space the user is merely invited to do not count, so such rooms still show
        // under "home".
        if (s.pendingInvite)
            continue;
        for (const QString &id : s.childRoomIds)
            ids.insert(id);
    }
    return ids;
}

const SpaceItem *findSpace(const QList<SpaceItem> &spaces, const QString &id)
{
    for (const SpaceItem &s : spaces) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}
} // namespace

QList<RoomItem> channelsInSpace(const QList<RoomItem> &rooms, const SpaceItem &space)
{
    // A set makes each lookup cheap; walking `rooms` rather than the child ids keeps the order of
    // the room list.
    const QSet<QString> children(space.childRoomIds.cbegin(), space.childRoomIds.cend());
    QList<RoomItem> out;
    for (const RoomItem &r : rooms) {
        if (isChannel(r) && children.contains(r.id))
            out << r;
    }
    return out;
}

bool roomBelongsTo(const RoomItem &room, const QString &spaceId, const QList<SpaceItem> &spaces)
{
    if (spaceId == QLatin1String("home"))
        return room.isDirect || room.isFavourite || !joinedSpaceChildren(spaces).contains(room.id);
    const SpaceItem *space = findSpace(spaces, spaceId);
    return space && space->childRoomIds.contains(room.id);
}

int spacePriority(const SpaceRow &row)
{
    if (row.item.pendingInvite)
        return 3;
    if (row.mentions > 0)
        return 2;
    return row.unread ? 1 : 0;
}

RoomSections deriveSections(const QList<RoomItem> &rooms, const QList<SpaceItem> &spaces,
    const QString &activeSpaceId, const QHash<QString, QString> &ghostNames)
{
    RoomSections out;
    const QSet<QString> inJoinedSpace = joinedSpaceChildren(spaces);
    // Takes in invited spaces as well, unlike `inJoinedSpace`, so a parent that is already listed
    // as an invitation is not repeated as a ghost space.
    QSet<QString> joinedSpaceIds;
    for (const SpaceItem &s : spaces)
        joinedSpaceIds.insert(s.id);
    const SpaceItem *active
        = activeSpaceId == QLatin1String("home") ? nullptr : findSpace(spaces, activeSpaceId);
    const bool atHome = activeSpaceId == QLatin1String("home");
    const QSet<QString> activeChildren = active
        ? QSet<QString>(active->childRoomIds.cbegin(), active->childRoomIds.cend())
        : QSet<QString>();

    QHash<QString, int> ghostIndex;
    for (const RoomItem &r : rooms) {
        if (r.pendingInvite) {
            // Invitations stop here and add nothing to the totals or the other lists.
            out.invites << r;
            continue;
        }
        out.notificationCount += r.unread;
        out.mentionCount += r.mentionHighlight;
        // No `continue` follows, so a favourite direct chat whose partner is pending lands in both
        // `sentInvites` and `favorites`, but not in `directs`.
        if (r.dmPartnerPending)
            out.sentInvites << r;
        if (r.isFavourite)
            out.favorites << r;
        if (r.isDirect) {
            if (!r.isFavourite && !r.dmPartnerPending)
                out.directs << r;
            continue;
        }
        // A conversation.
        if (atHome) {
            if (!inJoinedSpace.contains(r.id) && !r.isFavourite)
                out.channels << r;
        } else if (!active || activeChildren.contains(r.id)) {
            // An id that matches no space leaves `active` null, and then every conversation is
            // listed. Favourites stay in this list, while "home" leaves them out.
            out.channels << r;
        }
        if (inJoinedSpace.contains(r.id))
            continue;
        const QString parent = r.parentSpaceId;
        // A parent whose name is still empty makes no ghost space; until it is known the room
        // falls through to `branchlessChannels`, unless it is a favourite.
        if (!parent.isEmpty() && !joinedSpaceIds.contains(parent) && !ghostNames.value(parent).isEmpty()) {
            auto it = ghostIndex.constFind(parent);
            if (it == ghostIndex.cend()) {
                // The index is the size before the append, so the first parent gets 0 and the
                // second 1. The map is valid only until the sort below moves the entries.
                it = ghostIndex.insert(parent, int(out.ghostSpaces.size()));
                out.ghostSpaces.append(GhostSpace { parent, ghostNames.value(parent), {} });
            }
            out.ghostSpaces[*it].channels << r;
        } else if (!r.isFavourite) {
            out.branchlessChannels << r;
        }
    }
    QCollator collator;
    std::stable_sort(out.ghostSpaces.begin(), out.ghostSpaces.end(),
        [&](const GhostSpace &a, const GhostSpace &b) { return collator.compare(a.name, b.name) < 0; });

    QHash<QString, const RoomItem *> byId;
    // The pointers refer into `rooms`, which stays unchanged for the whole call.
    for (const RoomItem &r : rooms)
        byId.insert(r.id, &r);
    for (const SpaceItem &s : spaces) {
        SpaceRow row { s, 0, false };
        for (const QString &id : s.childRoomIds) {
            const RoomItem *r = byId.value(id);
            // A space may list children the user has not joined; these have no counts to add. A
            // room in two spaces counts in both rows.
            if (!r || r->pendingInvite)
                continue;
            row.mentions += r->mentionHighlight;
            row.unread = row.unread || r->unread > 0;
        }
        out.spaces << row;
    }
    out.spacesByNeed = out.spaces;
    std::stable_sort(
        out.spacesByNeed.begin(), out.spacesByNeed.end(), [&](const SpaceRow &a, const SpaceRow &b) {
            // The number of mentions does not matter here: rows with 5 and with 1 both score 2 and
            // are ordered by name.
            const int pa = spacePriority(a), pb = spacePriority(b);
            if (pa != pb)
                return pa > pb;
            return collator.compare(a.item.name, b.item.name) < 0;
        });
    return out;
}

} // namespace quillo::state
