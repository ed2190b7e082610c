// GCC 12 at -O2 takes the fields of an empty std::optional record handed to a callback for
// uninitialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "client/rooms/Directory.h"

#include "client/media/MediaUrls.h"
#include "client/rooms/RoomRequests.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <algorithm>
#include <climits>

namespace quillo::client {

using namespace Qt::StringLiterals;
namespace json = matrix::json;

namespace {

// Sent as text in the plain listing's query and as a number in the body of a filtered search.
constexpr int kLimit = 40;
const QString kSummaryPrefix = u"/_matrix/client/unstable/im.nheko.summary"_s;

int memberCount(const QJsonObject &o)
{
    // A missing count becomes 0, as does a negative one. The value is clamped while it is still 64
    // bits wide: 5000000000 becomes 2147483647 instead of wrapping in the conversion to int.
    return int(std::clamp<qint64>(json::integerOr(o, "num_joined_members"_L1, 0), 0, INT_MAX));
}

// The name wins, then the canonical alias, then the caller's fallback: the room id in the
// directory, or the text that was asked for in a preview.
QString nameOf(const QJsonObject &o, const QString &fallback)
{
    QString name = json::str(o, "name"_L1);
    if (name.isEmpty())
        name = json::str(o, "canonical_alias"_L1);
    return name.isEmpty() ? fallback : name;
}

// Returns an optional, though it is always filled, so that the caller's conditional expression can
// pair it with nullopt.
std::optional<RoomPreviewInfo> previewFrom(const QJsonObject &o, const QString &asked)
{
    RoomPreviewInfo p;
    p.id = json::str(o, "room_id"_L1);
    p.name = nameOf(o, asked);
    p.topic = json::str(o, "topic"_L1);
    p.memberCount = memberCount(o);
    return p;
}

} // namespace

// Turns one directory answer into list items. The client is optional: without it no item is marked
// as joined.
QList<PublicRoomItem> publicRoomsFrom(const matrix::Client *client, const QJsonObject &answer)
{
    QList<PublicRoomItem> out;
    for (const QJsonValue &v : json::arr(answer, "chunk"_L1)) {
        const QJsonObject o = v.toObject();
        PublicRoomItem item;
        item.id = json::str(o, "room_id"_L1);
        // An entry without an id could be neither opened nor matched to a room, so it is left out.
        if (item.id.isEmpty())
            continue;
        item.name = nameOf(o, item.id);
        item.topic = json::str(o, "topic"_L1);
        item.memberCount = memberCount(o);
        item.avatarUrl = avatarThumbnailUrl(client, json::str(o, "avatar_url"_L1), 96);
        item.alias = json::str(o, "canonical_alias"_L1);
        const matrix::Room *room = client ? client->room(item.id) : nullptr;
        // A room the client knows is not enough, as it may be one we are only invited to or have
        // left.
        item.joined = room && room->membership() == "join"_L1;
        item.isSpace = json::str(o, "room_type"_L1) == "m.space"_L1;
        out.append(item);
    }
    return out;
}

void searchPublicRooms(matrix::Client *client, const QString &text, matrix::Callback<matrix::Result<QList<PublicRoomItem>>> done)
{
    using Rooms = matrix::Result<QList<PublicRoomItem>>;
    // No client gives a default-constructed result with an empty list, not a notConnected failure.
    if (!client)
        return done(Rooms{});
    const QString term = text.trimmed();
    matrix::HttpRequest request;
    // A term made only of spaces has been trimmed to nothing and lists the directory unfiltered by
    // GET; a filter needs the POST form with a JSON body.
    if (term.isEmpty()) {
        QUrlQuery q;
        q.addQueryItem(u"limit"_s, QString::number(kLimit));
        request = matrix::HttpRequest::get(matrix::api::v3({u"publicRooms"_s}), q);
    } else {
        request = matrix::HttpRequest::json("POST", matrix::api::v3({u"publicRooms"_s}),
                                            {{u"limit"_s, kLimit}, {u"filter"_s, QJsonObject{{u"generic_search_term"_s, term}}}});
    }
    // Bound to the client, which the callback uses for picture addresses and for the joined mark.
    roomreq::send(*client, std::move(request), roomreq::JsonDone(client, [client, done](matrix::Result<QJsonObject> r) {
                      if (!r.ok())
                          return done(Rooms::failure(*r.error));
                      done(Rooms{publicRoomsFrom(client, r.value), {}});
                  }));
}

void getRoomPreview(matrix::Client *client, const QString &idOrAlias, matrix::Callback<std::optional<RoomPreviewInfo>> done)
{
    if (!client || idOrAlias.isEmpty())
        return done(std::nullopt);
    // Shared by both requests below, so that either one turns a failure into nullopt. It keeps the
    // asked id or alias as the name for a room that has neither a name nor a canonical alias.
    const auto answer = [idOrAlias, done](const matrix::Result<QJsonObject> &r) {
        done(r.ok() ? previewFrom(r.value, idOrAlias) : std::nullopt);
    };
    roomreq::send(*client, matrix::HttpRequest::get(kSummaryPrefix + matrix::path({u"summary"_s, idOrAlias})),
                  roomreq::JsonDone(client, [client, idOrAlias, answer](matrix::Result<QJsonObject> r) {
                      // The second path is tried only when the server does not recognise the
                      // first. Other errors, such as a room that is not found, are final, and the
                      // second answer is final in either case.
                      if (r.ok() || !roomreq::isUnrecognized(*r.error))
                          return answer(r);
                      roomreq::send(*client,
                                    matrix::HttpRequest::get(kSummaryPrefix + matrix::path({u"rooms"_s, idOrAlias, u"summary"_s})),
                                    roomreq::JsonDone(client, answer));
                  }));
}

} // namespace quillo::client
