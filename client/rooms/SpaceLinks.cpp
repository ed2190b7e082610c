/*
 * Writes the state events that tie a room to a space, and the favourite tag of a room. Adding and
 * removing both go through one helper and differ only in the content they hand it. The helper
 * sends the space's side first and the room's side from its answer, so the caller's callback runs
 * once both answers are in.
 */
#include "client/rooms/SpaceLinks.h"

#include "client/rooms/RoomNaming.h"
#include "client/rooms/RoomRequests.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

using VoidDone = matrix::Callback<matrix::VoidResult>;

// The state key of each event is the other room's id, so adding and removing the same pair address
// the same two events. If the first write fails, the second is never sent.
void linkBoth(matrix::Client *client, const QString &spaceId, const QString &roomId, const QJsonObject &childContent,
              const QJsonObject &parentContent, VoidDone done)
{
    if (!client)
        return done({});
    roomreq::send(*client, roomreq::stateRequest(spaceId, u"m.space.child"_s, roomId, childContent),
                  roomreq::JsonDone(client, [client, spaceId, roomId, parentContent, done](matrix::Result<QJsonObject> r) {
                      if (!r.ok())
                          return done(matrix::VoidResult::failure(*r.error));
                      roomreq::send(*client, roomreq::stateRequest(roomId, u"m.space.parent"_s, spaceId, parentContent),
                                    roomreq::JsonDone(client, [done](matrix::Result<QJsonObject> parent) {
                                        // The child link is already written here, so a failure
                                        // leaves only a log line and done still gets the default
                                        // result.
                                        if (!parent.ok())
                                            qCInfo(lcChat) << "space parent link not written:" << parent.error->message();
                                        done({});
                                    }));
                  }));
}

} // namespace

void addRoomToSpace(matrix::Client *client, const QString &spaceId, const QString &roomId, VoidDone done)
{
    // Servers through which others can reach the room. An unknown own server leaves the array
    // empty instead of holding an empty string.
    QJsonArray via;
    if (const QString server = myServerName(client); !server.isEmpty())
        via.append(server);
    linkBoth(client, spaceId, roomId, {{u"via"_s, via}}, {{u"via"_s, via}, {u"canonical"_s, true}}, std::move(done));
}

void removeRoomFromSpace(matrix::Client *client, const QString &spaceId, const QString &roomId, VoidDone done)
{
    // Matrix state cannot be deleted, only replaced: content without `via` makes a link void.
    linkBoth(client, spaceId, roomId, {}, {}, std::move(done));
}

void setFavourite(matrix::Client *client, const QString &roomId, bool on, VoidDone done)
{
    if (!client)
        return done({});
    const QString path = matrix::api::v3({u"user"_s, client->userId(), u"rooms"_s, roomId, u"tags"_s, u"m.favourite"_s});
    // Tag order runs from 0 to 1, so 0.5 places the room midway.
    roomreq::send(*client, on ? matrix::HttpRequest::json("PUT", path, {{u"order"_s, 0.5}}) : roomreq::deleteRequest(path),
                  roomreq::JsonDone(client, [done](matrix::Result<QJsonObject> r) {
                      done(r.ok() ? roomreq::ok() : matrix::VoidResult::failure(*r.error));
                  }));
}

} // namespace quillo::client
