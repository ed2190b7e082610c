/*
 * Fills the record behind a profile card in two stages. The facts that need no waiting come first:
 * presence, status, role, ignore state and server label. The name and picture follow, taken from
 * the room's member entry, then from the known users, and last from a remote profile request whose
 * answer completes a copy of the card. The callback may therefore run before getUserCard returns
 * or some time after it.
 */
#include "client/profiles/UserCard.h"

#include "client/media/MediaUrls.h"
#include "client/profiles/IgnoredUsers.h"
#include "client/profiles/KnownUsers.h"
#include "client/profiles/Presence.h"
#include "client/profiles/RemoteProfiles.h"
#include "client/profiles/StatusMessage.h"
#include "client/rooms/RoomNaming.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

QString roleForPowerLevel(int level)
{
    if (level >= 100)
        return u"admin"_s;
    if (level >= 50)
        return u"moderator"_s;
    return u"member"_s;
}

namespace {

// Everything but the name and picture, which may need the server.
UserCard localFacts(const matrix::Client *client, const QString &userId, const matrix::Room *room)
{
    UserCard card;
    card.userId = userId;
    card.presence = getPresence(client, userId);
    card.isMe = userId == client->userId();
    card.statusMsg = card.isMe ? getMyStatusMessage(client)
                               : matrix::json::str(client->presence(userId), "status_msg"_L1);
    card.lastActiveTs = lastActiveTs(client, userId);
    if (room && room->joinedCount() > 2)
        card.role = roleForPowerLevel(room->state().powerLevel(userId));
    card.isIgnored = isUserIgnored(client, userId);
    // Both server parts must be non-empty before they are compared, or an id without one would
    // count as external. Users on our own server keep `external` empty.
    const QString theirs = serverPart(userId), mine = serverPart(client->userId());
    if (!theirs.isEmpty() && !mine.isEmpty() && theirs != mine)
        card.external = serverLabel(theirs);
    return card;
}

} // namespace

void getUserCard(matrix::Client *client, const QString &userId, const QString &roomId,
    matrix::Callback<std::optional<UserCard>> done)
{
    if (!client || userId.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const matrix::Room *room = roomId.isEmpty() ? nullptr : client->room(roomId);
    UserCard card = localFacts(client, userId, room);

    // Stays empty without a room, so the name and picture fall through to the other sources.
    matrix::MemberContent member;
    if (room)
        member = room->state().member(userId);
    const std::optional<KnownUser> known = knownUser(client, userId);
    card.avatarUrl = avatarThumbnailUrl(client, member.avatarUrl, 48);

    if (!member.displayName.isEmpty()) {
        card.displayName = member.displayName;
    } else if (known && !known->displayName.isEmpty()) {
        card.displayName = known->displayName;
        // The picture from the room's member entry wins; the known one only fills a gap.
        if (card.avatarUrl.isEmpty())
            card.avatarUrl = avatarThumbnailUrl(client, known->avatarMxc, 192);
    }
    // A name is enough to answer: a missing picture alone does not cause a request.
    if (!card.displayName.isEmpty()) {
        done(card);
        return;
    }
    getRemoteProfile(client, userId,
        matrix::Callback<std::optional<RemoteProfile>>(
            client, [card, userId, done](std::optional<RemoteProfile> remote) mutable {
                // The local part of the id is the last resort when the remote profile is absent or
                // has no name.
                if (remote && !remote->displayName.isEmpty())
                    card.displayName = remote->displayName;
                else
                    card.displayName = localPart(userId);
                if (card.avatarUrl.isEmpty() && remote)
                    card.avatarUrl = remote->avatarUrl;
                done(card);
            }));
}

} // namespace quillo::client
