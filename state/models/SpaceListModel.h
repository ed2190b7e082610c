#pragma once

#include "client/rooms/RoomRecords.h"
#include "state/models/KeyedListModel.h"

namespace quillo::state {

// A space with its badge: mentions in its rooms and whether any of them is unread.
struct SpaceRow {
    client::SpaceItem item;
    int mentions = 0;
    bool unread = false;
    bool operator==(const SpaceRow &) const = default;
};

// Spaces (joined or invited) with their badges. Roles: `spaceId` and the other `SpaceItem` fields under their
// own names, `mentions` and `unread`.
class SpaceListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        AvatarUrlRole,
        ChildRoomIdsRole,
        CanManageRole,
        PendingInviteRole,
        IsPublicRole,
        TopicRole,
        MemberCountRole,
        MentionsRole,
        UnreadRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int count() const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<SpaceRow> &rows() const { return m_rows; }
    void setRows(const QList<SpaceRow> &rows);
    // The row's space as QML sees a `SpaceItem`; null outside the list.
    Q_INVOKABLE QVariant get(int row) const;

private:
    QList<SpaceRow> m_rows;
};

} // namespace quillo::state
