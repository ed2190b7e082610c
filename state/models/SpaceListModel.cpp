/*
 * Serves spaces and their badges to views. setRows() passes new rows to syncRows(), which
 * announces the differences, and data() reads either the space record or the badge values beside
 * it.
 */
#include "state/models/SpaceListModel.h"

namespace quillo::state {

QVariant SpaceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SpaceRow &row = m_rows.at(index.row());
    const client::SpaceItem &s = row.item;
    switch (role) {
    case IdRole:
        return s.id;
    case NameRole:
    case Qt::DisplayRole:
        return s.name;
    case AvatarUrlRole:
        return s.avatarUrl;
    case ChildRoomIdsRole:
        return s.childRoomIds;
    case CanManageRole:
        return s.canManage;
    case PendingInviteRole:
        return s.pendingInvite;
    case IsPublicRole:
        return s.isPublic;
    case TopicRole:
        return s.topic;
    // The count comes from a method of the record, not from a plain field like its neighbours.
    case MemberCountRole:
        return s.memberCountValue();
    case MentionsRole:
        return row.mentions;
    case UnreadRole:
        return row.unread;
    default:
        return {};
    }
}

QHash<int, QByteArray> SpaceListModel::roleNames() const
{
    return { { IdRole, "spaceId" }, { NameRole, "name" }, { AvatarUrlRole, "avatarUrl" },
        { ChildRoomIdsRole, "childRoomIds" }, { CanManageRole, "canManage" },
        { PendingInviteRole, "pendingInvite" }, { IsPublicRole, "isPublic" }, { TopicRole, "topic" },
        { MemberCountRole, "memberCount" }, { MentionsRole, "mentions" }, { UnreadRole, "unread" } };
}

void SpaceListModel::setRows(const QList<SpaceRow> &rows)
{
    // The key is the space's id, but rows are compared whole: mentions going from 0 to 2 keeps the
    // row and emits dataChanged.
    syncRows(m_rows, rows, [](const SpaceRow &r) { return r.item.id; });
}

QVariant SpaceListModel::get(int row) const
{
    // Hands out the space without its badge; mentions and unread are reached through their roles.
    return row >= 0 && row < m_rows.size() ? QVariant::fromValue(m_rows.at(row).item) : QVariant();
}

} // namespace quillo::state
