#pragma once

#include "client/rooms/RoomRecords.h"

#include <QSet>

namespace quillo::matrix {
class Client;
class Room;
} // namespace quillo::matrix

namespace quillo::client {

// Rooms I joined or am invited to (spaces left out), duplicate DMs collapsed to the newest one
// per partner, newest first. Runs after every sync: keep it cheap.
QList<RoomItem> listRooms(const matrix::Client *client);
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
