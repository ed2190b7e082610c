#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QStringList>

namespace quillo::matrix {
class Client;
class Room;
}

namespace quillo::client {

// The room's pinned event ids as stored in its `m.room.pinned_events` state (only string
// entries); empty when the event is missing or malformed.
QStringList pinnedEventIds(const matrix::Room &room);

// Appends the message to the room's pins; one already pinned sends nothing.
void pinMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done);
// Writes the pins without the message (also when it was not among them).
void unpinMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client
