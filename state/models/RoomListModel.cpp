/*
 * Serves a list of room records to views, one role per field. New lists enter through setItems(),
 * where syncRows() turns the difference into row changes, and views then read the fields back
 * through data(). roleNames() gives QML the names for the same roles, so a new role needs an entry
 * in the enum, in data() and in roleNames().
 */
#include "state/models/RoomListModel.h"

namespace quillo::state {

using client::RoomItem;

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so the upper bound is the one left to check.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RoomItem &r = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return r.id;
    case NameRole:
    case Qt::DisplayRole:
        return r.name;
    case IsDirectRole:
        return r.isDirect;
    case LastTsRole:
        return r.lastTs;
    case UnreadRole:
        return r.unread;
    case MentionHighlightRole:
        return r.mentionHighlight;
    case TopicRole:
        return r.topic;
    case MemberCountRole:
        return r.memberCount;
    case AvatarUrlRole:
        return r.avatarUrl;
    case PendingInviteRole:
        return r.pendingInvite;
    case IsEncryptedRole:
        return r.isEncrypted;
    case IsFavouriteRole:
        return r.isFavourite;
    case DmUserIdRole:
        return r.dmUserId;
    case ExternalRole:
        return r.external;
    case PreviewRole:
        return r.preview;
    case DmPartnerPendingRole:
        return r.dmPartnerPending;
    case ParentSpaceIdRole:
        return r.parentSpaceId;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return { { IdRole, "roomId" }, { NameRole, "name" }, { IsDirectRole, "isDirect" },
        { LastTsRole, "lastTs" }, { UnreadRole, "unread" }, { MentionHighlightRole, "mentionHighlight" },
        { TopicRole, "topic" }, { MemberCountRole, "memberCount" }, { AvatarUrlRole, "avatarUrl" },
        { PendingInviteRole, "pendingInvite" }, { IsEncryptedRole, "isEncrypted" },
        { IsFavouriteRole, "isFavourite" }, { DmUserIdRole, "dmUserId" }, { ExternalRole, "external" },
        { PreviewRole, "preview" }, { DmPartnerPendingRole, "dmPartnerPending" },
        { ParentSpaceIdRole, "parentSpaceId" } };
}

void RoomListModel::setItems(const QList<RoomItem> &items)
{
    // Rows are matched by id: a room with a new name keeps its row and gets dataChanged, while a
    // new id is inserted.
    syncRows(m_rows, items, [](const RoomItem &r) { return r.id; });
}

QVariant RoomListModel::get(int row) const
{
    // The row comes from the caller as a plain number, so negative values are checked here as
    // well.
    return row >= 0 && row < m_rows.size() ? QVariant::fromValue(m_rows.at(row)) : QVariant();
}

} // namespace quillo::state
