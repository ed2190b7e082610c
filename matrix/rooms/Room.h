#pragma once

#include "matrix/events/Contents.h"
#include "matrix/rooms/Receipts.h"
#include "matrix/rooms/Relations.h"
#include "matrix/rooms/RoomState.h"
#include "matrix/rooms/Timeline.h"
#include "matrix/sync/SyncResponse.h"

#include <functional>
#include <optional>

namespace quillo::matrix {

// What one update did to a room, for the owner to report onwards.
struct RoomChanges
{
    QStringList liveEvents;               // ids of new live timeline events, in order
    QList<RoomEvent> redactions;          // redaction events that hit something we hold
    QStringList threadRoots;              // threads that got a new live reply
    QStringList accountDataTypes;
    bool timelineReset = false;           // a `limited` batch started a new run
    bool stateChanged = false;
    bool ownMembershipChanged = false;
    bool membersChanged = false;
    bool receiptsChanged = false;
    bool typingChanged = false;
    bool countsChanged = false;
};

// One room the account knows: its state, summary, counts, live timeline, relations, receipts,
// typing members and room account data. Plain data; the client reports changes.
class Room
{
public:
    using Decrypt = std::function<void(RoomEvent &)>;

    Room(const QString &id, const QString &ownUserId);

    QString id() const { return m_id; }
    QString ownUserId() const { return m_ownUserId; }
    QString membership() const { return m_membership; }
    void setMembership(const QString &m) { m_membership = m; }

    const RoomState &state() const { return m_state; }
    RoomState &state() { return m_state; }
    // The whole timeline; a room restored from the cache reads it from there on first use.
    const Timeline &timeline() const
    {
        ensureTimeline();
        return m_timeline;
    }
    Timeline &timeline()
    {
        ensureTimeline();
        return m_timeline;
    }
    const Relations &relations() const
    {
        ensureTimeline();
        return m_relations;
    }
    // The newest events without reading the cache: only the restored tail while the timeline has
    // not been read (enough for a room list), the whole timeline after.
    const Timeline &recentTimeline() const
    {
        ensureRestored();
        return m_timeline;
    }
    bool timelineLoaded() const { return !m_restoreLater && !m_loadTimeline && !m_decryptLater; }
    // A restored room: `tail` holds the newest events (the whole run when `rest` is empty);
    // `rest` reads the whole run when something needs more. Encrypted events are decrypted
    // newest first only as far as the newest message, the others when the timeline is read.
    void restoreTimeline(TimelineRun tail, std::function<TimelineRun()> rest, const Decrypt &decrypt);
    // `restore` is called (and calls restoreTimeline) when the timeline is first needed: a cached
    // start reads no room's events until then.
    void restoreTimelineLater(std::function<void(Room &)> restore) { m_restoreLater = std::move(restore); }
    // Events of a first sync wait to be decrypted (see applyJoined).
    bool hasDeferredDecryption() const { return !m_deferredLive.isEmpty(); }
    // Decrypts them now (as reading the timeline would).
    void decryptDeferred() { ensureTimeline(); }
    // Told the ids of events of a sync batch whose decryption waited until the timeline was read.
    void setLateDecryptionListener(std::function<void(const QStringList &)> listener)
    {
        m_lateDecrypted = std::move(listener);
    }
    const Receipts &receipts() const { return m_receipts; }
    Receipts &receipts() { return m_receipts; }
    const QStringList &typing() const { return m_typing; }
    const RoomSummary &summary() const { return m_summary; }
    void setSummary(const RoomSummary &s)
    {
        m_summary = s;
        m_cachedName.reset();
    }
    UnreadCounts unread() const { return m_unread; }
    const QHash<QString, UnreadCounts> &threadUnread() const { return m_threadUnread; }
    void setUnread(const UnreadCounts &room, const QHash<QString, UnreadCounts> &threads);
    // Room counts plus the counts of every thread.
    UnreadCounts totalUnread() const;
    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    const QHash<QString, QJsonObject> &allAccountData() const { return m_accountData; }
    void setAccountData(const QString &type, const QJsonObject &content) { m_accountData.insert(type, content); }

    // The Matrix room display name: name, canonical alias, or the heroes.
    QString displayName() const;
    bool isEncrypted() const
    {
        return !m_state.isLoaded() && m_cachedEncrypted ? *m_cachedEncrypted : m_state.isEncrypted();
    }
    // What the cache knew of the room, answered while its state has not been read back.
    void setCachedFacts(std::optional<QString> name, std::optional<bool> encrypted)
    {
        m_cachedName = std::move(name);
        m_cachedEncrypted = encrypted;
    }
    bool isSpace() const;
    int joinedCount() const;
    int invitedCount() const;
    // The event as it should be shown: the newest valid edit applied to its content.
    RoomEvent withEdits(const RoomEvent &event) const;

    // `afterState` runs once the batch's state is applied and before its timeline is read. With
    // `deferDecryption` (a first sync: nothing in it is news) only the newest encrypted events
    // are decrypted, as far as the newest message; the others when the timeline is read.
    // The room takes the update's events (their lists are left empty); the cache's share of them
    // is taken before.
    void applyJoined(JoinedRoomUpdate &update, const Decrypt &decrypt, RoomChanges &changes,
                     const std::function<void()> &afterState = {}, bool deferDecryption = false);
    void applyStripped(const QList<RoomEvent> &state, const QString &membership, RoomChanges &changes);
    void applyLeft(const LeftRoomUpdate &update, RoomChanges &changes);
    // A live event of our own or from a batch; false when it was already held.
    bool applyTimelineEvent(RoomEvent event, RoomChanges &changes);
    // Events older than the timeline, from /messages (newest first).
    QList<RoomEvent> addHistory(QList<RoomEvent> newestFirst, const QString &end, const Decrypt &decrypt);
    // Our own redaction, shown before the server confirms it. Answers the event as it was, to be
    // put back with undoLocalRedaction() if the server refuses; nothing when there is no such
    // unredacted event.
    std::optional<RoomEvent> redactLocally(const QString &eventId, const QJsonObject &redaction);
    void undoLocalRedaction(const RoomEvent &original);
    // Re-runs decryption of events that failed for want of this session's key.
    QStringList retryDecryption(const QString &sessionId, const Decrypt &decrypt);

private:
    void ensureRestored() const
    {
        if (m_restoreLater)
            const_cast<Room *>(this)->restoreNow();
    }
    void restoreNow();
    void ensureTimeline() const
    {
        ensureRestored();
        if (m_loadTimeline || m_decryptLater)
            const_cast<Room *>(this)->completeTimeline();
    }
    void completeTimeline();
    void replayCached(QList<RoomEvent> &&events);
    // A live redaction held at `position` hits only what came before it; -1: anything held.
    void applyRedaction(const RoomEvent &redaction, RoomChanges &changes, qsizetype position = -1);
    // What a live event held at `position` of the timeline changes beside it.
    void afterAppend(const RoomEvent &event, qsizetype position, RoomChanges &changes);
    void applyEphemeral(const QJsonObject &event, RoomChanges &changes);

    QString m_id;
    QString m_ownUserId;
    QString m_membership;
    RoomState m_state;
    Timeline m_timeline;
    Relations m_relations;
    Receipts m_receipts;
    QStringList m_typing;
    RoomSummary m_summary;
    UnreadCounts m_unread;
    QHash<QString, UnreadCounts> m_threadUnread;
    QHash<QString, QJsonObject> m_accountData;
    std::function<void(Room &)> m_restoreLater;  // set while nothing of the timeline is held
    std::function<TimelineRun()> m_loadTimeline; // set while only the tail is held
    Decrypt m_decryptLater;                      // set while events wait to be decrypted
    QSet<QString> m_deferredLive;                // ids of batch events among them
    std::function<void(const QStringList &)> m_lateDecrypted;
    std::optional<QString> m_cachedName;
    std::optional<bool> m_cachedEncrypted;
};

} // namespace quillo::matrix
