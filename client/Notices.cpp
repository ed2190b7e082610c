/*
 * Decides whether a live room event deserves a notice and fills in its text. Both entry points
 * turn events away by cheap checks first, then look up the room and hand over to one shared
 * builder, so a message and a thread reply get their names, body and flags in the same way. Only
 * the thread path keeps state: it reads and fills the caller's set of notified ids.
 */
#include "client/Notices.h"

#include "client/rooms/RoomNaming.h"

#include "matrix/Client.h"
#include "matrix/events/Contents.h"

namespace quillo::client {

using namespace Qt::StringLiterals;

// The id that brings the set to 1001 is dropped along with the others, so size() is at most 1000
// after each call.
void NotifiedSet::insert(const QString &id)
{
    m_ids.insert(id);
    if (m_ids.size() > kLimit)
        m_ids.clear();
}

namespace {

Notice baseNotice(const matrix::Client &client, const matrix::Room &room, const matrix::RoomEvent &event)
{
    const matrix::MessageContent msg = matrix::MessageContent::fromJson(event.content);
    Notice n;
    n.roomId = room.id();
    n.roomName = room.displayName();
    if (n.roomName.isEmpty())
        n.roomName = room.id();
    const QString name = room.state().member(event.sender).displayName;
    n.senderName = name.isEmpty() ? event.sender : name;
    n.body = msg.body;
    n.isMention = msg.mentions && msg.mentions->userIds.contains(client.userId());
    n.isDirect = isDirectRoom(&client, room);
    return n;
}

QString relType(const matrix::RoomEvent &e)
{
    return e.relation ? e.relation->relType : QString();
}

} // namespace

std::optional<Notice> messageNotice(const matrix::Client &client, const QString &roomId, const matrix::RoomEvent &event,
                                    bool ready)
{
    if (!ready || event.type != "m.room.message"_L1 || event.sender.isEmpty() || event.sender == client.userId())
        return std::nullopt;
    const QString rel = relType(event);
    // Thread replies are left to threadReplyNotice, so one reply does not yield two notices.
    if (rel == "m.replace"_L1 || rel == "m.thread"_L1)
        return std::nullopt;
    const matrix::Room *room = client.room(roomId);
    if (!room)
        return std::nullopt;
    return baseNotice(client, *room, event);
}

std::optional<Notice> threadReplyNotice(const matrix::Client &client, const QString &roomId, const matrix::RoomEvent &event,
                                        bool ready, qint64 nowMs, NotifiedSet &notified)
{
    if (!ready || event.type != "m.room.message"_L1 || event.sender.isEmpty() || event.sender == client.userId())
        return std::nullopt;
    // A reply exactly 60000 ms old still passes, and one stamped ahead of nowMs gives a negative
    // age and passes too.
    if (nowMs - event.originServerTs > 60000 || notified.contains(event.eventId) || relType(event) == "m.replace"_L1)
        return std::nullopt;
    const matrix::Room *room = client.room(roomId);
    const QString root = event.threadRootId();
    if (!room || root.isEmpty())
        return std::nullopt;
    const matrix::MessageContent msg = matrix::MessageContent::fromJson(event.content);
    const bool mentioned = msg.mentions && msg.mentions->userIds.contains(client.userId());
    // Taking part is judged by what came before this reply, even when later events of the same
    // batch are already applied.
    bool takesPart = false;
    if (const auto thread = room->relations().thread(root))
        takesPart = thread->participatedBeforeLive;
    // When the event is not in the timeline nothing stops the loop early, and the whole timeline
    // is searched for the user's own root or replies.
    for (const matrix::RoomEvent &e : room->timeline().events()) {
        if (e.eventId == event.eventId)
            break;
        if (e.sender == client.userId() && (e.eventId == root || e.threadRootId() == root))
            takesPart = true;
    }
    if (!mentioned && !takesPart)
        return std::nullopt;
    // Remembered only once the checks have passed, so a refused reply can still be notified if it
    // is handed in again.
    notified.insert(event.eventId);
    Notice n = baseNotice(client, *room, event);
    n.isThreadReply = true;
    return n;
}

} // namespace quillo::client
