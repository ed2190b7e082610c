/*
 * Scans the timelines of joined rooms for a piece of text and returns hit records ready for
 * display. Each room is walked from its newest event back, and hits from all rooms land in one
 * list that is sorted by time and cut at the end. No state is kept between calls.
 */
#include "client/messages/MessageSearch.h"

#include "client/media/MediaUrls.h"
#include "client/rooms/RoomNaming.h"
#include "matrix/Client.h"
#include "matrix/rooms/Room.h"

#include <algorithm>

namespace quillo::client {

using namespace Qt::StringLiterals;

QList<SearchHit> searchMessages(const matrix::Client *client, const QString &query, int limit)
{
    const QString needle = query.trimmed().toLower();
    if (!client || needle.size() < 2 || limit <= 0)
        return {};
    const QSet<QString> directSet = client->directRoomIds();
    QList<SearchHit> hits;
    for (const matrix::Room *room : client->rooms()) {
        if (room->membership() != "join"_L1)
            continue;
        const QList<matrix::RoomEvent> &events = room->timeline().events();
        QString roomName;
        bool direct = false;
        bool described = false;
        for (auto it = events.crbegin(); it != events.crend(); ++it) {
            const matrix::RoomEvent &event = *it;
            if (event.type != "m.room.message"_L1 || event.redacted)
                continue;
            if (event.relation && event.relation->relType == "m.replace"_L1)
                continue;
            // A missing or non-string body reads as empty, which cannot contain a needle of two or
            // more characters.
            const QString body = event.content.value("body"_L1).toString();
            if (!body.toLower().contains(needle))
                continue;
            // The name and direct flag are worked out on a room's first hit and reused for its
            // later ones.
            if (!described) {
                roomName = roomDisplayName(*room);
                direct = isDirectRoom(directSet, *room);
                described = true;
            }
            const matrix::MemberContent member = room->state().member(event.sender);
            hits.append(SearchHit { room->id(), roomName, event.eventId, event.sender,
                member.displayName.isEmpty() ? event.sender : member.displayName,
                member.avatarUrl.isEmpty() ? QString() : avatarThumbnailUrl(client, member.avatarUrl, 48),
                body, event.originServerTs, direct });
        }
    }
    std::stable_sort(
        hits.begin(), hits.end(), [](const SearchHit &a, const SearchHit &b) { return a.ts > b.ts; });
    // Cutting must follow sorting: rooms are not visited by date, so stopping early could drop
    // newer hits.
    if (hits.size() > limit)
        hits.resize(limit);
    return hits;
}

} // namespace quillo::client
