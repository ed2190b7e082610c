#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Lists the room in the space, then points the room back at the space (canonical). The second
// write may fail for want of rights in the room: that is ignored, the space side stands.
void addRoomToSpace(matrix::Client *client, const QString &spaceId, const QString &roomId, matrix::Callback<matrix::VoidResult> done);
// Empties both links, the room side again on a best-effort basis.
void removeRoomFromSpace(matrix::Client *client, const QString &spaceId, const QString &roomId, matrix::Callback<matrix::VoidResult> done);

// Favourite tag on or off.
void setFavourite(matrix::Client *client, const QString &roomId, bool on, matrix::Callback<matrix::VoidResult> done);

} // namespace quillo::client
