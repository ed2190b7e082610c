/*
 * Holds what the chat views show for one signed-in account and keeps it in step with the client.
 * start() gives the client a set of hooks; these ask for a refresh of lists or timeline through
 * short timers, and the refresh reads the client again, stores the result and emits a signal.
 * applySections() turns rooms and spaces into the sidebar models, and many lookups read what it
 * last left in m_rooms. reset() stops the client, empties the state and raises m_generation, which
 * the hooks compare so that a late call for the old account does nothing.
 */
#include "state/ChatStore.h"

#include "client/ChatClient.h"
#include "client/media/MediaLoad.h"
#include "client/messages/MessageList.h"
#include "client/messages/ReadMarkers.h"
#include "client/messages/ReadPosition.h"
#include "client/profiles/OwnProfile.h"
#include "client/profiles/Presence.h"
#include "client/rooms/RoomList.h"
#include "client/rooms/SpaceHierarchy.h"
#include "core/Host.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "matrix/Client.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

namespace quillo::state {

using namespace Qt::StringLiterals;

namespace {
// The active space id that stands for no space at all; setActiveSpace() turns an empty id into it.
const QString HOME = u"home"_s;
// Holds one JSON object from user id to picture URL, shared by all accounts.
const QString KEY_AVATARS = u"quillo.avatars"_s;
const QString KEY_NOTIFICATIONS = u"quillo.notifications"_s;

QVariantList variantList(const auto &items)
{
    QVariantList out;
    out.reserve(items.size());
    for (const auto &item : items)
        out.append(QVariant::fromValue(item));
    return out;
}
} // namespace

ChatStore::ChatStore(client::ChatClient &chat, core::LocalStorage &storage, core::Host &host, QObject *parent)
    : QObject(parent)
    , m_chat(chat)
    , m_storage(storage)
    , m_host(host)
    , m_drafts(storage)
    , m_sidebar([this](const client::SidebarPrefs &prefs, matrix::Callback<matrix::VoidResult> done) {
        client::setSidebarPrefs(client(), prefs, std::move(done));
    })
{
    // Starting a running timer begins its wait again, so a burst of requests ends in one refresh
    // after the last of them. While requests come faster than the interval, none runs.
    m_listTimer.setSingleShot(true);
    m_listTimer.setInterval(kListDebounceMs);
    connect(&m_listTimer, &QTimer::timeout, this, &ChatStore::updateLists);
    m_timelineTimer.setSingleShot(true);
    m_timelineTimer.setInterval(kTimelineDebounceMs);
    connect(&m_timelineTimer, &QTimer::timeout, this, &ChatStore::refreshTimeline);
    m_markReadTimer.setSingleShot(true);
    m_markReadTimer.setInterval(kMarkReadDelayMs);
    // Room, view and client are tested here, since each may have changed during the delay. The
    // refresh afterwards lets the unread counts follow.
    connect(&m_markReadTimer, &QTimer::timeout, this, [this] {
        if (m_activeRoomId.isEmpty() || m_view != "room"_L1 || !client())
            return;
        client::markRead(client(), m_activeRoomId);
        burstRefresh();
    });
    connect(&m_sidebar, &SidebarPrefsSync::changed, this, &ChatStore::sidebarPrefsChanged);
    // First, so that the views' handlers of readyChanged read it updated.
    connect(this, &ChatStore::readyChanged, this, [this] {
        // The test of m_started matters in reset(), which clears it and then sends readyChanged by
        // way of listsChanged: m_hasBeenReady must stay false there.
        if (m_started && ready())
            m_hasBeenReady = true;
    });
    connect(this, &ChatStore::listsChanged, this, &ChatStore::readyChanged);
    connect(this, &ChatStore::activeRoomChanged, this, &ChatStore::identityNoticesChanged);
    connect(this, &ChatStore::syncStateChanged, this, &ChatStore::readyChanged);
}

ChatStore::~ChatStore() = default;

matrix::Client *ChatStore::client() const
{
    return m_chat.client();
}

void ChatStore::start(const client::SessionInfo &session)
{
    // A second call is ignored until reset() clears the flag, also when the first start failed.
    if (m_started)
        return;
    m_started = true;
    m_userId = session.userId;
    emit startedChanged();
    m_drafts.load(session.userId);
    // Compared in the callback below: a reset() before the answer raises m_generation, and the
    // answer then belongs to a stopped start.
    const quint64 generation = m_generation;
    QPointer<ChatStore> self(this);
    m_chat.startChat(session, makeHooks(),
        matrix::Callback<matrix::VoidResult>(this, [self, generation](matrix::VoidResult r) {
            if (self && self->m_generation == generation && r.ok())
                self->setUpAutomatically();
            if (!self || self->m_generation != generation || r.ok())
                return;
            self->m_startError = r.error->message();
            qCWarning(lcChat) << "start failed:" << self->m_startError;
            emit self->startErrorChanged();
        }));
    if (m_host.notificationPermission() == "default"_L1)
        m_host.queryNotificationPermission();
    refreshLists();
    refreshMyProfile();
    m_sidebar.receive(client::getSidebarPrefs(client()));
    // The refresh above shows the profile the client holds now; this one shows it again once the
    // server has answered.
    if (client()) {
        client::loadMyProfileFromServer(
            client(), matrix::Callback<matrix::VoidResult>(this, [self](matrix::VoidResult) {
                if (self)
                    self->refreshMyProfile();
            }));
    }
}

void ChatStore::reset()
{
    m_chat.stopChat();
    // From here on the hooks and the start callback of this run see a different number and return.
    ++m_generation;
    m_listTimer.stop();
    m_timelineTimer.stop();
    m_markReadTimer.stop();
    m_started = false;
    m_hasBeenReady = false;
    clearSecurity();
    m_userId.clear();
    m_syncState.clear();
    m_startError.clear();
    m_allRooms.clear();
    m_spaceItems.clear();
    m_locallyLeft.clear();
    m_activeSpaceId = HOME;
    m_spaceChildren.clear();
    m_activeRoomId.clear();
    m_view = u"room"_s;
    m_messages.clear();
    m_newMarkerId.clear();
    m_typingNames.clear();
    m_threadRootId.clear();
    m_detailsOpen = false;
    m_replyingTo = QVariant();
    m_pinnedCount = 0;
    m_unreadThreads.clear();
    m_pinnedPanelOpen = false;
    m_myProfile = QVariant();
    m_presence.clear();
    m_presenceEnabled = false;
    ++m_presenceRevision;
    m_drafts.forget();
    m_sidebar.clear();
    // Rebuilds the models from the lists emptied above. m_activeRoomId is already empty too, so no
    // room info is read for the room that was open.
    applySections();
    emit startedChanged();
    emit syncStateChanged();
    emit startErrorChanged();
    emit activeSpaceChanged();
    emit spaceChildrenChanged();
    emit activeRoomChanged();
    emit viewChanged();
    emit messagesChanged();
    emit roomInfoChanged();
    emit typingChanged();
    emit myProfileChanged();
    emit presenceChanged();
    emit securityChanged();
    m_verification = QVariant();
    emit verificationChanged();
    m_autoVerifyStarted = false;
    m_autoVerifyChecking = false;
    m_devices.clear();
    emit devicesChanged();
    m_identityChanged.clear();
    emit identityNoticesChanged();
}

// Builds the functions the client calls back. Each asks live() for the store first and gets null
// once the store is gone or reset() has raised the generation captured here, which is why start()
// makes new hooks for every run.
client::EventHooks ChatStore::makeHooks()
{
    QPointer<ChatStore> self(this);
    const quint64 generation = m_generation;
    // A hook of a stopped start must not touch the next account's state.
    auto live
        = [self, generation] { return self && self->m_generation == generation ? self.data() : nullptr; };
    client::EventHooks hooks;
    hooks.onSync = [live](const QString &state) {
        if (auto *s = live(); s && s->m_syncState != state) {
            s->m_syncState = state;
            emit s->syncStateChanged();
            emit s->securityChanged();
        }
    };
    hooks.onVerification = [live](const QVariant &record) {
        if (auto *s = live())
            s->receiveVerification(record);
    };
    hooks.onIdentityChanged = [live](const QString &userId) {
        if (auto *s = live())
            s->noteIdentityChanged(userId);
    };
    hooks.onSelfTrustChanged = [live] {
        if (auto *s = live())
            s->refreshSecurityAfterTrustChange();
    };
    hooks.onRoomsChanged = [live] {
        if (auto *s = live())
            s->requestListRefresh();
    };
    hooks.onTimeline = [live](const QString &roomId) {
        auto *s = live();
        if (!s || roomId != s->m_activeRoomId)
            return;
        s->requestTimelineRefresh();
        s->requestMarkRead();
    };
    hooks.onGameEvent = [live](const QString &roomId) {
        auto *s = live();
        if (!s)
            return;
        // Counts game events of every room, so that a view can watch one number; only the open
        // room's timeline is read again.
        ++s->m_gameTick;
        emit s->gameTickChanged();
        if (roomId == s->m_activeRoomId)
            s->requestTimelineRefresh();
    };
    hooks.onNotify = [live](const client::Notice &notice) {
        if (auto *s = live())
            s->notify(notice);
    };
    hooks.onTyping = [live](const QString &roomId, const QStringList &names) {
        auto *s = live();
        if (!s || roomId != s->m_activeRoomId || s->m_typingNames == names)
            return;
        s->m_typingNames = names;
        emit s->typingChanged();
    };
    hooks.onPresence = [live](const QString &userId) {
        auto *s = live();
        if (!s)
            return;
        // The first presence event shows that presence is sent at all; until then presenceOf()
        // answers unknown for everyone.
        s->m_presenceEnabled = true;
        s->m_presence.insert(
            userId, userId == s->m_userId ? u"online"_s : client::getPresence(s->client(), userId));
        ++s->m_presenceRevision;
        emit s->presenceChanged();
    };
    hooks.onSidebarPrefs = [live](const QJsonObject &prefs) {
        if (auto *s = live())
            s->m_sidebar.receive(client::normalizeSidebarPrefs(prefs));
    };
    hooks.onSessionExpired = [live] {
        auto *s = live();
        if (!s)
            return;
        // The function is copied and called after reset(), so that the store is already stopped
        // when its owner hears of the expiry. The copy also stays callable if a handler run by
        // reset() replaces the member.
        auto expired = s->onSessionExpired;
        s->reset();
        if (expired)
            expired();
    };
    hooks.onTokensRefreshed = [live](const QString &access, const QString &refresh) {
        if (auto *s = live(); s && s->onTokensRefreshed)
            s->onTokensRefreshed(access, refresh);
    };
    return hooks;
}

// --- lists

void ChatStore::requestListRefresh()
{
    m_listTimer.start();
}

// Refreshes now and again 350, 1200 and 3000 ms from now, for changes that reach the client only
// after the server has answered. Only the first pass invalidates m_roomItems. A pass that fires
// after reset() finds no client in updateLists() and returns.
void ChatStore::burstRefresh()
{
    refreshLists();
    QPointer<ChatStore> self(this);
    for (int delay : { 350, 1200, 3000 }) {
        QTimer::singleShot(delay, this, [self] {
            if (self)
                self->updateLists();
        });
    }
}

void ChatStore::refreshLists()
{
    m_roomItems.invalidate();
    updateLists();
}

void ChatStore::updateLists()
{
    const matrix::Client *c = client();
    if (!c) {
        // Nothing runs (stopped, or starting failed): the previous lists stay.
        return;
    }
    // The order matters: applySections() fills m_rooms, which rebuildPresence() and
    // fetchGhostSpaces() read, and the check of the active space needs the new m_spaceItems.
    m_allRooms = m_roomItems.list(c);
    m_spaceItems = client::listSpaces(c);
    applySections();
    if (m_activeSpaceId != HOME) {
        // The active space may be missing from the new list, for instance after leaving it; the
        // selection then falls back to home.
        const bool known = std::any_of(m_spaceItems.cbegin(), m_spaceItems.cend(),
            [&](const client::SpaceItem &s) { return s.id == m_activeSpaceId; });
        if (!known)
            setActiveSpace(HOME);
    }
    rebuildPresence();
    fetchGhostSpaces();
}

// Derives the sidebar from m_allRooms and m_spaceItems without asking the client for its lists, so
// it also serves changes made only here, such as a newly chosen space or the name of a ghost
// space.
void ChatStore::applySections()
{
    QSet<QString> listed;
    QList<client::RoomItem> shown;
    shown.reserve(m_allRooms.size());
    for (const client::RoomItem &r : std::as_const(m_allRooms)) {
        listed.insert(r.id);
        // A room in m_locallyLeft is hidden while the client still lists it. Once the list no
        // longer has it, the entry goes too, so the room shows again if it is joined later.
        if (!m_locallyLeft.contains(r.id))
            shown << r;
    }
    // A room the client no longer lists needs hiding no more.
    for (auto it = m_locallyLeft.begin(); it != m_locallyLeft.end();)
        it = listed.contains(*it) ? std::next(it) : m_locallyLeft.erase(it);

    m_sections = deriveSections(shown, m_spaceItems, m_activeSpaceId, m_ghostNames);
    m_rooms.setItems(shown);
    m_invites.setItems(m_sections.invites);
    m_sentInvites.setItems(m_sections.sentInvites);
    m_favorites.setItems(m_sections.favorites);
    m_channels.setItems(m_sections.channels);
    m_directs.setItems(m_sections.directs);
    m_branchless.setItems(m_sections.branchlessChannels);
    m_spaces.setRows(m_sections.spaces);
    m_spacesByNeed.setRows(m_sections.spacesByNeed);
    ++m_listRevision;
    emit listsChanged();
    // activeRoom() looks the room up in m_rooms, which was just replaced, so its readers must be
    // told as well.
    if (!m_activeRoomId.isEmpty()) {
        refreshRoomInfo();
        emit activeRoomChanged();
    }
}

void ChatStore::rebuildPresence()
{
    const matrix::Client *c = client();
    // Begins with the known entries, so people without a direct room keep what onPresence stored.
    // The signal goes out only if something differs.
    QHash<QString, QString> next = m_presence;
    if (!m_userId.isEmpty())
        next.insert(m_userId, u"online"_s);
    for (const client::RoomItem &r : m_rooms.items()) {
        if (!r.dmUserId.isEmpty())
            next.insert(r.dmUserId, client::getPresence(c, r.dmUserId));
    }
    if (next != m_presence) {
        m_presence = next;
        ++m_presenceRevision;
        emit presenceChanged();
    }
}

void ChatStore::fetchGhostSpaces()
{
    QSet<QString> joined;
    for (const client::SpaceItem &s : std::as_const(m_spaceItems))
        joined.insert(s.id);
    for (const client::RoomItem &r : m_rooms.items()) {
        const QString parent = r.parentSpaceId;
        // A ghost space is a parent that a channel names but m_spaceItems does not list. Direct
        // rooms and open invitations are not looked at.
        if (parent.isEmpty() || r.isDirect || r.pendingInvite || joined.contains(parent)
            || m_ghostNames.contains(parent))
            continue;
        // The empty name is entered before asking, so a parent is asked for once even if the lists
        // refresh while the answer is on its way. A lookup that brings nothing leaves it empty and
        // is not repeated.
        m_ghostNames.insert(parent, QString());
        QPointer<ChatStore> self(this);
        client::getSpaceMeta(client(), parent,
            matrix::Callback<std::optional<client::SpaceMetaInfo>>(
                this, [self, parent](std::optional<client::SpaceMetaInfo> meta) {
                    if (!self || !meta)
                        return;
                    self->m_ghostNames.insert(parent, meta->name);
                    self->m_ghostMeta.insert(parent, *meta);
                    self->applySections();
                }));
    }
}

QVariantList ChatStore::ghostSpaces() const
{
    QVariantList out;
    for (const GhostSpace &g : m_sections.ghostSpaces) {
        out.append(QVariantMap {
            { u"spaceId"_s, g.spaceId }, { u"name"_s, g.name }, { u"channels"_s, variantList(g.channels) } });
    }
    return out;
}

QVariantMap ChatStore::homeBadge() const
{
    const int total = m_sections.notificationCount;
    return { { u"mentions"_s, m_sections.mentionCount }, { u"total"_s, total }, { u"dms"_s, total },
        { u"unread"_s, total > 0 } };
}

QVariantMap ChatStore::spaceBadge(const QString &spaceId) const
{
    for (const SpaceRow &row : m_sections.spaces) {
        if (row.item.id == spaceId)
            return { { u"mentions"_s, row.mentions }, { u"unread"_s, row.unread } };
    }
    return { { u"mentions"_s, 0 }, { u"unread"_s, false } };
}

QVariantList ChatStore::channelsInSpace(const QString &spaceId) const
{
    // The call below needs its state:: prefix, because this method hides the free function of the
    // same name.
    for (const client::SpaceItem &s : m_spaceItems) {
        if (s.id == spaceId)
            return variantList(state::channelsInSpace(m_rooms.items(), s));
    }
    return {};
}

int ChatStore::spaceMoreCount(const QString &spaceId) const
{
    // With children a, b and c of which only a is among the channels, the answer is 2. Direct
    // rooms and open invitations are kept out of channelIds, so as children they count as more
    // too.
    QSet<QString> channelIds;
    for (const client::RoomItem &r : m_rooms.items()) {
        if (!r.isDirect && !r.pendingInvite)
            channelIds.insert(r.id);
    }
    for (const client::SpaceItem &s : m_spaceItems) {
        if (s.id != spaceId)
            continue;
        return int(std::count_if(s.childRoomIds.cbegin(), s.childRoomIds.cend(),
            [&](const QString &id) { return !channelIds.contains(id); }));
    }
    return 0;
}

QVariant ChatStore::ghostMeta(const QString &spaceId) const
{
    auto it = m_ghostMeta.constFind(spaceId);
    return it == m_ghostMeta.cend() ? QVariant() : QVariant::fromValue(*it);
}

QString ChatStore::spaceNameOf(const QString &roomId) const
{
    for (const client::SpaceItem &s : m_spaceItems) {
        if (s.childRoomIds.contains(roomId))
            return s.name;
    }
    return {};
}

QVariantList ChatStore::manageableSpaces() const
{
    QVariantList out;
    for (const client::SpaceItem &s : m_spaceItems) {
        if (s.canManage && !s.pendingInvite)
            out.append(
                QVariantMap { { u"id"_s, s.id }, { u"name"_s, s.name }, { u"avatarUrl"_s, s.avatarUrl } });
    }
    return out;
}

QString ChatStore::presenceOf(const QString &userId) const
{
    if (!m_presenceEnabled || userId.isEmpty())
        return u"unknown"_s;
    return m_presence.value(userId, u"unknown"_s);
}

// --- the open conversation

QVariant ChatStore::activeSpace() const
{
    for (const client::SpaceItem &s : m_spaceItems) {
        if (s.id == m_activeSpaceId)
            return QVariant::fromValue(s);
    }
    return {};
}

QVariantList ChatStore::spaceChildren() const
{
    return variantList(m_spaceChildren);
}

QVariantList ChatStore::joinableSpaceChannels() const
{
    // m_spaceChildren is as old as its last load, so a room joined since then is caught by the
    // room list and not by its joined flag. Suggested rooms come first, each group in its given
    // order.
    QSet<QString> listed;
    for (const client::RoomItem &r : m_rooms.items())
        listed.insert(r.id);
    QList<client::SpaceChildItem> suggested, others;
    for (const client::SpaceChildItem &c : m_spaceChildren) {
        if (c.joined || c.isSpace || listed.contains(c.id))
            continue;
        (c.suggested ? suggested : others) << c;
    }
    return variantList(suggested + others);
}

QVariant ChatStore::activeRoom() const
{
    for (const client::RoomItem &r : m_rooms.items()) {
        if (r.id == m_activeRoomId)
            return QVariant::fromValue(r);
    }
    return {};
}

QVariantList ChatStore::messages() const
{
    return variantList(m_messages);
}

void ChatStore::setView(const QString &view)
{
    if (m_view == view)
        return;
    m_view = view;
    emit viewChanged();
}

void ChatStore::selectRoom(const QString &roomId)
{
    if (roomId.isEmpty())
        return;
    setView(u"room"_s);
    // Another room's messages are gone before its views are made, so they never draw them.
    const bool clearMessages = roomId != m_activeRoomId && !m_messages.isEmpty();
    // Choosing the open room again keeps its messages, so its view is not emptied for nothing.
    if (clearMessages) {
        m_messages.clear();
        m_newMarkerId.clear();
    }
    m_activeRoomId = roomId;
    m_typingNames.clear();
    m_replyingTo = QVariant();
    m_threadRootId.clear();
    m_jumpToMessageId.clear();
    m_seekingId.clear();
    m_pinnedPanelOpen = false;
    emit activeRoomChanged();
    if (clearMessages)
        emit messagesChanged();
    emit typingChanged();
    refreshTimeline();
    // Must come after the messages it searches are loaded, and before markRead() below moves the
    // read position the marker is taken from.
    computeNewMarker();
    emit historyChanged();
    emit roomSelected(roomId);
    if (client()) {
        client::markRead(client(), roomId);
        m_chat.prepareEncryption(roomId);
        burstRefresh();
    }
}

void ChatStore::closeConversation()
{
    m_activeRoomId.clear();
    m_messages.clear();
    m_newMarkerId.clear();
    m_threadRootId.clear();
    m_detailsOpen = false;
    setView(u"room"_s);
    emit activeRoomChanged();
    emit messagesChanged();
}

void ChatStore::setActiveSpace(const QString &spaceId)
{
    const QString next = spaceId.isEmpty() ? HOME : spaceId;
    const bool changed = next != m_activeSpaceId;
    m_activeSpaceId = next;
    m_spaceChildren.clear();
    // A room that also belongs to the new space stays open; one that does not, or is no longer
    // listed, is closed.
    if (changed && !m_activeRoomId.isEmpty()) {
        const QVariant room = activeRoom();
        if (!room.isValid() || !roomBelongsTo(room.value<client::RoomItem>(), next, m_spaceItems))
            closeConversation();
    }
    applySections();
    emit activeSpaceChanged();
    emit spaceChildrenChanged();
    loadSpaceChildren();
}

void ChatStore::loadSpaceChildren()
{
    if (m_activeSpaceId == HOME || !client())
        return;
    const QString spaceId = m_activeSpaceId;
    QPointer<ChatStore> self(this);
    client::getSpaceChildren(client(), spaceId,
        matrix::Callback<QList<client::SpaceChildItem>>(
            this, [self, spaceId](QList<client::SpaceChildItem> children) {
                // The answer may come after another space was chosen; it is then dropped, as its
                // children belong elsewhere.
                if (!self || self->m_activeSpaceId != spaceId)
                    return;
                self->m_spaceChildren = children;
                emit self->spaceChildrenChanged();
            }));
}

void ChatStore::showMentions()
{
    setView(u"mentions"_s);
}

void ChatStore::showThreads()
{
    setView(u"threads"_s);
}

void ChatStore::toggleDetails()
{
    m_detailsOpen = !m_detailsOpen;
    // Opening the details closes the thread, so this call never leaves both open.
    if (m_detailsOpen)
        m_threadRootId.clear();
    emit activeRoomChanged();
}

void ChatStore::closeThread()
{
    if (m_threadRootId.isEmpty())
        return;
    m_threadRootId.clear();
    emit activeRoomChanged();
}

void ChatStore::clearReplyTo()
{
    if (!m_replyingTo.isValid())
        return;
    m_replyingTo = QVariant();
    emit activeRoomChanged();
}

// Closes one layer per call, in the order thread, details, reply, and answers whether there was
// one. With a thread and a reply open, the first call closes the thread, the second the reply, and
// a third returns false.
bool ChatStore::escapeInnermost()
{
    if (!m_threadRootId.isEmpty()) {
        closeThread();
        return true;
    }
    if (m_detailsOpen) {
        toggleDetails();
        return true;
    }
    if (m_replyingTo.isValid()) {
        clearReplyTo();
        return true;
    }
    return false;
}

void ChatStore::requestTimelineRefresh()
{
    m_timelineTimer.start();
}

void ChatStore::refreshTimeline()
{
    // Comes before the early returns, so the room info is refreshed even when the messages have
    // not changed.
    refreshRoomInfo();
    if (m_activeRoomId.isEmpty()) {
        if (!m_messages.isEmpty()) {
            m_messages.clear();
            emit messagesChanged();
        }
        return;
    }
    if (!client())
        return; // keeps the previous timeline
    QList<client::MessageItem> next = client::listMessages(client(), m_activeRoomId);
    if (next == m_messages)
        return;
    m_messages = std::move(next);
    emit messagesChanged();
    emit historyChanged();
}

// Finds the first message after the read position that is neither one's own nor a system line. For
// a (read), b (own), c and d the marker is c. If the read position is not among the loaded
// messages, no marker is set.
void ChatStore::computeNewMarker()
{
    const QString before = std::exchange(m_newMarkerId, QString());
    const std::optional<QString> readUpTo = client::getReadUpTo(client(), m_activeRoomId);
    if (readUpTo) {
        bool after = false;
        for (const client::MessageItem &m : std::as_const(m_messages)) {
            if (after && !m.isMe && !m.system) {
                m_newMarkerId = m.id;
                break;
            }
            after = after || m.id == *readUpTo;
        }
    }
    // The messages were just announced; a list of thousands is not rebuilt for an unchanged marker.
    if (m_newMarkerId != before)
        emit messagesChanged();
}

void ChatStore::setWindowFocused(bool focused)
{
    if (m_windowFocused == focused)
        return;
    m_windowFocused = focused;
    if (focused)
        requestMarkRead();
}

void ChatStore::requestMarkRead()
{
    // Messages count as seen only with the window focused and the conversation in view; the timer
    // then adds its delay.
    if (m_windowFocused && m_view == "room"_L1)
        m_markReadTimer.start();
}

// --- notifications

bool ChatStore::notificationsOn() const
{
    return m_storage.getItem(KEY_NOTIFICATIONS) == "1"_L1;
}

void ChatStore::notify(const client::Notice &notice)
{
    // Plain channel messages raise no notification; a mention, a direct message or a thread reply
    // does.
    if (!(notice.isMention || notice.isDirect || notice.isThreadReply) || !notificationsOn())
        return;
    if (m_windowFocused && notice.roomId == m_activeRoomId)
        return;
    QString title = notice.isDirect ? notice.senderName : notice.senderName + u" in #"_s + notice.roomName;
    if (notice.isThreadReply && !notice.isMention)
        title += u" · thread reply"_s;
    m_host.notify(title, notice.body);
}

// --- profile

void ChatStore::refreshMyProfile()
{
    const std::optional<client::MyProfile> profile = client::getMyProfile(client());
    m_myProfile = profile ? QVariant::fromValue(*profile) : QVariant();
    emit myProfileChanged();
    refreshAccountPicture();
}

void ChatStore::refreshAccountPicture()
{
    if (!client() || m_userId.isEmpty())
        return;
    QPointer<ChatStore> self(this);
    // Kept for the answer, which must be filed under the account it was asked for even if another
    // is active by then.
    const QString userId = m_userId;
    client::fetchAccountAvatarDataUrl(
        client(), userId, matrix::Callback<QString>(this, [self, userId](QString url) {
            if (!self)
                return;
            // Read when the answer comes, not when it is asked for, so entries written for other
            // accounts meanwhile are not lost.
            QJsonObject map = QJsonDocument::fromJson(self->m_storage.getItem(KEY_AVATARS).toUtf8()).object();
            const QString current = map.value(userId).toString();
            if (url == current || (url.isEmpty() && !map.contains(userId)))
                return;
            if (url.isEmpty())
                map.remove(userId);
            else
                map.insert(userId, url);
            self->m_storage.setItem(
                KEY_AVATARS, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
            emit self->accountPicturesChanged();
        }));
}

QString ChatStore::accountPicture(const QString &userId) const
{
    // Reads from storage, so it needs no running client and works for accounts other than the
    // active one. Text that is no JSON object gives an empty map and so an empty URL.
    const QJsonObject map = QJsonDocument::fromJson(m_storage.getItem(KEY_AVATARS).toUtf8()).object();
    return map.value(userId).toString();
}

// --- sidebar preferences

QVariantMap ChatStore::sidebarPrefs() const
{
    const client::SidebarPrefs &p = m_sidebar.prefs();
    return { { u"order"_s, p.order }, { u"hidden"_s, p.hidden }, { u"folded"_s, p.folded } };
}

void ChatStore::answer(const QJSValue &callback, const QString &error, const QVariant &value)
{
    if (!callback.isCallable())
        return;
    QJSValue fn = callback;
    QJSEngine *engine = qjsEngine(this);
    // An invalid value reaches the callback as undefined. Without an engine for this object, the
    // value is passed as plain text.
    const QJSValue result = !value.isValid() ? QJSValue()
        : engine                             ? engine->toScriptValue(value)
                                             : QJSValue(value.toString());
    const QJSValue outcome = fn.call({ QJSValue(error), result });
    // A script error in the callback comes back as a value instead of stopping anything here, so
    // without this line it would go unseen.
    if (outcome.isError())
        qCWarning(lcChat) << "callback failed:" << outcome.toString();
}

} // namespace quillo::state
