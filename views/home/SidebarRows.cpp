/*
 * Flattens the chat store's rooms, invitations and space channels into one list of keyed rows for
 * a sidebar. A store signal or a change of mode runs the same full `rebuild`: `build` computes the
 * whole list from the store and the user's preferences, and `syncRows` brings `m_rows` in line
 * with it by key. Inside a space the sections come in a fixed order; elsewhere the preferences set
 * it. Narrow mode leaves out invitations and quick links.
 */
#include "views/home/SidebarRows.h"

#include "state/ChatStore.h"

namespace quillo::views {

using namespace Qt::StringLiterals;
using client::RoomItem;

SidebarRows::SidebarRows(QObject *parent)
    : state::KeyedListModel(parent)
{
}

QObject *SidebarRows::chat() const
{
    return m_chat;
}

void SidebarRows::setChat(QObject *chat)
{
    auto *store = qobject_cast<state::ChatStore *>(chat);
    if (store == m_chat)
        return;
    // Only the current store may trigger rebuilds; without this the old one would keep doing so.
    if (m_chat)
        disconnect(m_chat, nullptr, this, nullptr);
    m_chat = store;
    if (m_chat) {
        // The braced list deduces a single type, so only signals with the same signature can be
        // added here.
        for (auto signal : { &state::ChatStore::listsChanged, &state::ChatStore::activeSpaceChanged,
                 &state::ChatStore::spaceChildrenChanged, &state::ChatStore::sidebarPrefsChanged,
                 &state::ChatStore::activeRoomChanged })
            connect(m_chat, signal, this, &SidebarRows::rebuild);
    }
    rebuild();
    emit chatChanged();
}

void SidebarRows::setSimpleChannels(bool on)
{
    if (m_simple == on)
        return;
    m_simple = on;
    rebuild();
    emit simpleChannelsChanged();
}

void SidebarRows::setNarrow(bool on)
{
    if (m_narrow == on)
        return;
    m_narrow = on;
    rebuild();
    emit narrowChanged();
}

// Rows of different kinds share one set of roles: a header, for example, gives a default
// `RoomItem`, so `kind` decides which roles carry meaning.
QVariant SidebarRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SidebarRow &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case KindRole:
        return r.kind;
    case SectionRole:
        return r.section;
    case RoomRole:
        return QVariant::fromValue(r.room);
    case ChildRole:
        return QVariant::fromValue(r.child);
    case TextRole:
        return r.text;
    case CountRole:
        return r.count;
    case FoldedRole:
        return r.folded;
    default:
        return {};
    }
}

QHash<int, QByteArray> SidebarRows::roleNames() const
{
    return { { KeyRole, "key" }, { KindRole, "kind" }, { SectionRole, "section" }, { RoomRole, "room" },
        { ChildRole, "child" }, { TextRole, "text" }, { CountRole, "count" }, { FoldedRole, "folded" } };
}

void SidebarRows::rebuild()
{
    const bool hadSpaces = m_anySpaces;
    m_anySpaces = m_chat && m_chat->spacesModel()->count() > 0;
    syncRows(m_rows, build(), [](const SidebarRow &r) { return r.key; });
    // A flip is announced even when the number of rows stays the same, since `m_anySpaces` can
    // change without it.
    if (hadSpaces != m_anySpaces)
        emit countChanged();
}

QList<SidebarRow> SidebarRows::build() const
{
    // The rows below fill their fields by position: key, kind, section, room, child, text, count,
    // folded.
    QList<SidebarRow> out;
    if (!m_chat)
        return out;
    state::ChatStore &chat = *m_chat;
    const QString spaceId = chat.activeSpaceId();
    const QVariant activeSpace = chat.activeSpace();
    // Simple mode is laid out like home even while a space is active.
    const bool inSpace = spaceId != "home"_L1 && !m_simple;
    const client::SidebarPrefs &prefs = chat.sidebarSync().prefs();
    auto folded = [&](const QString &key) { return prefs.folded.contains(key); };
    auto header = [&](const QString &key, int count = 0) {
        out.append(SidebarRow { u"header:"_s + key, u"header"_s, key, {}, {}, {}, count, folded(key) });
    };
    auto roomRows = [&](const QString &section, const QList<RoomItem> &rooms) {
        // The section is part of the key so that a room listed under two sections gets two
        // distinct rows, such as "fav:x" and "convo:x".
        for (const RoomItem &r : rooms)
            out.append(SidebarRow { section + u':' + r.id, u"room"_s, section, r, {}, {}, 0, false });
    };
    auto empty = [&](const QString &section, const QString &text) {
        out.append(SidebarRow { u"empty:"_s + section, u"empty"_s, section, {}, {}, text, 0, false });
    };

    // The invitation to the active space comes first.
    if (!m_narrow && activeSpace.isValid() && activeSpace.value<client::SpaceItem>().pendingInvite) {
        const client::SpaceItem space = activeSpace.value<client::SpaceItem>();
        out.append(SidebarRow {
            u"spaceInvite:"_s + space.id, u"spaceInvite"_s, u"spaceInvite"_s, {}, {}, space.name, 0, false });
    }

    auto invitations = [&] {
        const QList<RoomItem> &incoming = chat.invitesModel()->items();
        const QList<RoomItem> &sent = chat.sentInvitesModel()->items();
        if (m_narrow || (incoming.isEmpty() && sent.isEmpty()))
            return;
        // The one header counts both directions: 2 received and 1 sent give 3.
        header(u"invites"_s, int(incoming.size() + sent.size()));
        for (const RoomItem &r : incoming)
            out.append(SidebarRow { u"invite:"_s + r.id, u"invite"_s, u"invites"_s, r, {}, {}, 0, false });
        for (const RoomItem &r : sent)
            out.append(
                SidebarRow { u"sentInvite:"_s + r.id, u"sentInvite"_s, u"invites"_s, r, {}, {}, 0, false });
    };
    auto quickLinks = [&] {
        if (m_simple || m_narrow)
            return;
        out.append(SidebarRow { u"quick:threads"_s, u"quick"_s, u"quick"_s, {}, {}, u"threads"_s,
            chat.branchThreadUnread(), false });
        out.append(SidebarRow {
            u"quick:mentions"_s, u"quick"_s, u"quick"_s, {}, {}, u"mentions"_s, chat.mentionCount(), false });
    };
    // `respectHidden` is false inside a space, where hiding this section, the conversations or the
    // direct messages has no effect; folding them works in both places.
    auto favourites = [&](bool respectHidden) {
        const QList<RoomItem> &favs = chat.favoritesModel()->items();
        if (favs.isEmpty() || (respectHidden && prefs.hidden.contains(u"fav"_s)))
            return;
        header(u"fav"_s, int(favs.size()));
        if (!folded(u"fav"_s))
            roomRows(u"fav"_s, favs);
    };
    auto conversations = [&](bool respectHidden) {
        if (respectHidden && prefs.hidden.contains(u"convo"_s))
            return;
        const QList<RoomItem> &rooms
            = m_simple ? chat.branchlessModel()->items() : chat.channelsModel()->items();
        // Outside a space an empty section is left out altogether; inside one it keeps its header,
        // with the placeholder text when unfolded.
        if (!inSpace && rooms.isEmpty())
            return;
        header(u"convo"_s, int(rooms.size()));
        if (folded(u"convo"_s))
            return;
        roomRows(u"convo"_s, rooms);
        if (rooms.isEmpty())
            empty(u"convo"_s, QStringLiteral("No conversations yet."));
    };
    auto directs = [&](bool respectHidden) {
        if (respectHidden && prefs.hidden.contains(u"dm"_s))
            return;
        const QList<RoomItem> &all = chat.directsModel()->items();
        // The header counts every direct chat, also when the section is folded or cut short below.
        header(u"dm"_s, int(all.size()));
        if (folded(u"dm"_s))
            return;
        if (!inSpace) {
            roomRows(u"dm"_s, all);
        } else {
            // Inside a space the list is cut to the first `kSpaceDmLimit` chats, but one with
            // unread messages, a mention or the open room stays wherever it ranks. The model's
            // order is kept.
            QList<RoomItem> shown;
            for (int i = 0; i < all.size(); ++i) {
                const RoomItem &r = all.at(i);
                if (r.unread > 0 || r.mentionHighlight > 0 || r.id == chat.activeRoomId()
                    || i < kSpaceDmLimit)
                    shown << r;
            }
            roomRows(u"dm"_s, shown);
            // The row carries the full total, not the number held back: 7 shown of 12 gives 12.
            if (shown.size() < all.size())
                out.append(
                    SidebarRow { u"allDms"_s, u"allDms"_s, u"dm"_s, {}, {}, {}, int(all.size()), false });
        }
        if (all.isEmpty())
            empty(u"dm"_s, QStringLiteral("No direct messages yet."));
    };
    auto discover = [&] {
        const QVariantList joinable = chat.joinableSpaceChannels();
        if (joinable.isEmpty())
            return;
        header(u"discover"_s, int(joinable.size()));
        for (const QVariant &v : joinable) {
            const auto child = v.value<client::SpaceChildItem>();
            out.append(SidebarRow {
                u"discover:"_s + child.id, u"discover"_s, u"discover"_s, {}, child, {}, 0, false });
        }
    };

    if (inSpace) {
        conversations(false);
        discover();
        // Narrow mode ends here, so below any section of its own conversations a space shows only
        // the channels that can be joined.
        if (m_narrow)
            return out;
        out.append(SidebarRow { u"everywhere"_s, u"everywhere"_s, {}, {}, {}, {}, 0, false });
        invitations();
        quickLinks();
        favourites(false);
        directs(false);
        return out;
    }
    invitations();
    quickLinks();
    QSet<QString> placed; // a key stored twice is shown once
    // The stored order also decides which of these sections can appear at all: one whose key is
    // missing is not shown, and an unknown key is passed over without effect.
    for (const QString &key : prefs.order) {
        if (placed.contains(key))
            continue;
        placed.insert(key);
        if (key == "fav"_L1)
            favourites(true);
        else if (key == "convo"_L1)
            conversations(true);
        else if (key == "dm"_L1)
            directs(true);
    }
    return out;
}

} // namespace quillo::views
