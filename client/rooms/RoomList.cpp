/*
 * Turns the client's rooms into the records shown in the room list and the space list. For rooms,
 * each joined or invited non-space room becomes an item, duplicate direct chats are collapsed and
 * the rest is sorted by latest activity; spaces are built separately and sorted by name.
 * Everything is computed from the client's current data, with nothing kept between calls. The set
 * of direct room ids is fetched once per listing and handed to each item.
 */
#include "client/rooms/RoomList.h"

#include "client/media/MediaUrls.h"
#include "client/rooms/MessagePreview.h"
#include "client/rooms/RoomNaming.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

constexpr double kAvatarSize = 96;

bool listed(const matrix::Room &room)
{
    return room.membership() == "join"_L1 || room.membership() == "invite"_L1;
}

QString roomAvatar(const matrix::Client &client, const matrix::Room &room)
{
    return avatarThumbnailUrl(&client, json::str(room.state().content(u"m.room.avatar"_s), "url"_L1), kAvatarSize);
}

std::optional<qint64> retention(const matrix::Room &room)
{
    const QJsonValue v = room.state().content(u"m.room.retention"_s).value("max_lifetime"_L1);
    // Anything but a positive number up to 2^53 - 1, the largest range in which a double holds
    // every integer exactly, means no retention. So 0, -5 and "60000" as a string give none, while
    // 60000 is used as it is.
    if (!v.isDouble() || !(v.toDouble() > 0) || v.toDouble() > 9007199254740991.0)
        return std::nullopt;
    return qint64(v.toDouble());
}

} // namespace

QString parentSpaceId(const matrix::Room &room)
{
    QString first;
    for (const matrix::RoomEvent *e : room.state().all(u"m.space.parent"_s)) {
        // The state key holds the parent's id. Matrix state events cannot be deleted, so a removed
        // parent remains as an event with empty content and must be skipped.
        if (e->content.isEmpty() || e->stateKey->isEmpty())
            continue;
        if (json::boolean(e->content, "canonical"_L1))
            return *e->stateKey;
        if (first.isEmpty())
            first = *e->stateKey;
    }
    return first;
}

RoomItem roomItem(const matrix::Client &client, const matrix::Room &room, const QSet<QString> &directSet)
{
    const matrix::RoomState &state = room.state();
    RoomItem item;
    item.id = room.id();
    item.name = roomDisplayName(room);
    item.isDirect = isDirectRoom(directSet, room);
    item.pendingInvite = room.membership() == "invite"_L1;
    // Negative timestamps are raised to 0. A room with no recent event keeps the item's default
    // time.
    if (const matrix::RoomEvent *last = room.recentTimeline().last())
        item.lastTs = qMax<qint64>(0, last->originServerTs);
    const matrix::UnreadCounts counts = room.totalUnread();
    item.unread = qMax(0, counts.notificationCount);
    item.mentionHighlight = qMax(0, counts.highlightCount);
    item.topic = state.topic();
    item.memberCount = room.joinedCount();
    item.dmUserId = dmPartner(room);
    item.avatarUrl = roomAvatar(client, room);
    // A direct chat without its own avatar shows the partner's, which needs the name fields above
    // to be set first: isDirect and dmUserId.
    if (item.avatarUrl.isEmpty() && item.isDirect && !item.dmUserId.isEmpty())
        item.avatarUrl = avatarThumbnailUrl(&client, state.member(item.dmUserId).avatarUrl, kAvatarSize);
    item.isEncrypted = state.isEncrypted();
    item.isFavourite = json::obj(room.accountData(u"m.tag"_s), "tags"_L1).contains("m.favourite"_L1);
    item.canAddToSpace = state.canSendState(client.userId(), u"m.space.parent"_s);
    item.external = foreignServerLabel(client.userId(), room, item.isDirect, item.dmUserId);
    if (!item.pendingInvite)
        item.preview = lastMessagePreview(room, item.isDirect);
    item.retentionMs = retention(room);
    item.dmPartnerPending = item.isDirect && !item.pendingInvite && !item.dmUserId.isEmpty()
                            && state.membership(item.dmUserId) == "invite"_L1;
    item.parentSpaceId = parentSpaceId(room);
    return item;
}

QList<RoomItem> collapseDirectDuplicates(QList<RoomItem> items)
{
    // A replaced item leaves an empty slot instead of being erased, because byPartner stores
    // positions that must stay valid. Example: a chat with p at time 5, a group, then a chat with
    // p at time 9 give [empty, group, chat 9], and the result is [group, chat 9].
    QList<std::optional<RoomItem>> kept;
    kept.reserve(items.size());
    QHash<QString, qsizetype> byPartner; // partner -> position in `kept`
    for (RoomItem &item : items) {
        // Invitations stay visible even beside an existing chat with the same person, and direct
        // chats without a known partner cannot be matched, so both pass through.
        if (!item.isDirect || item.pendingInvite || item.dmUserId.isEmpty()) {
            kept.append(std::move(item));
            continue;
        }
        const auto it = byPartner.constFind(item.dmUserId);
        if (it == byPartner.cend()) {
            byPartner.insert(item.dmUserId, kept.size());
            kept.append(std::move(item));
        } else if (item.lastTs > kept[*it]->lastTs) {
            kept[*it].reset();
            byPartner.insert(item.dmUserId, kept.size());
            kept.append(std::move(item));
        }
    }
    QList<RoomItem> out;
    out.reserve(kept.size());
    for (auto &k : kept)
        if (k)
            out.append(std::move(*k));
    return out;
}

bool isListedRoom(const matrix::Room &room)
{
    return listed(room) && !room.isSpace();
}

QList<RoomItem> orderRoomList(QList<RoomItem> items)
{
    items = collapseDirectDuplicates(std::move(items));
    // Rooms with equal times keep their incoming order, so the list does not jump between reads.
    std::stable_sort(items.begin(), items.end(), [](const RoomItem &a, const RoomItem &b) { return a.lastTs > b.lastTs; });
    return items;
}

QList<RoomItem> listRooms(const matrix::Client *client)
{
    if (!client)
        return {};
    const QSet<QString> directSet = client->directRoomIds();
    QList<RoomItem> items;
    for (const matrix::Room *room : client->rooms())
        if (isListedRoom(*room))
            items.append(roomItem(*client, *room, directSet));
    return orderRoomList(std::move(items));
}

SpaceItem spaceItem(const matrix::Client &client, const matrix::Room &space)
{
    const matrix::RoomState &state = space.state();
    SpaceItem item;
    item.id = space.id();
    item.name = roomDisplayName(space);
    item.avatarUrl = roomAvatar(client, space);
    item.pendingInvite = space.membership() == "invite"_L1;
    // For an invitation, the child list and member count keep their defaults. As with parents, a
    // child event with empty content is a removed child.
    if (!item.pendingInvite) {
        for (const matrix::RoomEvent *e : state.all(u"m.space.child"_s))
            if (!e->content.isEmpty())
                item.childRoomIds.append(*e->stateKey);
        item.memberCount = space.joinedCount();
    }
    item.canManage = !item.pendingInvite && state.canSendState(client.userId(), u"m.space.child"_s);
    item.isPublic = json::str(state.content(u"m.room.join_rules"_s), "join_rule"_L1) == "public"_L1;
    item.topic = state.topic();
    return item;
}

QList<SpaceItem> listSpaces(const matrix::Client *client)
{
    if (!client)
        return {};
    QList<SpaceItem> items;
    for (const matrix::Room *room : client->rooms())
        if (listed(*room) && room->isSpace())
            items.append(spaceItem(*client, *room));
    QCollator collator;
    // Compares names by the rules of the user's locale rather than by character code; equal names
    // keep the client's order.
    std::stable_sort(items.begin(), items.end(),
                     [&](const SpaceItem &a, const SpaceItem &b) { return collator.compare(a.name, b.name) < 0; });
    return items;
}

} // namespace quillo::client
