// What the open conversation's banners show (its pins, its threads with unread replies) and
// the look at a room from outside that a conversation link needs before joining.
#include "client/rooms/Directory.h"
#include "client/rooms/Pins.h"
#include "matrix/Client.h"
#include "matrix/rooms/Room.h"
#include "state/ChatStore.h"

#include <QPointer>

namespace quillo::state {

using namespace Qt::StringLiterals;

// Rebuilds all the values from the client, then compares them with the stored ones, so calling it
// often is harmless: the signal goes out only on a difference.
void ChatStore::refreshRoomInfo()
{
    const matrix::Client *c = client();
    // Without a client or an active room `room` stays null, and everything below comes out empty
    // or false. That is how the values of a conversation just left are cleared.
    const matrix::Room *room = c && !m_activeRoomId.isEmpty() ? c->room(m_activeRoomId) : nullptr;
    const QStringList pinnedIds = room ? client::pinnedEventIds(*room) : QStringList();
    const bool canPin = room && room->state().canSendState(c->userId(), u"m.room.pinned_events"_s);
    // Newest reply first; threads the client has no summary of yet go last.
    QList<std::pair<qint64, QVariantMap>> threads;
    if (room) {
        for (auto it = room->threadUnread().cbegin(); it != room->threadUnread().cend(); ++it) {
            if (it.value().notificationCount <= 0)
                continue;
            const std::optional<matrix::ThreadSummary> summary = room->relations().thread(it.key());
            // The time is kept beside the map only as a sort key and does not reach the stored
            // list. A thread without a summary gets 0, which places it after those with a real
            // time.
            threads.append({ summary ? summary->latestTs : 0,
                QVariantMap { { u"rootId"_s, it.key() }, { u"newCount"_s, it.value().notificationCount },
                    { u"highlight"_s, it.value().highlightCount > 0 } } });
        }
    }
    // Times 100, 0 and 200 come out as 200, 100, 0. Equal times fall back to the root id, so the
    // order does not depend on how the unread threads are iterated and the comparison below sees
    // no false change.
    std::stable_sort(threads.begin(), threads.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first
                                  : a.second.value(u"rootId"_s).toString() < b.second.value(u"rootId"_s).toString();
    });
    QVariantList unread;
    for (const auto &t : std::as_const(threads))
        unread.append(t.second);
    if (pinnedIds == m_pinnedIds && canPin == m_canPin && unread == m_unreadThreads)
        return;
    m_pinnedIds = pinnedIds;
    m_pinnedCount = int(pinnedIds.size());
    m_canPin = canPin;
    m_unreadThreads = unread;
    emit roomInfoChanged();
}

void ChatStore::openThread(const QString &rootId)
{
    if (rootId.isEmpty() || m_activeRoomId.isEmpty())
        return;
    // The details close and the root is set before the signal, so its receivers see both changes
    // at once.
    m_detailsOpen = false;
    m_threadRootId = rootId;
    emit activeRoomChanged();
}

void ChatStore::openPinned()
{
    // The panel needs an open conversation, and a repeated call emits nothing.
    if (m_activeRoomId.isEmpty() || m_pinnedPanelOpen)
        return;
    m_pinnedPanelOpen = true;
    emit roomInfoChanged();
}

void ChatStore::closePinned()
{
    if (!m_pinnedPanelOpen)
        return;
    m_pinnedPanelOpen = false;
    emit roomInfoChanged();
}

void ChatStore::pinMessage(const QString &eventId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    // The pin goes to the room active at the call. An empty error text tells the callback that it
    // succeeded; `unpinMessage` answers the same way.
    client::pinMessage(client(), m_activeRoomId, eventId, matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
        if (self)
            self->answer(callback, r.ok() ? QString() : r.error->message());
    }));
}

void ChatStore::unpinMessage(const QString &eventId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::unpinMessage(client(), m_activeRoomId, eventId, matrix::Callback<matrix::VoidResult>(this, [self, callback](matrix::VoidResult r) {
        if (self)
            self->answer(callback, r.ok() ? QString() : r.error->message());
    }));
}

// Invitations sit in the same list as joined rooms, so finding the id is not enough.
bool ChatStore::isJoinedRoom(const QString &roomId) const
{
    const auto &rooms = m_rooms.items();
    return std::any_of(rooms.cbegin(), rooms.cend(),
        [&](const client::RoomItem &r) { return r.id == roomId && !r.pendingInvite; });
}

void ChatStore::getRoomPreview(const QString &idOrAlias, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::getRoomPreview(client(), idOrAlias,
        matrix::Callback<std::optional<client::RoomPreviewInfo>>(
            this, [self, callback](std::optional<client::RoomPreviewInfo> preview) {
                // A missing preview is answered as a null value with an empty error, so the
                // callback has to test the value itself.
                if (self)
                    self->answer(callback, {}, preview ? QVariant::fromValue(*preview) : QVariant());
            }));
}

} // namespace quillo::state
