/*
 * Carries out membership changes: accepting or declining invites, leaving, and joining rooms or
 * whole spaces. The entry points check for a client and hand the request on, with the callbacks
 * bound to that client. Two of them continue after the join: an accepted DM invite is also
 * recorded in m.direct, and a joined space is followed by its channels one at a time, with the
 * state of that run shared between callbacks.
 */
#include "client/rooms/Membership.h"

#include "client/rooms/DirectUpdate.h"
#include "client/rooms/RoomNaming.h"
#include "client/rooms/RoomRequests.h"
#include "client/rooms/SpaceHierarchy.h"
#include "core/Logging.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"

#include <memory>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

using VoidDone = matrix::Callback<matrix::VoidResult>;

// Serves both declining and leaving, because Matrix rejects an invite by leaving the room. Without
// a client it reports a default result, not a failure.
void leave(matrix::Client *client, const QString &roomId, VoidDone done)
{
    if (!client)
        return done({});
    matrix::api::leave(client->http(), roomId, roomreq::JsonDone(client, [done](matrix::Result<QJsonObject> r) {
                           done(r.ok() ? roomreq::ok() : matrix::VoidResult::failure(*r.error));
                       }));
}

// Joins the listed rooms one after another, collecting the ones that failed.
struct ChannelJoins
{
    // Held by shared pointer, since the run outlives the call that began it: each pending join
    // callback keeps it alive.
    matrix::Client *client;
    QStringList pending;
    QStringList failed;
    VoidDone done;
};

void joinNextChannel(const std::shared_ptr<ChannelJoins> &run)
{
    // Sends at most one request per call and returns; the answer calls this function again for the
    // rest. With a, b and c pending and a already joined, a is skipped, b is requested, and c
    // waits until b has succeeded or failed.
    while (!run->pending.isEmpty()) {
        const QString id = run->pending.takeFirst();
        const matrix::Room *room = run->client->room(id);
        if (room && room->membership() == "join"_L1)
            continue;
        roomreq::join(*run->client, id, matrix::Callback<matrix::Result<QString>>(run->client, [run, id](matrix::Result<QString> r) {
                          if (!r.ok())
                              run->failed.append(id + ": "_L1 + r.error->message());
                          joinNextChannel(run);
                      }));
        return;
    }
    if (!run->failed.isEmpty())
        qCWarning(lcChat).noquote() << "joinSpaceWithChannels: some channels failed to join" << run->failed;
    // Failed channels are logged but not reported: the caller gets success because the space
    // itself was joined.
    run->done({});
}

} // namespace

void acceptInvite(matrix::Client *client, const QString &roomId, VoidDone done)
{
    if (!client)
        return done({});
    // The invite event is gone once the join comes back through sync: note the inviter first.
    const matrix::Room *room = client->room(roomId);
    // Stays empty when the client does not know the room; the invite is then accepted without
    // touching m.direct.
    const QString inviter = room ? dmInviter(*room) : QString();
    roomreq::join(*client, roomId, matrix::Callback<matrix::Result<QString>>(client, [client, inviter, done](matrix::Result<QString> r) {
                      if (!r.ok())
                          return done(matrix::VoidResult::failure(*r.error));
                      if (inviter.isEmpty())
                          return done({});
                      // Uses the room id from the join's answer. The caller hears back when the
                      // m.direct update has ended and gets that update's result.
                      addToDirect(*client, inviter, r.value, done);
                  }));
}

void declineInvite(matrix::Client *client, const QString &roomId, VoidDone done)
{
    leave(client, roomId, std::move(done));
}

void leaveRoom(matrix::Client *client, const QString &roomId, VoidDone done)
{
    leave(client, roomId, std::move(done));
}

void joinPublicRoom(matrix::Client *client, const QString &idOrAlias, matrix::Callback<matrix::Result<QString>> done)
{
    if (!client)
        return done(matrix::Result<QString>::failure(roomreq::notConnected()));
    roomreq::join(*client, idOrAlias, std::move(done));
}

void joinSpaceWithChannels(matrix::Client *client, const QString &spaceId, const QStringList &roomIds, VoidDone done)
{
    if (!client)
        return done(matrix::VoidResult::failure(roomreq::notConnected()));
    roomreq::join(*client, spaceId,
                  matrix::Callback<matrix::Result<QString>>(client, [client, spaceId, roomIds, done](matrix::Result<QString> r) {
                      // If the space cannot be joined, none of its channels is tried.
                      if (!r.ok())
                          return done(matrix::VoidResult::failure(*r.error));
                      // What was cached about the space dates from before the join, so it is
                      // dropped before the channels are started.
                      spaceMetaCache().drop(spaceId);
                      joinNextChannel(std::make_shared<ChannelJoins>(ChannelJoins{client, roomIds, {}, done}));
                  }));
}

} // namespace quillo::client
