/*
 * Collects unread counts across the client's rooms into one JSON object for inspection. Rooms with
 * neither notifications nor highlights are left out; the rest are described by their counts, state
 * and last timeline event.
 */
#include "client/messages/Diagnostics.h"

#include "client/rooms/RoomNaming.h"
#include "matrix/Client.h"

#include <QJsonArray>

namespace quillo::client {

using namespace Qt::StringLiterals;

QJsonObject unreadDiag(const matrix::Client *client)
{
    int total = 0;
    QJsonArray rooms;
    const QList<matrix::Room *> all = client ? client->rooms() : QList<matrix::Room *>();
    for (const matrix::Room *room : all) {
        const matrix::UnreadCounts counts = room->totalUnread();
        if (counts.notificationCount <= 0 && counts.highlightCount <= 0)
            continue;
        // Counts threads, not their notifications: threads with 4, 0 and 1 give 2.
        int unreadThreads = 0;
        for (const matrix::UnreadCounts &t : room->threadUnread())
            unreadThreads += t.notificationCount > 0 ? 1 : 0;
        // Null for an empty timeline; the type and decrypt failure are then JSON null and
        // lastEventFromMe is false.
        const matrix::RoomEvent *last = room->timeline().last();
        // Highlights do not enter the sum: a room with 3 notifications and 1 highlight and a room
        // with 0 and 2 are both listed, but the total is 3.
        total += counts.notificationCount;
        rooms.append(QJsonObject{
            {"name"_L1, roomDisplayName(*room)},
            {"roomId"_L1, room->id()},
            {"membership"_L1, room->membership()},
            {"total"_L1, counts.notificationCount},
            {"highlight"_L1, counts.highlightCount},
            {"threadUnreadCount"_L1, unreadThreads},
            {"isSpace"_L1, room->isSpace()},
            {"encrypted"_L1, room->isEncrypted()},
            {"lastEventType"_L1, last ? QJsonValue(last->type) : QJsonValue()},
            {"lastEventDecryptFailure"_L1, last && !last->decryptionFailure.isEmpty() ? QJsonValue(last->decryptionFailure) : QJsonValue()},
            {"lastEventFromMe"_L1, last && last->sender == client->userId()},
            {"memberCount"_L1, room->joinedCount()},
        });
    }
    return {{"total"_L1, total}, {"rooms"_L1, rooms}};
}

} // namespace quillo::client
