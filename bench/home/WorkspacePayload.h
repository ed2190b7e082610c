#pragma once

#include <QByteArray>

namespace quillo::bench {

// An initial sync of a workspace: `rooms` rooms (every tenth a direct conversation listed in
// m.direct, the rest named channels with five members), `events` messages each; about 14 MB
// for 1,000 x 30. The own user is "@me:bench.example".
QByteArray workspaceSync(int rooms, int events);
// A later sync batch: `perRoom` new messages in each of the first `rooms` rooms.
QByteArray busySync(int rooms, int perRoom, const QByteArray &nextBatch);

} // namespace quillo::bench
