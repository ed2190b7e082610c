#pragma once

#include "matrix/Async.h"

#include <QString>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Where a jump to a message can land.
struct SeekResult {
    enum class Outcome {
        Loaded, // `shownId` is in the room's loaded timeline
        NotFound, // the server does not give it, or it lies further back than we page
        Failed, // the server could not be asked (network, server trouble)
    };
    Outcome outcome = Outcome::NotFound;
    // The message itself, or the root of the thread it belongs to (thread replies are not rows
    // of the room's list).
    QString shownId;
};

// Older history pages in, 100 events at a time, until the message is loaded; at most this many
// pages, so a link into years of history does not page for ever.
constexpr int kSeekPageLimit = 100;
constexpr int kSeekMaxPages = 40;

// Makes sure the message (or its thread's root) is in the room's loaded timeline. A message not
// loaded yet is first asked of the server (GET /event), so an unknown one answers at once instead
// of paging through the whole room.
void seekMessage(matrix::Client *client, const QString &roomId, const QString &eventId,
    matrix::Callback<SeekResult> done);

} // namespace quillo::client
