/*
 * Finds a name and picture for a user in data the client already holds. Presence comes first, then
 * joined rooms fill whichever of the two is still empty, so the result can combine several
 * sources.
 */
#include "client/profiles/KnownUsers.h"

#include "matrix/Client.h"
#include "matrix/http/Json.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

std::optional<KnownUser> knownUser(const matrix::Client *client, const QString &userId)
{
    if (!client || userId.isEmpty())
        return std::nullopt;
    std::optional<KnownUser> out;
    const QJsonObject presence = client->presence(userId);
    if (!presence.isEmpty()) {
        out = KnownUser { matrix::json::str(presence, "displayname"_L1),
            matrix::json::str(presence, "avatar_url"_L1) };
        if (!out->displayName.isEmpty() && !out->avatarMxc.isEmpty())
            return out;
    }
    for (const matrix::Room *room : client->rooms()) {
        if (room->membership() != "join"_L1)
            continue;
        const matrix::MemberContent m = room->state().member(userId);
        if (m.membership.isEmpty())
            continue;
        // Any non-empty membership of the user makes them known, even when the name and picture
        // stay empty.
        if (!out)
            out = KnownUser {};
        if (out->displayName.isEmpty())
            out->displayName = m.displayName;
        if (out->avatarMxc.isEmpty())
            out->avatarMxc = m.avatarUrl;
        if (!out->displayName.isEmpty() && !out->avatarMxc.isEmpty())
            break;
    }
    return out;
}

QString localPart(const QString &userId)
{
    const qsizetype colon = userId.indexOf(u':');
    if (!userId.startsWith(u'@') || colon < 0)
        return userId;
    // In "@alice:example.org" the colon is at index 6, so this takes 5 characters from index 1,
    // giving "alice".
    return userId.mid(1, colon - 1);
}

} // namespace quillo::client
