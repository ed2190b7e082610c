#pragma once

#include "client/rooms/RoomRecords.h"
#include "state/models/KeyedListModel.h"

namespace quillo::state {

// Rooms of one list (all rooms, or one section of the sidebar), as the store orders them.
// Roles carry the `RoomItem` fields under their own names (the id as `roomId`).
class RoomListModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        IsDirectRole,
        LastTsRole,
        UnreadRole,
        MentionHighlightRole,
        TopicRole,
        MemberCountRole,
        AvatarUrlRole,
        PendingInviteRole,
        IsEncryptedRole,
        IsFavouriteRole,
        DmUserIdRole,
        ExternalRole,
        PreviewRole,
        DmPartnerPendingRole,
        ParentSpaceIdRole,
    };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    int count() const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<client::RoomItem> &items() const { return m_rows; }
    void setItems(const QList<client::RoomItem> &items);
    // The row's record as QML sees a `RoomItem`; null outside the list.
    Q_INVOKABLE QVariant get(int row) const;

private:
    QList<client::RoomItem> m_rows;
};

} // namespace quillo::state
