// The chat store's operations on rooms by id, spaces, finding and starting conversations.
#include "client/ChatClient.h"
#include "client/messages/ReadMarkers.h"
#include "client/profiles/StatusMessage.h"
#include "client/rooms/DirectMessages.h"
#include "client/rooms/Directory.h"
#include "client/rooms/Membership.h"
#include "client/rooms/RoomCreation.h"
#include "client/rooms/RoomMuting.h"
#include "client/rooms/RoomReads.h"
#include "client/rooms/SpaceLinks.h"
#include "state/ChatStore.h"
#include "state/SidebarSections.h"

#include <QPointer>
#include <algorithm>

namespace quillo::state {

using namespace Qt::StringLiterals;
using matrix::VoidResult;

namespace {
// Turns a result's optional error into the text handed to script callbacks. Without an error it
// gives a null QString, so success reaches the callback as an empty error text.
QString errorOf(const std::optional<matrix::MatrixError> &error)
{
    return error ? error->message() : QString();
}
} // namespace

// --- sidebar preferences

void ChatStore::moveSection(const QString &key, int delta)
{
    // The state:: prefix is needed here and in the two methods below: inside a member function the
    // plain name would find the method itself, not the free function that edits the preferences.
    m_sidebar.change([&](client::SidebarPrefs &p) { return state::moveSection(p, key, delta); });
}

void ChatStore::toggleSectionFolded(const QString &key)
{
    m_sidebar.change([&](client::SidebarPrefs &p) { return state::toggleSectionFolded(p, key); });
}

void ChatStore::toggleSectionHidden(const QString &key)
{
    m_sidebar.change([&](client::SidebarPrefs &p) { return state::toggleSectionHidden(p, key); });
}

// --- rooms by id

void ChatStore::setRoomFavourite(const QString &roomId, bool on, const QJSValue &callback)
{
    // Shown at once; the list refresh after the answer puts back what the server holds.
    for (client::RoomItem &r : m_allRooms) {
        if (r.id == roomId)
            r.isFavourite = on;
    }
    // Has to follow the loop, because the new flag is written straight into m_allRooms and would
    // otherwise not be there yet.
    applySections();
    // The QPointer turns null when the store is destroyed, so an answer that comes later does
    // nothing and the script callback is not called. The other requests in this file follow the
    // same pattern.
    QPointer<ChatStore> self(this);
    client::setFavourite(
        client(), roomId, on, matrix::Callback<VoidResult>(this, [self, callback](VoidResult r) {
            if (!self)
                return;
            self->refreshLists();
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::markRoomReadById(const QString &roomId)
{
    // Without a client there is nothing to mark, so neither the request nor the refresh is
    // started.
    if (!client())
        return;
    client::markRead(client(), roomId);
    // No answer is awaited here, unlike in muteRoomById, so the refresh starts as soon as the call
    // returns.
    burstRefresh();
}

void ChatStore::muteRoomById(const QString &roomId, bool mute, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::setRoomMuted(
        client(), roomId, mute, matrix::Callback<VoidResult>(this, [self, callback](VoidResult r) {
            if (!self)
                return;
            // Runs on failure as well, so the lists are read again whatever the outcome, and the
            // callback gets the error text afterwards.
            self->burstRefresh();
            self->answer(callback, errorOf(r.error));
        }));
}

bool ChatStore::roomMuted(const QString &roomId) const
{
    return client::isRoomMuted(client(), roomId);
}

void ChatStore::leaveRoomById(const QString &roomId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::leaveRoom(
        client(), roomId, matrix::Callback<VoidResult>(this, [self, roomId, callback](VoidResult r) {
            if (!self)
                return;
            // Only a successful leave hides the room. After a failure the lists and the open
            // conversation stay as they are and the callback just gets the error.
            if (r.ok()) {
                // Hidden at once, though the next sync may still list it.
                self->m_locallyLeft.insert(roomId);
                // Compared when the answer arrives, not when the leave was asked for: if the user
                // has opened another room meanwhile, that conversation stays open.
                if (self->m_activeRoomId == roomId)
                    self->closeConversation();
                self->refreshLists();
            }
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::acceptInvite(const QString &roomId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::acceptInvite(
        client(), roomId, matrix::Callback<VoidResult>(this, [self, roomId, callback](VoidResult r) {
            if (!self)
                return;
            if (r.ok()) {
                // The lists are refreshed before the selection, so that the newly joined room can
                // already be in them when it is selected.
                self->refreshLists();
                self->selectRoom(roomId);
            }
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::declineInvite(const QString &roomId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::declineInvite(
        client(), roomId, matrix::Callback<VoidResult>(this, [self, roomId, callback](VoidResult r) {
            if (!self)
                return;
            // Unlike leaveRoomById, this does not look at the outcome: the conversation is closed
            // and the lists are refreshed even when declining failed. The error still reaches the
            // callback.
            if (self->m_activeRoomId == roomId)
                self->closeConversation();
            self->refreshLists();
            self->answer(callback, errorOf(r.error));
        }));
}

// --- spaces

void ChatStore::createSpace(const QString &name, bool isPublic, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::createSpace(client(), name.trimmed(), isPublic,
        client::RoomIdDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            if (r.ok()) {
                self->burstRefresh();
                // The new space becomes the active one without a further step by the user, and
                // this happens before the callback runs.
                self->setActiveSpace(r.value);
            }
            // On success the callback gets an empty error and the new space's id; on failure the
            // error text and an invalid QVariant.
            self->answer(callback, errorOf(r.error), r.ok() ? QVariant(r.value) : QVariant());
        }));
}

void ChatStore::createChannel(const QString &name, bool encrypted, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    // Copied now because the user may switch spaces before the room exists. The channel belongs in
    // the space that was active when it was asked for, not in the one active at the answer.
    const QString spaceId = m_activeSpaceId;
    client::createChannel(client(), name.trimmed(), encrypted,
        client::RoomIdDone(this, [self, spaceId, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            if (!r.ok())
                return self->answer(callback, errorOf(r.error));
            const QString roomId = r.value;
            // The last step of both paths below. It may run after a second request, so it holds
            // the QPointer and checks it again instead of relying on the check made above.
            auto finish = [self, roomId, callback] {
                if (!self)
                    return;
                self->refreshLists();
                self->selectRoom(roomId);
                self->answer(callback, {}, roomId);
            };
            // The value "home" stands for no particular space, so the room is linked nowhere and
            // the work ends here.
            if (spaceId == "home"_L1)
                return finish();
            // The result of linking is not looked at. The room exists by now, so it is selected
            // and its id is passed to the callback with an empty error either way.
            client::addRoomToSpace(self->client(), spaceId, roomId,
                matrix::Callback<VoidResult>(self, [self, finish](VoidResult) {
                    if (self)
                        self->loadSpaceChildren();
                    // Called without a check, since finish tests self on its own.
                    finish();
                }));
        }));
}

void ChatStore::addChannelToSpace(const QString &spaceId, const QString &roomId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::addRoomToSpace(client(), spaceId, roomId,
        matrix::Callback<VoidResult>(this, [self, spaceId, callback](VoidResult r) {
            if (!self)
                return;
            // The children are loaded again only when the changed space is the one on screen at
            // the time of the answer; for another space burstRefresh alone follows.
            if (self->m_activeSpaceId == spaceId)
                self->loadSpaceChildren();
            self->burstRefresh();
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::joinSpaceChannel(const QString &idOrAlias, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::joinPublicRoom(
        client(), idOrAlias, client::RoomIdDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            if (r.ok()) {
                // Joining changes which of the space's channels the user is in, so the children
                // are read again along with the room lists.
                self->loadSpaceChildren();
                self->refreshLists();
                self->selectRoom(r.value);
                self->burstRefresh();
            }
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::acceptSpaceInvite(const QString &spaceId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    // A space is itself a room, so the same call as in acceptInvite serves here. What differs is
    // the success path, which opens the space instead of a conversation.
    client::acceptInvite(
        client(), spaceId, matrix::Callback<VoidResult>(this, [self, spaceId, callback](VoidResult r) {
            if (!self)
                return;
            if (r.ok()) {
                self->refreshLists();
                self->setActiveSpace(spaceId);
                // The first refresh may come before the client has heard all about the joined
                // space, so a second follows after 1.2 seconds. The store is the timer's context,
                // so Qt drops the call if the store is destroyed before then.
                QTimer::singleShot(1200, self, [self] {
                    if (self)
                        self->refreshLists();
                });
            }
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::declineSpaceInvite(const QString &spaceId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::declineInvite(
        client(), spaceId, matrix::Callback<VoidResult>(this, [self, callback](VoidResult r) {
            if (!self)
                return;
            // There is no conversation to close here, so this only refreshes the lists, again
            // whatever the outcome.
            self->refreshLists();
            self->answer(callback, errorOf(r.error));
        }));
}

// --- finding and starting

void ChatStore::joinPublicRoom(const QString &idOrAlias, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::joinPublicRoom(
        client(), idOrAlias, client::RoomIdDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            if (r.ok()) {
                self->refreshLists();
                // The join answer carries only an id, so the refreshed m_spaceItems decide what it
                // is. This is why refreshLists comes first; an id that is not among the spaces is
                // opened as a room.
                const bool isSpace = std::any_of(self->m_spaceItems.cbegin(), self->m_spaceItems.cend(),
                    [&](const client::SpaceItem &s) { return s.id == r.value; });
                if (isSpace)
                    self->setActiveSpace(r.value);
                else
                    self->selectRoom(r.value);
                // As in acceptSpaceInvite, a second refresh picks up what arrives shortly after
                // the join.
                QTimer::singleShot(1200, self, [self] {
                    if (self)
                        self->refreshLists();
                });
            }
            self->answer(callback, errorOf(r.error), r.ok() ? QVariant(r.value) : QVariant());
        }));
}

void ChatStore::startDM(const QString &userId, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::startDirectMessage(
        client(), userId, client::RoomIdDone(this, [self, callback](matrix::Result<QString> r) {
            if (!self)
                return;
            // A failure leaves the current conversation open; only success moves the user to the
            // other room.
            if (r.ok()) {
                self->refreshLists();
                self->selectRoom(r.value);
            }
            self->answer(callback, errorOf(r.error), r.ok() ? QVariant(r.value) : QVariant());
        }));
}

// The form for C++ callers; searchPeople wraps it for scripts. The answer is bound to the store's
// lifetime only, so whatever else done uses must be guarded by the caller.
void ChatStore::findPeople(const QString &query, std::function<void(QList<client::UserSearchResult>)> done)
{
    client::searchUsers(client(), query,
        matrix::Callback<QList<client::UserSearchResult>>(
            this, [done](QList<client::UserSearchResult> found) { done(std::move(found)); }));
}

void ChatStore::findPublicRooms(const QString &query, std::function<void(QList<client::PublicRoomItem>)> done)
{
    client::searchPublicRooms(client(), query,
        matrix::Callback<matrix::Result<QList<client::PublicRoomItem>>>(
            this, [done](matrix::Result<QList<client::PublicRoomItem>> r) {
                // A failed search yields an empty list, so neither done nor searchPublicRooms can
                // tell it from a search without hits.
                done(r.ok() ? r.value : QList<client::PublicRoomItem>());
            }));
}

QList<client::SearchHit> ChatStore::findMessages(const QString &query, int limit) const
{
    return client::searchMessages(client(), query, limit);
}

void ChatStore::searchPeople(const QString &query, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    // findPeople hands over a plain list without an error, so the callback's error text is always
    // empty here.
    findPeople(query, [self, callback](QList<client::UserSearchResult> found) {
        if (!self)
            return;
        QVariantList list;
        // Each hit is wrapped in a QVariant of its own, so that the script receives a list it can
        // index.
        for (const client::UserSearchResult &u : found)
            list.append(QVariant::fromValue(u));
        self->answer(callback, {}, list);
    });
}

void ChatStore::searchPublicRooms(const QString &query, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    findPublicRooms(query, [self, callback](QList<client::PublicRoomItem> found) {
        if (!self)
            return;
        QVariantList list;
        for (const client::PublicRoomItem &p : found)
            list.append(QVariant::fromValue(p));
        self->answer(callback, {}, list);
    });
}

// The same hits as findMessages, wrapped for scripts. The search returns its result directly, so
// no callback is needed.
QVariantList ChatStore::searchMessages(const QString &query, int limit) const
{
    QVariantList list;
    for (const client::SearchHit &hit : findMessages(query, limit))
        list.append(QVariant::fromValue(hit));
    return list;
}

void ChatStore::openSearchResult(const QString &roomId, const QString &eventId)
{
    // The room id alone is not enough: the room may be active while m_view shows something else,
    // and then it has to be selected again.
    const bool open = roomId == m_activeRoomId && m_view == "room"_L1;
    if (!open)
        selectRoom(roomId);
    QPointer<ChatStore> self(this);
    // A room that was just selected gets 300 ms before the jump. With 0 ms the jump still goes
    // through the event loop and so runs after this method has returned.
    QTimer::singleShot(open ? 0 : 300, this, [self, roomId, eventId] {
        // If the user opened another room during the delay, the jump is dropped, because
        // jumpToMessage works on whichever room is active and would seek the message there.
        if (!self || self->m_activeRoomId != roomId)
            return;
        self->jumpToMessage(eventId);
    });
}

// Tells whether the id could be opened from what the store already knows; on false nothing has
// changed and the caller can try another way, such as joining.
bool ChatStore::openKnownRoom(const QString &roomId, const QString &eventId)
{
    for (const client::SpaceItem &s : std::as_const(m_spaceItems)) {
        // A space the user is only invited to does not count as known. For a joined space eventId
        // is not used, since a space opens as a whole and not at a message.
        if (s.id == roomId && !s.pendingInvite) {
            setActiveSpace(s.id);
            return true;
        }
    }
    if (!isJoinedRoom(roomId))
        return false;
    if (eventId.isEmpty())
        selectRoom(roomId);
    else
        openSearchResult(roomId, eventId);
    return true;
}

// --- profile and sign-out

QString ChatStore::myStatusMessage() const
{
    return client::getMyStatusMessage(client());
}

void ChatStore::setMyStatusMessage(const QString &text, const QJSValue &callback)
{
    QPointer<ChatStore> self(this);
    client::setMyStatusMessage(
        client(), text, matrix::Callback<VoidResult>(this, [self, callback](VoidResult r) {
            if (!self)
                return;
            // Read again on failure too, so the profile on display follows what the client holds
            // and not the text just typed.
            self->refreshMyProfile();
            self->answer(callback, errorOf(r.error));
        }));
}

void ChatStore::logoutDevice(std::function<void()> done)
{
    // Without a client there is no session to end, so done runs at once, before this method
    // returns.
    if (!client())
        return done();
    // The outcome is ignored: done runs after a failed sign-out as well, so the caller's next step
    // does not depend on the server agreeing.
    m_chat.logoutDevice(matrix::Callback<VoidResult>(this, [done](VoidResult) { done(); }));
}

} // namespace quillo::state
