/*
 * Reads a room's pinned message ids from its state and changes them by writing the whole list
 * back. Pinning and unpinning both look up the room, copy its current list, edit the copy and send
 * it as one state event, so the starting point is what the client holds at that moment. When the
 * client or the room is missing, the callback gets a failure at once and nothing is sent.
 */
#include "client/rooms/Pins.h"

#include "client/rooms/RoomRequests.h"
#include "matrix/Client.h"
#include "matrix/rooms/Room.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;

namespace {

void writePins(matrix::Client &client, const QString &roomId, const QStringList &ids,
    matrix::Callback<matrix::VoidResult> done)
{
    const QJsonObject content { { u"pinned"_s, QJsonArray::fromStringList(ids) } };
    roomreq::send(client, roomreq::stateRequest(roomId, u"m.room.pinned_events"_s, QString(), content),
        roomreq::JsonDone(&client, [done](matrix::Result<QJsonObject> r) {
            done(r.ok() ? roomreq::ok() : matrix::VoidResult::failure(*r.error));
        }));
}

} // namespace

QStringList pinnedEventIds(const matrix::Room &room)
{
    QStringList ids;
    const QJsonValue pinned = room.state().content(u"m.room.pinned_events"_s).value("pinned"_L1);
    // A missing event or a value that is no array turns into an empty array here, so the loop does
    // not run.
    for (const QJsonValue &id : pinned.toArray()) {
        if (id.isString() && !id.toString().isEmpty())
            ids.append(id.toString());
    }
    return ids;
}

void pinMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return done(matrix::VoidResult::failure(roomreq::notConnected()));
    QStringList ids = pinnedEventIds(*room);
    if (ids.contains(eventId))
        return done(roomreq::ok());
    ids.append(eventId);
    // The event is replaced as a whole, so the full list goes out: with [a, b] stored, pinning c
    // sends [a, b, c].
    writePins(*client, roomId, ids, std::move(done));
}

void unpinMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return done(matrix::VoidResult::failure(roomreq::notConnected()));
    QStringList ids = pinnedEventIds(*room);
    ids.removeAll(eventId);
    writePins(*client, roomId, ids, std::move(done));
}

} // namespace quillo::client
