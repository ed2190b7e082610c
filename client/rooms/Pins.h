#pragma once

#include <QStringList>

namespace quillo::matrix {
class Room;
}

namespace quillo::client {

// The room's pinned event ids as stored in its `m.room.pinned_events` state (only string
// entries); empty when the event is missing or malformed.
QStringList pinnedEventIds(const matrix::Room &room);

} // namespace quillo::client
