#pragma once

#include "client/FirstSyncWork.h"
#include "matrix/Async.h"

#include <QJsonObject>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

inline constexpr int STUCK_UNREAD_MAX_ROOMS = 25;
inline constexpr int STUCK_UNREAD_PAUSE_MS = 150;

// The filter of the minimal sync that finds server-side notification counts.
QString stuckUnreadFilter();

// Clears notification counts the server keeps for rooms that are read here: a fresh minimal
// sync of its own, then a private receipt on the last event of each such room (at most 25,
// `pauseMs` apart). Answers {"cleared": [room ids]}; never fails.
void clearStuckUnread(
    matrix::Client *client, matrix::Callback<QJsonObject> done, int pauseMs = STUCK_UNREAD_PAUSE_MS);

// The joined rooms of a sync answer in the order the server wrote them (a parsed object keeps
// no order); rooms the text does not show in order follow sorted.
QStringList joinedRoomsInOrder(const QByteArray &body, const QJsonObject &join);

// The first-sync entry that runs clearStuckUnread and answers how many rooms it cleared.
std::function<void(matrix::Client &, std::function<void(int)>)> stuckUnreadWork();

} // namespace quillo::client
