#pragma once

#include "matrix/Async.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Extends a room's live timeline backwards by up to `limit` events; answers whether the main
// timeline (without thread replies, which go to their threads) grew. A call while one is running
// for the room joins it; after a failure the next request waits until 3 s have passed; no request
// once the room's start is reached. False without a client or room.
void loadOlderMessages(matrix::Client *client, const QString &roomId, int limit, matrix::Callback<bool> done);
inline void loadOlderMessages(matrix::Client *client, const QString &roomId, matrix::Callback<bool> done)
{
    loadOlderMessages(client, roomId, 30, std::move(done));
}

} // namespace quillo::client
