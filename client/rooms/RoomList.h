#pragma once

#include "client/rooms/RoomRecords.h"

#include <QSet>

namespace quillo::matrix {
class Client;
class Room;
} // namespace quillo::matrix

namespace quillo::client {

// Rooms I joined or am invited to (spaces left out), duplicate DMs collapsed to the newest one
// per partner, newest first. Builds every item: after a sync, RoomItemCache builds only the
// changed ones.
QList<RoomItem> listRooms(const matrix::Client *client);
// Whether a room belongs in the room list (joined or invited, not a space).
bool isListedRoom(const matrix::Room &room);
// The items of the listed rooms, in the client's order, as the room list shows them: duplicate
// DMs collapsed, newest first.
QList<RoomItem> orderRoomList(QList<RoomItem> items);
// Spaces I joined or am invited to, by name.
QList<SpaceItem> listSpaces(const matrix::Client *client);

RoomItem roomItem(const matrix::Client &client, const matrix::Room &room, const QSet<QString> &directSet);
SpaceItem spaceItem(const matrix::Client &client, const matrix::Room &space);

// One DM per partner: the first seen, replaced (and moved to the end) only by a strictly newer
// one. Other items stay where they are.
QList<RoomItem> collapseDirectDuplicates(QList<RoomItem> items);

// The parent space of a room: its canonical m.space.parent, else the first one; "" when none.
QString parentSpaceId(const matrix::Room &room);

} // namespace quillo::client
