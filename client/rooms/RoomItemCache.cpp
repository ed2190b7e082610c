/*
 * Keeps one built item per listed room and rebuilds only those that client signals have marked
 * since the last read. Signals just record room ids or set the rebuild-all flag; the work happens
 * in list(), which refreshes stale items, clears the marks and then orders the result. Asking for
 * another client drops everything and connects to the new one.
 */
#include "client/rooms/RoomItemCache.h"

#include "client/rooms/RoomList.h"
#include "matrix/Client.h"

namespace quillo::client {

void RoomItemCache::attach(const matrix::Client *client)
{
    // The pointer is null at first and after the old client was destroyed, when Qt has already
    // removed its connections.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
    m_items.clear();
    m_changed.clear();
    m_all = true;
    // Every report that names a room may change what its item shows; the others may change all.
    auto room = [this](const QString &roomId) { m_changed.insert(roomId); };
    using C = matrix::Client;
    connect(client, &C::roomAdded, this, room);
    connect(client, &C::ownMembershipChanged, this, room);
    connect(client, &C::liveEvent, this, room);
    connect(client, &C::threadReply, this, room);
    connect(client, &C::redacted, this, room);
    connect(client, &C::redactionUndone, this, room);
    connect(client, &C::historyAdded, this, room);
    connect(client, &C::receiptsChanged, this, room);
    connect(client, &C::countsChanged, this, room);
    connect(client, &C::stateChanged, this, room);
    connect(client, &C::eventsDecrypted, this, room);
    connect(client, &C::echoChanged, this, room);
    connect(client, &C::roomAccountDataChanged, this, room);
    connect(client, &C::accountDataChanged, this, &RoomItemCache::invalidate);
    connect(client, &C::serverSupportChanged, this, &RoomItemCache::invalidate);
}

QList<RoomItem> RoomItemCache::list(const matrix::Client *client)
{
    if (!client)
        return {};
    if (client != m_client)
        attach(client);
    const QSet<QString> directSet = client->directRoomIds();
    QList<RoomItem> items;
    const QList<matrix::Room *> rooms = client->rooms();
    items.reserve(rooms.size());
    for (const matrix::Room *room : rooms) {
        if (!isListedRoom(*room)) {
            // Drops the item of a room that was left, so it is built afresh if the room is listed
            // again.
            m_items.remove(room->id());
            continue;
        }
        auto it = m_items.find(room->id());
        if (m_all || it == m_items.end() || m_changed.contains(room->id()))
            it = m_items.insert(room->id(), roomItem(*client, *room, directSet));
        items.append(*it);
    }
    m_changed.clear();
    m_all = false;
    // Collapsing and sorting compare rooms with each other, so they run over all items each time,
    // even when just one was rebuilt.
    return orderRoomList(std::move(items));
}

} // namespace quillo::client
