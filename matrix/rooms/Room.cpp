/*
 * Folds sync updates, history pages and cached runs into the current picture of one room, noting
 * the effects in a RoomChanges for the owner to report. Live events take one path: they are
 * appended to the timeline, then afterAppend() carries them in order into state, relations and the
 * change report. Cached events are replayed the same way, but without their state events. Reading
 * the cache and decrypting may both be pending, so code that adds live or older events first calls
 * ensureTimeline(), or for a limited batch drops what is pending. Otherwise a later
 * completeTimeline() would reset the timeline and lose the newer events.
 */
#include "matrix/rooms/Room.h"

#include "matrix/http/Json.h"

#include <algorithm>
#include <utility>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

namespace {

// An edit is itself an m.room.message, but it changes an older message instead of being one, so it
// does not end the search in decryptNewest().
bool isPreviewMessage(const RoomEvent &e)
{
    return !e.redacted && e.type == "m.room.message"_L1 && !(e.relation && e.relation->relType == "m.replace"_L1);
}

// Encrypted, not tried yet (a failure is retried when its key arrives, not before).
bool awaitsDecryption(const RoomEvent &e)
{
    // The type stays m.room.encrypted until decryption puts the real one in its place, so the type
    // check is what tells a decrypted event from a waiting one.
    return e.encrypted && !e.redacted && e.type == "m.room.encrypted"_L1 && e.decryptionFailure.isEmpty();
}

// Decrypts from the newest event back to the newest message: what a room list shows.
void decryptNewest(QList<RoomEvent> &events, const Room::Decrypt &decrypt)
{
    // With a message, an encrypted message and an encrypted reaction, oldest to newest, the
    // reaction is decrypted and passed over, the encrypted message is decrypted and ends the loop,
    // and the oldest is not looked at. A failed decryption also ends it: what the event holds is
    // unknown, so it may be the newest message.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (awaitsDecryption(*it))
            decrypt(*it);
        if (isPreviewMessage(*it) || !it->decryptionFailure.isEmpty())
            return;
    }
}

} // namespace

// Membership starts empty, so the first joined, stripped or left update counts as a change of the
// own membership.
Room::Room(const QString &id, const QString &ownUserId) : m_id(id), m_ownUserId(ownUserId) {}

// Replaces both sets of counts without merging; a thread missing from `threads` loses its count.
void Room::setUnread(const UnreadCounts &room, const QHash<QString, UnreadCounts> &threads)
{
    m_unread = room;
    m_threadUnread = threads;
}

UnreadCounts Room::totalUnread() const
{
    // Room counts of 2 notifications and 0 highlights with threads at 3/1 and 1/0 give 6/1.
    UnreadCounts total = m_unread;
    for (const UnreadCounts &t : m_threadUnread) {
        total.notificationCount += t.notificationCount;
        total.highlightCount += t.highlightCount;
    }
    return total;
}

// Without a create event the content is an empty object, so the answer is false.
bool Room::isSpace() const
{
    return json::str(m_state.content(u"m.room.create"_s), "type"_L1) == "m.space"_L1;
}

int Room::joinedCount() const
{
    // The server's summary wins, since the members held may be only some of them. The argument of
    // value_or() is evaluated either way, so this also asks the state for its count.
    return m_summary.joinedCount.value_or(m_state.count(u"join"_s));
}

int Room::invitedCount() const
{
    return m_summary.invitedCount.value_or(m_state.count(u"invite"_s));
}

// Works on a copy: the held event keeps its original content, and a later edit or the removal of
// one shows at the next call. The edit's m.new_content replaces the content as a whole, so a key
// missing from it is gone from the result, apart from the relation put back below.
RoomEvent Room::withEdits(const RoomEvent &event) const
{
    ensureRestored();
    // Edits follow what they change: those of the events held are held too. (An event without
    // an id has no edits; reading the cache here would also pull the list from under a caller.)
    if (!event.eventId.isEmpty() && !m_timeline.find(event.eventId))
        ensureTimeline();
    const auto edit = m_relations.latestEdit(event);
    if (!edit)
        return event;
    RoomEvent shown = event;
    QJsonObject content = json::obj(edit->content, "m.new_content"_L1);
    // The original's relation (reply, thread) stays; an edit cannot move a message.
    if (event.content.contains("m.relates_to"_L1))
        content.insert("m.relates_to"_L1, event.content.value("m.relates_to"_L1));
    shown.content = content;
    return shown;
}

void Room::applyJoined(JoinedRoomUpdate &u, const Decrypt &decrypt, RoomChanges &changes,
                       const std::function<void()> &afterState, bool deferDecryption)
{
    // A pending restore has to run before anything is applied, as restoreTimeline() resets the
    // timeline and relations.
    ensureRestored();
    if (m_membership != "join"_L1) {
        m_membership = u"join"_s;
        changes.ownMembershipChanged = true;
    }
    if (!u.state.isEmpty()) {
        changes.stateChanged = true;
        // Looks for member events before the list is moved into the state on the next step, which
        // leaves nothing to scan.
        changes.membersChanged = changes.membersChanged
            || std::any_of(u.state.cbegin(), u.state.cend(), [](const RoomEvent &e) { return e.type == "m.room.member"_L1; });
        m_state.apply(std::move(u.state));
    }
    if (afterState)
        afterState();
    if (u.limited) {
        // The cached run is gone with the gap: no need to read it.
        m_loadTimeline = {};
        // Decryption still waiting belonged to the events dropped here, so its ids go too; a batch
        // that defers sets both again below.
        m_decryptLater = {};
        m_deferredLive.clear();
        m_relations = Relations();
        m_timeline.reset(u.prevBatch);
        changes.timelineReset = true;
    } else {
        // Reads the rest of the cached run before appending, so that the batch lands after it.
        ensureTimeline();
        if (m_timeline.size() == 0 && m_timeline.prevBatch().isEmpty())
            m_timeline.setPrevBatch(u.prevBatch);
    }
    changes.liveEvents.reserve(changes.liveEvents.size() + u.timeline.size());
    // Without a decrypt function nothing can be put off, and the events are appended as they are.
    const bool defer = deferDecryption && decrypt;
    if (decrypt && std::any_of(u.timeline.cbegin(), u.timeline.cend(), awaitsDecryption)) {
        // Runs before the loop, so the events it handled no longer wait and are not put on the
        // deferred list.
        if (defer)
            decryptNewest(u.timeline, decrypt);
        bool deferred = false;
        for (RoomEvent &e : u.timeline) {
            if (!awaitsDecryption(e))
                continue;
            if (defer) {
                // Remembers which waiting events came from a sync batch, so that
                // completeTimeline() can report them once they are readable; events from the cache
                // are not reported.
                m_deferredLive.insert(e.eventId);
                deferred = true;
            } else {
                decrypt(e);
            }
        }
        if (deferred)
            m_decryptLater = decrypt;
    }
    // The batch's list becomes the timeline when it starts one; then each event takes effect in
    // order, seeing only the events before it.
    const qsizetype from = m_timeline.append(std::move(u.timeline));
    // `from` is the index of the first event added, so the loop runs over this batch only.
    for (qsizetype i = from; i < m_timeline.size(); ++i)
        afterAppend(m_timeline.at(i), i, changes);
    for (const QJsonObject &ev : u.ephemeral)
        applyEphemeral(ev, changes);
    for (const AccountDataEvent &a : u.accountData) {
        m_accountData.insert(a.type, a.content);
        changes.accountDataTypes.append(a.type);
    }
    // The cached name was worked out from the old heroes and counts. displayName() prefers it
    // while the state is not loaded, so it must go when one of them changes.
    if (u.summary.heroes || u.summary.joinedCount || u.summary.invitedCount)
        m_cachedName.reset();
    // A summary may carry only some fields; one that is absent keeps its earlier value.
    if (u.summary.heroes)
        m_summary.heroes = u.summary.heroes;
    if (u.summary.joinedCount)
        m_summary.joinedCount = u.summary.joinedCount;
    if (u.summary.invitedCount)
        m_summary.invitedCount = u.summary.invitedCount;
    // If the update gives room counts but no thread counts, a thread that had 3 unread drops to
    // none. If it gives only thread counts, the room counts stay and the thread map is replaced.
    if (u.unread) {
        // Per-thread counts come with the room counts; a thread missing from them has none.
        if (!(m_unread == *u.unread) || m_threadUnread != u.threadUnread)
            changes.countsChanged = true;
        m_unread = *u.unread;
        m_threadUnread = u.threadUnread;
    } else if (!u.threadUnread.isEmpty()) {
        m_threadUnread = u.threadUnread;
        changes.countsChanged = true;
    }
}

bool Room::applyTimelineEvent(RoomEvent incoming, RoomChanges &changes)
{
    ensureTimeline();
    // The timeline refuses an event it already holds. Stopping there keeps its state, relations
    // and live report from being applied twice.
    if (!m_timeline.append(std::move(incoming)))
        return false;
    const qsizetype at = m_timeline.size() - 1;
    afterAppend(m_timeline.at(at), at, changes);
    return true;
}

// Shared by live events and cached replay. `position` must be the event's own index, because
// applyRedaction() compares it with the index of its target.
void Room::afterAppend(const RoomEvent &event, qsizetype position, RoomChanges &changes)
{
    // Nothing here adds to the timeline, so the held event stays where it is.
    if (event.isState()) {
        m_state.apply(event);
        changes.stateChanged = true;
        if (event.type == "m.room.member"_L1) {
            changes.membersChanged = true;
            if (*event.stateKey == m_ownUserId)
                changes.ownMembershipChanged = true;
        }
    }
    if (event.type == "m.room.redaction"_L1)
        applyRedaction(event, changes, position);
    m_relations.add(event, m_ownUserId);
    // The own user's reply marks the thread as participated, whether it was sent from here or came
    // with a sync.
    if (event.sender == m_ownUserId && !event.threadRootId().isEmpty())
        m_relations.markParticipated(event.threadRootId());
    // Lists a root once, however many replies the batch brings.
    if (!event.threadRootId().isEmpty() && !changes.threadRoots.contains(event.threadRootId()))
        changes.threadRoots.append(event.threadRootId());
    changes.liveEvents.append(event.eventId);
}

namespace {
// Redacted by redactLocally() and not yet confirmed: the redaction has no event id.
bool locallyRedacted(const RoomEvent &e)
{
    return e.redacted && json::obj(json::obj(e.json, "unsigned"_L1), "redacted_because"_L1).value("event_id"_L1).isUndefined();
}
} // namespace

// Takes a redaction to the three places that may hold its target: timeline, state and relations.
// It is reported only if at least one of them was hit, so a redaction of an unknown event leaves
// no trace in the changes.
void Room::applyRedaction(const RoomEvent &redaction, RoomChanges &changes, qsizetype position)
{
    if (redaction.redacts.isEmpty())
        return;
    bool hit = false;
    // Only what came before the redaction: a later event of its batch takes effect after it.
    const qsizetype at = m_timeline.indexOf(redaction.redacts);
    // A redaction at index 5 reaches a target at index 3 but not one at index 7. History and local
    // redactions pass -1, which lifts the limit.
    RoomEvent *target = at >= 0 && (position < 0 || at < position) ? &m_timeline.at(at) : nullptr;
    // An event is redacted once, with one exception: the server's redaction, which has an id,
    // takes over from a local one that has none. From then on undoLocalRedaction() leaves the
    // event alone.
    if (target && (!target->redacted || (locallyRedacted(*target) && !redaction.eventId.isEmpty()))) {
        target->redact(redaction.json);
        hit = true;
    }
    // The call stands left of `||` so that it runs even when the timeline was already hit; the
    // other way round it would be skipped and the state would keep the old content. The same goes
    // for the next line.
    hit = m_state.redact(redaction.redacts, redaction.json) || hit;
    hit = !m_relations.remove(redaction.redacts).isEmpty() || hit;
    if (hit)
        changes.redactions.append(redaction);
}

void Room::applyEphemeral(const QJsonObject &event, RoomChanges &changes)
{
    const QString type = json::str(event, "type"_L1);
    const QJsonObject content = json::obj(event, "content"_L1);
    if (type == "m.receipt"_L1) {
        if (m_receipts.apply(content))
            changes.receiptsChanged = true;
    } else if (type == "m.typing"_L1) {
        const QStringList users = json::strings(json::arr(content, "user_ids"_L1));
        // Each typing event carries the full list, so the old one is replaced, and an empty list
        // means that nobody types any more.
        if (users != m_typing) {
            m_typing = users;
            changes.typingChanged = true;
        }
    }
}

void Room::applyStripped(const QList<RoomEvent> &state, const QString &membership, RoomChanges &changes)
{
    if (m_membership != membership) {
        m_membership = membership;
        changes.ownMembershipChanged = true;
    }
    for (const RoomEvent &e : state)
        m_state.apply(e);
    changes.stateChanged = !state.isEmpty();
}

void Room::applyLeft(const LeftRoomUpdate &u, RoomChanges &changes)
{
    ensureRestored();
    for (const RoomEvent &e : u.state)
        m_state.apply(e);
    // Goes through the normal live path, so a ban or leave event in the timeline has reached the
    // state before the membership is read below.
    for (const RoomEvent &e : u.timeline)
        applyTimelineEvent(e, changes);
    if (m_membership != "leave"_L1) {
        m_membership = u"leave"_s;
        changes.ownMembershipChanged = true;
    }
    // The own member event tells a ban from a plain leave; both arrive as a left room.
    const QString own = m_state.membership(m_ownUserId);
    if (own == "ban"_L1)
        m_membership = own;
}

QList<RoomEvent> Room::addHistory(QList<RoomEvent> newestFirst, const QString &end, const Decrypt &decrypt)
{
    ensureTimeline();
    // Decrypts before prepend(), so the timeline takes in readable events and the relations below
    // see their decrypted content.
    for (RoomEvent &e : newestFirst)
        if (e.encrypted && decrypt && !e.redacted)
            decrypt(e);
    const QList<const RoomEvent *> added = m_timeline.prepend(newestFirst, end);
    QList<RoomEvent> out;
    out.reserve(added.size());
    for (const RoomEvent *e : added)
        out.append(*e);
    // Relations and redactions found in history count as much as live ones.
    for (const RoomEvent &e : out) {
        // Unlike afterAppend(), this does not apply state events: they are older than the current
        // state and would overwrite it.
        m_relations.add(e, m_ownUserId);
        if (e.sender == m_ownUserId && !e.threadRootId().isEmpty())
            m_relations.markParticipated(e.threadRootId());
        if (e.type == "m.room.redaction"_L1) {
            RoomChanges ignored;
            applyRedaction(e, ignored);
        }
    }
    return out;
}

// Builds a redaction without an event id, if the given JSON has none, which is how
// locallyRedacted() knows it from a confirmed one. The copy is taken before the redaction strips
// the content, and the caller has to keep it for undoLocalRedaction().
std::optional<RoomEvent> Room::redactLocally(const QString &eventId, const QJsonObject &redaction)
{
    ensureTimeline();
    const RoomEvent *target = m_timeline.find(eventId);
    if (!target || target->redacted)
        return std::nullopt;
    RoomEvent original = *target;
    RoomEvent r = RoomEvent::fromJson(redaction);
    r.redacts = eventId;
    RoomChanges ignored;
    applyRedaction(r, ignored);
    return original;
}

void Room::undoLocalRedaction(const RoomEvent &original)
{
    ensureTimeline();
    RoomEvent *held = m_timeline.find(original.eventId);
    // A redaction from the server may have arrived meanwhile; that one stands.
    if (!held || !locallyRedacted(*held))
        return;
    *held = original;
    // applyRedaction() took the event's reaction, edit or reply out of the relations, so putting
    // the event back is not enough.
    m_relations.add(original, m_ownUserId);
}

QStringList Room::retryDecryption(const QString &sessionId, const Decrypt &decrypt)
{
    // Only what is held: events still in the cache are decrypted when they are read.
    QStringList done;
    const int n = m_timeline.size();
    for (int i = 0; i < n; ++i) {
        const RoomEvent &held = m_timeline.events().at(i);
        if (!held.encrypted || held.redacted || held.eventId.isEmpty() || held.type != "m.room.encrypted"_L1 || held.megolmSessionId != sessionId)
            continue;
        // Tries a copy, so a further failure leaves the held event as it was. Success shows in the
        // changed type; only then is the copy stored, its relation registered and its id returned.
        RoomEvent copy = held;
        decrypt(copy);
        if (copy.type == "m.room.encrypted"_L1)
            continue;
        *m_timeline.find(copy.eventId) = copy;
        m_relations.add(copy, m_ownUserId);
        done.append(copy.eventId);
    }
    return done;
}

void Room::restoreTimeline(TimelineRun tail, std::function<TimelineRun()> rest, const Decrypt &decrypt)
{
    m_relations = Relations();
    m_deferredLive.clear();
    m_timeline.reset(tail.token);
    // Decrypts before the replay, so the newest message enters the relations readable. The loader
    // is stored only afterwards, when the tail is in place.
    if (decrypt)
        decryptNewest(tail.events, decrypt);
    replayCached(std::move(tail.events));
    m_loadTimeline = std::move(rest);
    m_decryptLater = decrypt;
}

void Room::restoreNow()
{
    // Emptied before the call: `restore` works on this same room, and a call to ensureRestored()
    // from inside it would otherwise start it again.
    const auto restore = std::exchange(m_restoreLater, {});
    restore(*this);
}

// Finishes what restoreTimeline() or a deferring applyJoined() left open: first the full run
// replaces the tail, then the waiting events are decrypted. Relations are emptied with the
// timeline, since the full run contains the tail and would add it a second time.
void Room::completeTimeline()
{
    // Both are taken first: replaying the run below must not come back here.
    const std::function<TimelineRun()> load = std::move(m_loadTimeline);
    const Decrypt decrypt = std::move(m_decryptLater);
    m_loadTimeline = {};
    m_decryptLater = {};
    if (load) {
        TimelineRun run = load();
        m_relations = Relations();
        m_timeline.reset(run.token);
        replayCached(std::move(run.events));
    }
    if (!decrypt)
        return;
    QStringList late;
    for (qsizetype i = 0; i < m_timeline.size(); ++i) {
        RoomEvent &held = m_timeline.at(i);
        if (!awaitsDecryption(held))
            continue;
        decrypt(held);
        if (held.type == "m.room.encrypted"_L1)
            continue;
        // Added again now that the content is readable, because a relation inside it could not be
        // seen before.
        m_relations.add(held, m_ownUserId);
        if (m_deferredLive.contains(held.eventId))
            late.append(held.eventId);
    }
    // Cleared before the listener is told, so that a listener that reads the timeline finds
    // nothing pending.
    m_deferredLive.clear();
    if (!late.isEmpty() && m_lateDecrypted)
        m_lateDecrypted(late);
}

void Room::replayCached(QList<RoomEvent> &&events)
{
    // State is already current; only the timeline and its relations are rebuilt here.
    RoomChanges ignored;
    const qsizetype from = m_timeline.append(std::move(events));
    // Skips state events because the cached run is older than the state, and replaying it would
    // bring back old names and memberships.
    for (qsizetype i = from; i < m_timeline.size(); ++i)
        if (const RoomEvent &e = m_timeline.at(i); !e.isState())
            afterAppend(e, i, ignored);
}

} // namespace quillo::matrix
