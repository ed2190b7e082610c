#pragma once

#include "client/EventHooks.h"
#include "matrix/events/RoomEvent.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quillo::matrix {
class Client;
class Room;
}

namespace quillo::client {

// Event ids already notified as thread replies; forgotten all at once past 1000.
class NotifiedSet
{
public:
    static constexpr int kLimit = 1000;
    bool contains(const QString &id) const { return m_ids.contains(id); }
    void insert(const QString &id);
    int size() const { return int(m_ids.size()); }
    void clear() { m_ids.clear(); }

private:
    QSet<QString> m_ids;
};

// The notice for a live timeline message, or none (own, edit, thread reply, not a message,
// not ready).
std::optional<Notice> messageNotice(const matrix::Client &client, const QString &roomId, const matrix::RoomEvent &event,
                                    bool ready);

// The notice for a new thread reply, or none; remembers what it notified in `notified`.
std::optional<Notice> threadReplyNotice(const matrix::Client &client, const QString &roomId, const matrix::RoomEvent &event,
                                        bool ready, qint64 nowMs, NotifiedSet &notified);

} // namespace quillo::client
