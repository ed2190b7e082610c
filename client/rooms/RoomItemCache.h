#pragma once

#include "client/rooms/RoomRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

namespace quillo::matrix {
class Client;
} // namespace quillo::matrix

namespace quillo::client {

// The room list's items kept between reads: after a sync only the rooms the client reported as
// changed are built again, so one new message in one room of 1,000 costs one item, not 1,000.
class RoomItemCache : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // What listRooms(client) answers, building only the items of rooms changed since the last
    // call for the same client.
    QList<RoomItem> list(const matrix::Client *client);
    // The next list() builds every item again (for changes the client does not report).
    void invalidate() { m_all = true; }

private:
    void attach(const matrix::Client *client);

    QPointer<const matrix::Client> m_client;
    QHash<QString, RoomItem> m_items;
    QSet<QString> m_changed;
    bool m_all = true;
};

} // namespace quillo::client
