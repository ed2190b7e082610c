// GCC 12 at -O2 takes the fields of an empty std::optional record handed to a callback for
// uninitialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "client/rooms/SpaceHierarchy.h"

#include "client/media/MediaUrls.h"
#include "client/rooms/RoomRequests.h"
#include "matrix/Client.h"
#include "matrix/http/Json.h"

#include <QSet>

#include <algorithm>
#include <climits>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

constexpr double kAvatarSize = 96;

matrix::HttpRequest hierarchyRequest(const QString &prefix, const QString &spaceId)
{
    // Depth 1 limits the answer to the space and its direct children, and suggested_only=false
    // keeps children that are not marked as suggested.
    QUrlQuery q;
    q.addQueryItem(u"suggested_only"_s, u"false"_s);
    q.addQueryItem(u"max_depth"_s, u"1"_s);
    q.addQueryItem(u"limit"_s, u"50"_s);
    return matrix::HttpRequest::get(prefix + matrix::path({u"rooms"_s, spaceId, u"hierarchy"_s}), q);
}

// The stable endpoint, then the unstable one for servers that do not know it yet.
void fetchHierarchy(matrix::Client &client, const QString &spaceId, roomreq::JsonDone done)
{
    roomreq::send(client, hierarchyRequest(u"/_matrix/client/v1"_s, spaceId),
                  roomreq::JsonDone(&client, [&client, spaceId, done](matrix::Result<QJsonObject> r) {
                      // Only an unknown endpoint leads to a second try. Any other error, such as a
                      // refused access, is passed on at once, since another path would not change
                      // it.
                      if (r.ok() || !roomreq::isUnrecognized(*r.error))
                          return done(std::move(r));
                      roomreq::send(client, hierarchyRequest(u"/_matrix/client/unstable/org.matrix.msc2946"_s, spaceId), done);
                  }));
}

// The hierarchy lists the space itself among its rooms; this picks that entry, or an empty object
// when it is absent, which callers then read as having no fields.
QJsonObject ownEntry(const QJsonObject &hierarchy, const QString &spaceId)
{
    for (const QJsonValue &v : json::arr(hierarchy, "rooms"_L1))
        if (v.isObject() && json::str(v.toObject(), "room_id"_L1) == spaceId)
            return v.toObject();
    return {};
}

int count(const QJsonObject &entry)
{
    // Clamped while still 64 bits wide, so the cast cannot overflow: -5 becomes 0 and 3000000000
    // becomes INT_MAX.
    return int(std::clamp<qint64>(json::integerOr(entry, "num_joined_members"_L1, 0), 0, INT_MAX));
}

} // namespace

SpaceMetaCache &spaceMetaCache()
{
    // Created on first use and shared by all callers in the process.
    static SpaceMetaCache cache;
    return cache;
}

QList<SpaceChildItem> spaceChildrenFrom(const matrix::Client *client, const QString &spaceId, const QJsonObject &hierarchy)
{
    // Whether a child is suggested is recorded in the space's own child events, whose state key is
    // the child's room id. The ids are therefore collected before the rooms are walked.
    QSet<QString> suggested;
    for (const QJsonValue &v : json::arr(ownEntry(hierarchy, spaceId), "children_state"_L1)) {
        const QJsonObject child = v.toObject();
        if (json::str(child, "type"_L1) == "m.space.child"_L1 && json::boolean(json::obj(child, "content"_L1), "suggested"_L1))
            suggested.insert(json::str(child, "state_key"_L1));
    }
    QList<SpaceChildItem> out;
    for (const QJsonValue &v : json::arr(hierarchy, "rooms"_L1)) {
        const QJsonObject e = v.toObject();
        const QString id = json::str(e, "room_id"_L1);
        // The space's own entry is not a child, and an entry without an id could be neither opened
        // nor matched.
        if (id.isEmpty() || id == spaceId)
            continue;
        SpaceChildItem item;
        item.id = id;
        item.name = json::str(e, "name"_L1);
        if (item.name.isEmpty())
            item.name = json::str(e, "canonical_alias"_L1);
        if (item.name.isEmpty())
            item.name = id;
        item.topic = json::str(e, "topic"_L1);
        item.memberCount = count(e);
        item.avatarUrl = avatarThumbnailUrl(client, json::str(e, "avatar_url"_L1), kAvatarSize);
        const matrix::Room *room = client ? client->room(id) : nullptr;
        item.joined = room && room->membership() == "join"_L1;
        item.isSpace = json::str(e, "room_type"_L1) == "m.space"_L1;
        item.suggested = suggested.contains(id);
        out.append(item);
    }
    return out;
}

std::optional<SpaceMetaInfo> spaceMetaFrom(const matrix::Client *client, const QString &spaceId, const QJsonObject &hierarchy)
{
    const QJsonObject own = ownEntry(hierarchy, spaceId);
    const QString name = json::str(own, "name"_L1);
    // Covers both a hierarchy without the space's entry and a space that has no name.
    if (name.isEmpty())
        return std::nullopt;
    SpaceMetaInfo meta;
    meta.id = spaceId;
    meta.name = name;
    meta.memberCount = count(own);
    meta.avatarUrl = avatarThumbnailUrl(client, json::str(own, "avatar_url"_L1), kAvatarSize);
    for (const QJsonValue &v : json::arr(hierarchy, "rooms"_L1))
        if (json::str(v.toObject(), "room_id"_L1) != spaceId)
            ++meta.childCount;
    return meta;
}

void getSpaceChildren(matrix::Client *client, const QString &spaceId, matrix::Callback<QList<SpaceChildItem>> done)
{
    if (!client)
        return done({});
    fetchHierarchy(*client, spaceId, roomreq::JsonDone(client, [client, spaceId, done](matrix::Result<QJsonObject> r) {
                       // A failed request gives the same empty list as a space without children,
                       // so the caller cannot tell them apart.
                       done(r.ok() ? spaceChildrenFrom(client, spaceId, r.value) : QList<SpaceChildItem>());
                   }));
}

void getSpaceMeta(matrix::Client *client, const QString &spaceId, matrix::Callback<std::optional<SpaceMetaInfo>> done)
{
    // Presence is tested apart from the value because the cache also holds empty results; a
    // remembered "nothing found" is answered without a new request. The cache comes before the
    // client check, so a known space is answered even without a client, and done runs before this
    // function returns.
    if (spaceMetaCache().contains(spaceId))
        return done(spaceMetaCache().get(spaceId));
    if (!client)
        return done(std::nullopt);
    fetchHierarchy(*client, spaceId, roomreq::JsonDone(client, [client, spaceId, done](matrix::Result<QJsonObject> r) {
                       // Stays empty when the request fails or the space has no name; apart from a
                       // cancelled lookup, that empty result is stored too.
                       std::optional<SpaceMetaInfo> meta;
                       if (r.ok())
                           meta = spaceMetaFrom(client, spaceId, r.value);
                       // A cancelled lookup (client stopped) says nothing about the space.
                       if (r.ok() || !r.error->isCancelled())
                           spaceMetaCache().put(spaceId, meta);
                       // Called after the cache is filled, so a callback that asks for the same
                       // space again gets the stored answer instead of starting another request.
                       done(meta);
                   }));
}

} // namespace quillo::client
