/*
 * Builds the JSON bodies for new spaces, channels, groups and direct chats, and posts them to the
 * server. The create calls for a space, channel or group check the client, build their body and
 * pass it to createRoom, which turns the server's reply into a room id or an error. The body
 * builders need no client and touch no shared state.
 */
#include "client/rooms/RoomCreation.h"

#include "client/rooms/RoomRequests.h"
#include "matrix/Client.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <QSet>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

// Goes into initial_state, which the server applies while it creates the room, so there is no
// moment in which an unencrypted message could be sent first.
QJsonArray encryptionState()
{
    return QJsonArray{QJsonObject{{u"type"_s, u"m.room.encryption"_s},
                                  {u"state_key"_s, QString()},
                                  {u"content"_s, QJsonObject{{u"algorithm"_s, u"m.megolm.v1.aes-sha2"_s}}}}};
}

// Everyone may join a call in the rooms we create.
QJsonObject callPowerLevels()
{
    // State events need level 50 by default while ordinary members have 0, so without these
    // entries a plain member could not announce that they joined a call.
    return QJsonObject{{u"events"_s, QJsonObject{{u"org.matrix.msc3401.call.member"_s, 0},
                                                 {u"m.call.member"_s, 0},
                                                 {u"m.rtc.member"_s, 0}}}};
}

} // namespace

QJsonObject spaceCreationBody(const QString &name, bool isPublic)
{
    // The room type in creation_content is what makes the room a space, and it cannot be changed
    // after creation.
    return QJsonObject{{u"name"_s, name.trimmed()},
                       {u"creation_content"_s, QJsonObject{{u"type"_s, u"m.space"_s}}},
                       {u"preset"_s, isPublic ? u"public_chat"_s : u"private_chat"_s},
                       {u"visibility"_s, isPublic ? u"public"_s : u"private"_s}};
}

QJsonObject channelCreationBody(const QString &name, bool encrypted)
{
    QJsonObject body{{u"name"_s, name}, {u"power_level_content_override"_s, callPowerLevels()}};
    // An encrypted channel is invite-only; an unencrypted one can be joined by anyone and is
    // listed in the public room directory.
    if (encrypted) {
        body.insert(u"preset"_s, u"private_chat"_s);
        body.insert(u"initial_state"_s, encryptionState());
    } else {
        body.insert(u"preset"_s, u"public_chat"_s);
        body.insert(u"visibility"_s, u"public"_s);
    }
    return body;
}

QJsonObject groupCreationBody(const QStringList &userIds, const QString &name)
{
    QJsonArray invite;
    QSet<QString> seen;
    // Empty and repeated ids are dropped and the order is kept: [a, "", b, a] invites [a, b].
    for (const QString &id : userIds) {
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        invite.append(id);
    }
    QJsonObject body{{u"preset"_s, u"private_chat"_s},
                     {u"invite"_s, invite},
                     {u"initial_state"_s, encryptionState()},
                     {u"power_level_content_override"_s, callPowerLevels()}};
    // Without a name the key is left out, so clients name the room after its members.
    if (!name.isEmpty())
        body.insert(u"name"_s, name);
    return body;
}

QJsonObject directCreationBody(const QString &userId)
{
    // This preset gives the invited user the creator's power level, so no level override is needed
    // for calls.
    return QJsonObject{{u"preset"_s, u"trusted_private_chat"_s},
                       {u"invite"_s, QJsonArray{userId}},
                       {u"is_direct"_s, true},
                       {u"initial_state"_s, encryptionState()}};
}

void createRoom(matrix::Client &client, const QJsonObject &body, RoomIdDone done)
{
    matrix::api::createRoom(client.http(), body,
                            roomreq::JsonDone(&client, [done](matrix::Result<QJsonObject> r) {
                                if (!r.ok()) {
                                    done(matrix::Result<QString>::failure(*r.error));
                                    return;
                                }
                                const QString id = matrix::json::str(r.value, "room_id"_L1);
                                // A success reply without a room id becomes a failure, so callers
                                // that get an ok result can rely on a non-empty id.
                                if (id.isEmpty())
                                    done(matrix::Result<QString>::failure(
                                        matrix::MatrixError::local(u"The server created no room"_s)));
                                else
                                    done(matrix::Result<QString>{id, {}});
                            }));
}

void createSpace(matrix::Client *client, const QString &name, bool isPublic, RoomIdDone done)
{
    if (!client)
        return done(matrix::Result<QString>::failure(roomreq::notConnected()));
    createRoom(*client, spaceCreationBody(name, isPublic), std::move(done));
}

void createChannel(matrix::Client *client, const QString &name, bool encrypted, RoomIdDone done)
{
    if (!client)
        return done(matrix::Result<QString>::failure(roomreq::notConnected()));
    createRoom(*client, channelCreationBody(name, encrypted), std::move(done));
}

void createGroup(matrix::Client *client, const QStringList &userIds, const QString &name, RoomIdDone done)
{
    if (!client)
        return done(matrix::Result<QString>::failure(roomreq::notConnected()));
    createRoom(*client, groupCreationBody(userIds, name), std::move(done));
}

} // namespace quillo::client
