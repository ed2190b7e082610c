#pragma once

#include "matrix/sync/SyncResponse.h"

namespace quillo::matrix {

// The small, non-event parts of a joined room (receipts and typing, account data, summary,
// counts), read the same way whichever parser found the room.
void readJoinedExtras(JoinedRoomUpdate &u, const QJsonObject &room);

} // namespace quillo::matrix
