#pragma once

#include "matrix/events/RoomEvent.h"

#include <QJsonObject>

#include <functional>

namespace quillo::matrix {
class Client;
}

namespace quillo::client {

// Work that other parts of the chat client plug in. Each slot is optional and gets the client
// that runs when it fires (never a stopped one).
struct FirstSyncWork
{
    // 2000, 8000 and 20000 ms after "PREPARED".
    std::function<void(matrix::Client &)> surfaceVerification;
    // 4000 ms.
    std::function<void(matrix::Client &)> callMembershipSweep;
    // 5000 ms; answers how many rooms it cleared (through the callback, possibly later).
    std::function<void(matrix::Client &, std::function<void(int cleared)>)> clearStuckUnread;
    // 6000 ms and 7000 ms.
    std::function<void(matrix::Client &)> resumeBattleshipAnswers;
    std::function<void(matrix::Client &)> rebuildGamesIndex;
};

// Checks run on live events, filled by the calls and games parts.
struct EventChecks
{
    // Answers true when the event is a game event (then onGameEvent is called).
    std::function<bool(matrix::Client &, const QString &roomId, const matrix::RoomEvent &)> gameCheck;
    std::function<void(matrix::Client &, const QString &roomId, const matrix::RoomEvent &)> ringCheck;
    // Normalises the sidebar record before onSidebarPrefs.
    std::function<QJsonObject(const QJsonObject &)> normaliseSidebarPrefs;
    // Starts and stops the presence tracker.
    std::function<void(matrix::Client &)> startPresenceTracker;
    std::function<void()> stopPresenceTracker;
};

} // namespace quillo::client
