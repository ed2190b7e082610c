// The chat store's part of other users' identities: the notices about changed identities in the
// open room.
#include "matrix/Client.h"
#include "matrix/rooms/Room.h"
#include "state/ChatStore.h"

namespace quillo::state {

using namespace Qt::StringLiterals;

void ChatStore::noteIdentityChanged(const QString &userId)
{
    // The user's own id and ids already noted are skipped, so the signal is emitted only when the
    // set really grows.
    if (userId == m_userId || m_identityChanged.contains(userId))
        return;
    m_identityChanged.insert(userId);
    emit identityNoticesChanged();
}

QVariantList ChatStore::identityNotices() const
{
    // The room is looked up only when some change has been noted.
    const matrix::Room *room
        = client() && !m_identityChanged.isEmpty() ? client()->room(m_activeRoomId) : nullptr;
    if (!room)
        return {};
    QVariantList out;
    for (const QString &userId : room->state().members(u"join"_s)) {
        // Only joined members of the open room are listed. Others stay in the set and show up once
        // a room they have joined is opened.
        if (userId == m_userId || !m_identityChanged.contains(userId))
            continue;
        const QString name = room->state().member(userId).displayName;
        out.append(QVariantMap { { u"userId"_s, userId }, { u"name"_s, name.isEmpty() ? userId : name } });
    }
    return out;
}

void ChatStore::dismissIdentityNotice(const QString &userId)
{
    // The set is kept per user, not per room, so one dismissal removes the notice everywhere.
    if (m_identityChanged.remove(userId))
        emit identityNoticesChanged();
}

} // namespace quillo::state
