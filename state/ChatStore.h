#pragma once

#include "client/EventHooks.h"
#include "client/SessionInfo.h"
#include "client/messages/MessageRecords.h"
#include "client/messages/MessageSearch.h"
#include "client/profiles/UserSearch.h"
#include "client/rooms/RoomItemCache.h"
#include "client/rooms/RoomRecords.h"
#include "state/Drafts.h"
#include "state/RoomSections.h"
#include "state/SidebarPrefsSync.h"
#include "state/models/RoomListModel.h"
#include "state/models/SpaceListModel.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

namespace quillo::core {
class Host;
class LocalStorage;
} // namespace quillo::core
namespace quillo::client {
class ChatClient;
}
namespace quillo::matrix {
class Client;
}

namespace quillo::state {

// The store "chat": what every signed-in view reads. It starts the chat client for the active
// session, turns the client's hooks into coalesced re-reads of its lists (rooms 120 ms,
// timeline 60 ms), and wraps the client's operations so that each also refreshes what it
// changed. Operations called from QML report through an optional callback: (error) with ""
// on success, or (error, value).
class ChatStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    Q_PROPERTY(QString syncState READ syncState NOTIFY syncStateChanged)
    Q_PROPERTY(QString startError READ startError NOTIFY startErrorChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // `ready` was reached since this start: the sync state moves on from "PREPARED" to
    // "SYNCING", so an account without rooms is not `ready` for long.
    Q_PROPERTY(bool hasBeenReady READ hasBeenReady NOTIFY readyChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY startedChanged)

    Q_PROPERTY(quillo::state::RoomListModel *rooms READ roomsModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *invites READ invitesModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *sentInvites READ sentInvitesModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *favorites READ favoritesModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *channels READ channelsModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *directs READ directsModel CONSTANT)
    Q_PROPERTY(quillo::state::RoomListModel *branchlessChannels READ branchlessModel CONSTANT)
    Q_PROPERTY(quillo::state::SpaceListModel *spaces READ spacesModel CONSTANT)
    Q_PROPERTY(quillo::state::SpaceListModel *spacesByNeed READ spacesByNeedModel CONSTANT)
    // Bumped whenever the lists were re-read, for bindings over the functions below.
    Q_PROPERTY(int listRevision READ listRevision NOTIFY listsChanged)
    Q_PROPERTY(QVariantList ghostSpaces READ ghostSpaces NOTIFY listsChanged)
    Q_PROPERTY(int notificationCount READ notificationCount NOTIFY listsChanged)
    Q_PROPERTY(int mentionCount READ mentionCount NOTIFY listsChanged)
    Q_PROPERTY(QVariantMap homeBadge READ homeBadge NOTIFY listsChanged)

    Q_PROPERTY(QString activeSpaceId READ activeSpaceId NOTIFY activeSpaceChanged)
    Q_PROPERTY(QVariant activeSpace READ activeSpace NOTIFY activeSpaceChanged)
    Q_PROPERTY(QVariantList spaceChildren READ spaceChildren NOTIFY spaceChildrenChanged)
    Q_PROPERTY(QVariantList joinableSpaceChannels READ joinableSpaceChannels NOTIFY spaceChildrenChanged)
    Q_PROPERTY(QString activeRoomId READ activeRoomId NOTIFY activeRoomChanged)
    Q_PROPERTY(QVariant activeRoom READ activeRoom NOTIFY activeRoomChanged)
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString newMarkerId READ newMarkerId NOTIFY messagesChanged)
    Q_PROPERTY(QStringList typingNames READ typingNames NOTIFY typingChanged)
    Q_PROPERTY(QString activeThreadRootId READ activeThreadRootId NOTIFY activeRoomChanged)
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY activeRoomChanged)
    Q_PROPERTY(QVariant replyingTo READ replyingTo NOTIFY activeRoomChanged)
    Q_PROPERTY(bool canLoadOlder READ canLoadOlder NOTIFY historyChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY historyChanged)
    // A jump waits for older history to bring its message in (ChatStoreJump.cpp).
    Q_PROPERTY(bool findingMessage READ findingMessage NOTIFY historyChanged)

    Q_PROPERTY(QVariant myProfile READ myProfile NOTIFY myProfileChanged)
    Q_PROPERTY(bool presenceEnabled READ presenceEnabled NOTIFY presenceChanged)
    Q_PROPERTY(int presenceRevision READ presenceRevision NOTIFY presenceChanged)
    // The security status record: null before the first refresh (ChatStoreSecurity.cpp).
    Q_PROPERTY(QVariant security READ security NOTIFY securityChanged)
    // The recovery code of the automatic set-up, until the user saved it; null otherwise.
    Q_PROPERTY(QVariant pendingRecoveryCode READ pendingRecoveryCode NOTIFY securityChanged)
    Q_PROPERTY(bool settingUp READ settingUp NOTIFY securityChanged)
    // The tracked verification's record (ChatStoreVerification.cpp); null when nothing is shown.
    Q_PROPERTY(QVariant verification READ verification NOTIFY verificationChanged)
    // The account's devices as the last refreshDevices read them (ChatStoreDevices.cpp).
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    // Members of the open room whose identity changed this session: {userId, name}
    // (ChatStoreIdentity.cpp).
    Q_PROPERTY(QVariantList identityNotices READ identityNotices NOTIFY identityNoticesChanged)
    Q_PROPERTY(QStringList gameTurnRooms READ gameTurnRooms NOTIFY listsChanged)
    Q_PROPERTY(int gameTick READ gameTick NOTIFY gameTickChanged)
    Q_PROPERTY(int branchThreadUnread READ branchThreadUnread NOTIFY listsChanged)
    Q_PROPERTY(QVariantMap sidebarPrefs READ sidebarPrefs NOTIFY sidebarPrefsChanged)
    // The open room's pins and threads with unread replies, for the conversation's banners
    // (ChatStoreRoomInfo.cpp).
    Q_PROPERTY(int pinnedCount READ pinnedCount NOTIFY roomInfoChanged)
    Q_PROPERTY(QVariantList activeRoomUnreadThreads READ activeRoomUnreadThreads NOTIFY roomInfoChanged)
    Q_PROPERTY(bool pinnedPanelOpen READ pinnedPanelOpen NOTIFY roomInfoChanged)
    // I may change the open room's pins.
    Q_PROPERTY(bool canPin READ canPin NOTIFY roomInfoChanged)

public:
    ChatStore(
        client::ChatClient &chat, core::LocalStorage &storage, core::Host &host, QObject *parent = nullptr);
    ~ChatStore() override;

    static constexpr int kListDebounceMs = 120;
    static constexpr int kTimelineDebounceMs = 60;
    static constexpr int kMarkReadDelayMs = 400;

    // --- lifecycle
    void start(const client::SessionInfo &session);
    Q_INVOKABLE void reset();
    // Hooks the signed-in layer connects to the session store.
    std::function<void()> onSessionExpired;
    std::function<void(const QString &access, const QString &refresh)> onTokensRefreshed;

    bool started() const { return m_started; }
    QString syncState() const { return m_syncState; }
    QString startError() const { return m_startError; }
    bool ready() const { return m_syncState == QLatin1String("PREPARED") || !m_rooms.items().isEmpty(); }
    bool hasBeenReady() const { return m_hasBeenReady; }
    QString userId() const { return m_userId; }
    client::ChatClient &chatClient() const { return m_chat; }

    // --- lists
    RoomListModel *roomsModel() { return &m_rooms; }
    RoomListModel *invitesModel() { return &m_invites; }
    RoomListModel *sentInvitesModel() { return &m_sentInvites; }
    RoomListModel *favoritesModel() { return &m_favorites; }
    RoomListModel *channelsModel() { return &m_channels; }
    RoomListModel *directsModel() { return &m_directs; }
    RoomListModel *branchlessModel() { return &m_branchless; }
    SpaceListModel *spacesModel() { return &m_spaces; }
    SpaceListModel *spacesByNeedModel() { return &m_spacesByNeed; }
    int listRevision() const { return m_listRevision; }
    QVariantList ghostSpaces() const;
    int notificationCount() const { return m_sections.notificationCount; }
    int mentionCount() const { return m_sections.mentionCount; }
    QVariantMap homeBadge() const;
    QStringList gameTurnRooms() const { return {}; }
    int branchThreadUnread() const { return 0; }
    int gameTick() const { return m_gameTick; }

    Q_INVOKABLE QVariantMap spaceBadge(const QString &spaceId) const;
    Q_INVOKABLE QVariantList channelsInSpace(const QString &spaceId) const;
    Q_INVOKABLE int spaceMoreCount(const QString &spaceId) const;
    Q_INVOKABLE QVariant ghostMeta(const QString &spaceId) const;
    // The name of the first space that lists the room; "" when none.
    Q_INVOKABLE QString spaceNameOf(const QString &roomId) const;
    Q_INVOKABLE QString presenceOf(const QString &userId) const;
    // Spaces the user manages and has joined, as {id, name, avatarUrl}: where a room can move.
    Q_INVOKABLE QVariantList manageableSpaces() const;

    // List refresh now (every room read again), debounced (only the rooms the client reported
    // as changed), or now and after 350, 1200 and 3000 ms.
    Q_INVOKABLE void refreshLists();
    void requestListRefresh();
    void burstRefresh();

    // --- the open conversation
    QString activeSpaceId() const { return m_activeSpaceId; }
    QVariant activeSpace() const;
    QVariantList spaceChildren() const;
    QVariantList joinableSpaceChannels() const;
    QString activeRoomId() const { return m_activeRoomId; }
    QVariant activeRoom() const;
    QString view() const { return m_view; }
    QVariantList messages() const;
    const QList<client::MessageItem> &messageItems() const { return m_messages; }
    QString newMarkerId() const { return m_newMarkerId; }
    QStringList typingNames() const { return m_typingNames; }
    QString activeThreadRootId() const { return m_threadRootId; }
    bool detailsOpen() const { return m_detailsOpen; }
    QVariant replyingTo() const { return m_replyingTo; }

    Q_INVOKABLE void selectRoom(const QString &roomId);
    Q_INVOKABLE void setActiveSpace(const QString &spaceId);
    Q_INVOKABLE void showMentions();
    Q_INVOKABLE void showThreads();
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void closeThread();
    Q_INVOKABLE void clearReplyTo();
    // --- messages of the open room (ChatStoreMessages.cpp)
    // Sends the Markdown text; a reply to the message being replied to, when one is.
    Q_INVOKABLE void send(const QString &text, const QJSValue &callback = {});
    Q_INVOKABLE void setReplyTo(const QString &messageId);
    Q_INVOKABLE void editMessage(const QString &messageId, const QString &text, const QJSValue &callback = {});
    Q_INVOKABLE void deleteMessage(const QString &messageId, const QJSValue &callback = {});
    Q_INVOKABLE void toggleReaction(const QString &messageId, const QString &key, const QJSValue &callback = {});
    Q_INVOKABLE void retrySend(const QString &messageId);
    Q_INVOKABLE void cancelSend(const QString &messageId);
    Q_INVOKABLE void sendTyping(bool typing);
    // Pages 30 older events of the open room; answers (error, grew).
    Q_INVOKABLE void loadOlder(const QJSValue &callback = {});
    bool canLoadOlder() const;
    bool loadingOlder() const { return m_loadingOlder; }
    // The homeserver's preview of a web address; answers (error, {url, title, description,
    // siteName, image}) or (error, undefined) when there is none.
    Q_INVOKABLE void getLinkPreview(const QString &url, const QJSValue &callback);
    // Whether the room lets link previews show (its org.matrix.room.preview_urls state).
    Q_INVOKABLE bool roomPreviewsEnabled(const QString &roomId) const;
    // The open room's joined members other than me: {id, label, avatar}, by name.
    Q_INVOKABLE QVariantList activeMembers() const;
    // The conversations listed for the current space or home that are not direct: {id, label,
    // avatar, link} (link: the conversation's permalink).
    Q_INVOKABLE QVariantList activeChannels() const;
    // Sends a local file (with an optional caption) to the open room; answers (error).
    Q_INVOKABLE void sendFile(const QUrl &file, const QString &caption = {}, const QJSValue &callback = {});

    // The Escape chain of the signed-in layer: closes the innermost open pane; answers whether
    // one was open.
    Q_INVOKABLE bool escapeInnermost();

    // --- profile and presence
    QVariant myProfile() const { return m_myProfile; }
    bool presenceEnabled() const { return m_presenceEnabled; }
    int presenceRevision() const { return m_presenceRevision; }
    QVariant security() const;
    QVariant pendingRecoveryCode() const;
    bool settingUp() const { return m_settingUp; }
    Q_INVOKABLE void refreshSecurity();
    // callback(error, code)
    Q_INVOKABLE void setupSecureBackup(const QString &password, const QJSValue &callback = {});
    // callback(error)
    Q_INVOKABLE void restoreWithRecoveryKey(const QString &input, const QJSValue &callback = {});
    Q_INVOKABLE void dismissRecoveryCode();
    // The connection trouble screen's ways out. callback() once this device is signed out on the
    // server or 3 s passed, whatever the outcome.
    Q_INVOKABLE void signOutThisDevice(const QJSValue &callback = {});
    // Signs out, then removes every local database and stored value; callback(error).
    Q_INVOKABLE void wipeLocalData(const QJSValue &callback = {});
    QVariant verification() const { return m_verification; }
    // callback(error)
    Q_INVOKABLE void startSelfVerification(const QJSValue &callback = {});
    Q_INVOKABLE void startUserVerification(const QString &userId, const QJSValue &callback = {});
    Q_INVOKABLE void acceptVerification();
    Q_INVOKABLE void confirmVerificationSas();
    Q_INVOKABLE void rejectVerificationSas();
    // Cancels what is tracked (if anything) and forgets the record.
    Q_INVOKABLE void dismissVerification();
    QVariantList devices() const { return m_devices; }
    Q_INVOKABLE void refreshDevices();
    // callback(error); the list is read again either way.
    Q_INVOKABLE void signOutDevice(const QString &deviceId, const QString &password, const QJSValue &callback = {});
    // Every listed device but this one; callback(error, count signed out).
    Q_INVOKABLE void signOutOtherDevices(const QString &password, const QJSValue &callback = {});
    QVariantList identityNotices() const;
    Q_INVOKABLE void dismissIdentityNotice(const QString &userId);
    // The profile card (ChatStoreProfileCard.cpp): callback(error, card) with `userId`,
    // `displayName`, `avatarUrl`, `presence`, `statusMsg`, `role`, `isMe`, `isIgnored`.
    Q_INVOKABLE void getUserCard(const QString &userId, const QJSValue &callback);
    // Its slower facts: callback(error, extras) with `verified` (absent when unknown),
    // `sharedRooms`, `bio`, `timezone`.
    Q_INVOKABLE void getUserCardExtras(const QString &userId, const QJSValue &callback);
    // Gives out, once, the password of this run's sign-in or registration (automatic set-up).
    void setSetupPasswordSource(std::function<QString()> source) { m_setupPassword = std::move(source); }
    Q_INVOKABLE void refreshMyProfile();
    // A signed-in account's picture from the account-picture cache (a data address), or "".
    Q_INVOKABLE QString accountPicture(const QString &userId) const;
    Q_INVOKABLE QString myStatusMessage() const;
    Q_INVOKABLE void setMyStatusMessage(const QString &text, const QJSValue &callback = {});

    // --- drafts
    Q_INVOKABLE QString getDraft(const QString &roomId) const { return m_drafts.get(roomId); }
    Q_INVOKABLE void setDraft(const QString &roomId, const QString &text) { m_drafts.set(roomId, text); }
    QString draftOwner() const { return m_drafts.owner(); }

    // --- sidebar preferences
    QVariantMap sidebarPrefs() const;
    const SidebarPrefsSync &sidebarSync() const { return m_sidebar; }
    Q_INVOKABLE void moveSection(const QString &key, int delta);
    Q_INVOKABLE void toggleSectionFolded(const QString &key);
    Q_INVOKABLE void toggleSectionHidden(const QString &key);

    // --- rooms by id, spaces, finding (ChatStoreActions.cpp)
    Q_INVOKABLE void setRoomFavourite(const QString &roomId, bool on, const QJSValue &callback = {});
    Q_INVOKABLE void markRoomReadById(const QString &roomId);
    Q_INVOKABLE void muteRoomById(const QString &roomId, bool mute, const QJSValue &callback = {});
    Q_INVOKABLE bool roomMuted(const QString &roomId) const;
    Q_INVOKABLE void leaveRoomById(const QString &roomId, const QJSValue &callback = {});
    Q_INVOKABLE void acceptInvite(const QString &roomId, const QJSValue &callback = {});
    Q_INVOKABLE void declineInvite(const QString &roomId, const QJSValue &callback = {});
    Q_INVOKABLE void createSpace(const QString &name, bool isPublic, const QJSValue &callback = {});
    Q_INVOKABLE void createChannel(const QString &name, bool encrypted, const QJSValue &callback = {});
    Q_INVOKABLE void addChannelToSpace(
        const QString &spaceId, const QString &roomId, const QJSValue &callback = {});
    Q_INVOKABLE void joinSpaceChannel(const QString &idOrAlias, const QJSValue &callback = {});
    Q_INVOKABLE void acceptSpaceInvite(const QString &spaceId, const QJSValue &callback = {});
    Q_INVOKABLE void declineSpaceInvite(const QString &spaceId, const QJSValue &callback = {});
    Q_INVOKABLE void joinPublicRoom(const QString &idOrAlias, const QJSValue &callback = {});
    Q_INVOKABLE void startDM(const QString &userId, const QJSValue &callback = {});
    // Answers (list) through the callback; a failure answers an empty list.
    Q_INVOKABLE void searchPeople(const QString &query, const QJSValue &callback);
    Q_INVOKABLE void searchPublicRooms(const QString &query, const QJSValue &callback);
    Q_INVOKABLE QVariantList searchMessages(const QString &query, int limit = 40) const;
    // The same for C++ callers; a failure answers an empty list.
    void findPeople(const QString &query, std::function<void(QList<client::UserSearchResult>)> done);
    void findPublicRooms(const QString &query, std::function<void(QList<client::PublicRoomItem>)> done);
    QList<client::SearchHit> findMessages(const QString &query, int limit) const;
    Q_INVOKABLE void openSearchResult(const QString &roomId, const QString &eventId);
    // A conversation link to a space or room of mine opens it (and jumps to the event, when
    // given); answers false for anything else, which the view offers to join.
    Q_INVOKABLE bool openKnownRoom(const QString &roomId, const QString &eventId = {});

    // --- pins, threads and previews of rooms (ChatStoreRoomInfo.cpp)
    int pinnedCount() const { return m_pinnedCount; }
    QVariantList activeRoomUnreadThreads() const { return m_unreadThreads; }
    bool pinnedPanelOpen() const { return m_pinnedPanelOpen; }
    Q_INVOKABLE void openThread(const QString &rootId);
    Q_INVOKABLE void openPinned();
    Q_INVOKABLE void closePinned();
    bool canPin() const { return m_canPin; }
    // Whether the open room pins the message (read with a property of roomInfoChanged, so that
    // bindings follow it).
    Q_INVOKABLE bool isPinned(const QString &eventId) const { return m_pinnedIds.contains(eventId); }
    // Pin or unpin a message of the open room; answers (error).
    Q_INVOKABLE void pinMessage(const QString &eventId, const QJSValue &callback = {});
    Q_INVOKABLE void unpinMessage(const QString &eventId, const QJSValue &callback = {});
    // A reply in the open thread of the open room; answers (error, event id).
    Q_INVOKABLE void sendThread(const QString &text, const QJSValue &callback = {});
    // Whether a room (not an invitation) with that id is in my list.
    Q_INVOKABLE bool isJoinedRoom(const QString &roomId) const;
    // Answers (error, RoomPreviewInfo or undefined).
    Q_INVOKABLE void getRoomPreview(const QString &idOrAlias, const QJSValue &callback);
    QString jumpToMessageId() const { return m_jumpToMessageId; }
    // --- jumping to a message of the open room (ChatStoreJump.cpp)
    // Closes the pinned panel and shows the message; one not loaded yet is paged in first (a
    // thread reply shows its root), one that cannot be found is reported by jumpFailed.
    Q_INVOKABLE void jumpToMessage(const QString &eventId);
    bool findingMessage() const { return !m_seekingId.isEmpty(); }

    // Signs this device out through the running client; `done` once answered (any outcome).
    void logoutDevice(std::function<void()> done);

    // Focus of the window, for notifications and reading (the layer feeds it).
    void setWindowFocused(bool focused);

signals:
    void startedChanged();
    void syncStateChanged();
    void startErrorChanged();
    void readyChanged();
    void listsChanged();
    void activeSpaceChanged();
    void spaceChildrenChanged();
    void activeRoomChanged();
    void viewChanged();
    void messagesChanged();
    void roomInfoChanged();
    void typingChanged();
    void myProfileChanged();
    void accountPicturesChanged();
    void presenceChanged();
    void securityChanged();
    void verificationChanged();
    void devicesChanged();
    void identityNoticesChanged();
    void gameTickChanged();
    void sidebarPrefsChanged();
    // selectRoom ran (also for the room already open): the narrow layout shows the conversation.
    void roomSelected(const QString &roomId);
    // A message is to be shown (a search result, a link): the conversation view scrolls to it.
    void jumpRequested(const QString &eventId);
    // The message a jump asked for is not in the room, or the server could not be asked.
    void jumpFailed(const QString &eventId, bool unreachable);
    void historyChanged();

private:
    matrix::Client *client() const;
    client::EventHooks makeHooks();
    // The lists from the client, with the items of unchanged rooms as they were.
    void updateLists();
    void applySections();
    void rebuildPresence();
    void refreshTimeline();
    void requestTimelineRefresh();
    void requestMarkRead();
    void computeNewMarker();
    void refreshRoomInfo();
    void closeConversation();
    void setView(const QString &view);
    void fetchGhostSpaces();
    void loadSpaceChildren();
    void notify(const client::Notice &notice);
    bool notificationsOn() const;
    void refreshAccountPicture();
    void setUpAutomatically();
    // Now and again after 1.5, 4 and 8 s: trust settles over a few round trips.
    void refreshSecurityAfterTrustChange();
    void clearSecurity();
    void receiveVerification(const QVariant &record);
    // Once per session: a device that is not verified yet, of an account with cross-signing and
    // another device that can vouch for it, asks that device by itself.
    void checkSelfVerification();
    void noteIdentityChanged(const QString &userId);
    // Runs the callback with (error) or (error, value).
    void answer(const QJSValue &callback, const QString &error, const QVariant &value = {});

    client::ChatClient &m_chat;
    core::LocalStorage &m_storage;
    core::Host &m_host;

    bool m_started = false;
    bool m_hasBeenReady = false;
    QString m_userId;
    QString m_syncState;
    QString m_startError;
    quint64 m_generation = 0; // bumped by reset: answers of an older start are dropped

    QList<client::RoomItem> m_allRooms; // as listed, before locally left rooms are hidden
    client::RoomItemCache m_roomItems;
    QList<client::SpaceItem> m_spaceItems;
    RoomSections m_sections;
    RoomListModel m_rooms, m_invites, m_sentInvites, m_favorites, m_channels, m_directs, m_branchless;
    SpaceListModel m_spaces, m_spacesByNeed;
    int m_listRevision = 0;
    QSet<QString> m_locallyLeft;
    QHash<QString, QString> m_ghostNames;
    QHash<QString, client::SpaceMetaInfo> m_ghostMeta;

    QString m_activeSpaceId = QStringLiteral("home");
    QList<client::SpaceChildItem> m_spaceChildren;
    QString m_activeRoomId;
    QString m_view = QStringLiteral("room");
    QList<client::MessageItem> m_messages;
    QString m_newMarkerId;
    QStringList m_typingNames;
    QString m_threadRootId;
    bool m_detailsOpen = false;
    QVariant m_replyingTo;
    QString m_jumpToMessageId;
    int m_pinnedCount = 0;
    QVariantList m_unreadThreads;
    bool m_pinnedPanelOpen = false;
    QStringList m_pinnedIds;
    bool m_canPin = false;
    QString m_seekingId; // the message a jump is paging history for
    bool m_loadingOlder = false;

    QVariant m_myProfile;
    QHash<QString, QString> m_presence;
    bool m_presenceEnabled = false;
    int m_presenceRevision = 0;
    int m_gameTick = 0;
    bool m_windowFocused = false;

    Drafts m_drafts;
    SidebarPrefsSync m_sidebar;

    QVariant m_security; // the record as a map; invalid before the first refresh
    QString m_pendingRecoveryCode;
    bool m_settingUp = false;
    std::function<QString()> m_setupPassword;
    QVariant m_verification;
    bool m_autoVerifyStarted = false;
    bool m_autoVerifyChecking = false;
    QVariantList m_devices;
    QSet<QString> m_identityChanged;

    QTimer m_listTimer;
    QTimer m_timelineTimer;
    QTimer m_markReadTimer;
};

} // namespace quillo::state
