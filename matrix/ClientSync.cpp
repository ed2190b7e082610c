// Applying sync batches to the rooms, and the cache that mirrors them.
#include "matrix/Client.h"

#include "core/Logging.h"
#include "matrix/http/Json.h"

#include <QDateTime>

namespace quillo::matrix {

using namespace Qt::StringLiterals;

bool Client::applySync(SyncResponse &&batch)
{
    // Keys and device lists first, so that events of this batch can be decrypted.
    if (m_seam)
        m_seam->processSync(batch.crypto);

    // Nothing in a first sync is news: its encrypted events wait until read, but the newest.
    const bool firstSync = m_since.isEmpty();
    StoredBatch stored;
    stored.nextBatch = batch.nextBatch;
    stored.keepPerRoom = m_store->keepPerRoom();
    stored.accountData = batch.accountData;
    for (const AccountDataEvent &a : batch.accountData)
        m_accountData.insert(a.type, a.content);

    // The rooms' events are written on the worker while the batch applies here; their rows are
    // most of the write. The rest follows the apply, in the same transaction.
    QList<StoredRoomUpdate> events;
    events.reserve(batch.join.size() + batch.invite.size() + batch.knock.size() + batch.leave.size());
    for (const JoinedRoomUpdate &u : batch.join) {
        StoredRoomUpdate s;
        s.roomId = u.roomId;
        s.state = StoredEvent::of(u.state);
        s.timeline = StoredEvent::of(u.timeline);
        s.batchToken = u.prevBatch;
        s.resetTimeline = u.limited;
        events.append(std::move(s));
    }
    for (const QList<InvitedRoomUpdate> *list : { &batch.invite, &batch.knock }) {
        for (const InvitedRoomUpdate &u : *list) {
            StoredRoomUpdate s;
            s.roomId = u.roomId;
            s.replaceState = true;
            s.state = StoredEvent::of(u.inviteState);
            events.append(std::move(s));
        }
    }
    for (const LeftRoomUpdate &u : batch.leave) {
        StoredRoomUpdate s;
        s.roomId = u.roomId;
        s.state = StoredEvent::of(u.state);
        s.timeline = StoredEvent::of(u.timeline);
        events.append(std::move(s));
    }
    m_worker->saveEvents(std::move(events), stored.keepPerRoom);

    struct Touched
    {
        std::shared_ptr<Room> room;
        RoomChanges changes;
        bool created = false;
    };
    QList<Touched> touched;
    touched.reserve(batch.join.size() + batch.invite.size() + batch.leave.size());

    for (JoinedRoomUpdate &u : batch.join) {
        Touched t;
        Room &room = ensureRoom(u.roomId, &t.created);
        t.room = m_rooms.value(u.roomId);
        const bool wasEncrypted = room.isEncrypted();
        // The engine learns the room's settings and members before its timeline is decrypted,
        // and again when the timeline itself changed the members.
        bool membersFromState = false;
        room.applyJoined(u, decryptor(u.roomId), t.changes, [&] {
            membersFromState = t.changes.membersChanged;
            t.changes.membersChanged = false; // from here on it tells about the timeline
            if (room.isEncrypted() && (membersFromState || !wasEncrypted))
                shareMembers(room);
        }, firstSync);
        if (room.isEncrypted() && t.changes.membersChanged)
            shareMembers(room);
        t.changes.membersChanged = t.changes.membersChanged || membersFromState;
        StoredRoomUpdate s = storedUpdate(room, t.changes);
        s.accountData = u.accountData;
        stored.rooms.append(std::move(s));
        touched.append(std::move(t));
    }
    auto stripped = [&](const QList<InvitedRoomUpdate> &list, const QString &membership) {
        for (const InvitedRoomUpdate &u : list) {
            Touched t;
            Room &room = ensureRoom(u.roomId, &t.created);
            t.room = m_rooms.value(u.roomId);
            room.applyStripped(u.inviteState, membership, t.changes);
            stored.rooms.append(storedUpdate(room, t.changes));
            touched.append(std::move(t));
        }
    };
    stripped(batch.invite, u"invite"_s);
    stripped(batch.knock, u"knock"_s);
    for (const LeftRoomUpdate &u : batch.leave) {
        Touched t;
        Room &room = ensureRoom(u.roomId, &t.created);
        t.room = m_rooms.value(u.roomId);
        room.applyLeft(u, t.changes);
        stored.rooms.append(storedUpdate(room, t.changes));
        touched.append(std::move(t));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonObject &p : batch.presence) {
        const QString sender = json::str(p, "sender"_L1);
        if (!sender.isEmpty()) {
            const QJsonObject content = json::obj(p, "content"_L1);
            m_presence.insert(sender, content);
            m_presenceAt.insert(sender, now);
            stored.presence.append({sender, content, now});
        }
    }

    // Written on the worker, after the batches before it. Listeners never read the cache for what
    // a batch brought: rooms that show it hold their whole timeline in memory before it applies.
    m_worker->save(std::move(stored));
    m_since = batch.nextBatch;

    // What a first sync left encrypted is decrypted in the background, room by room.
    const bool idle = m_deferredRooms.isEmpty();
    for (const Touched &t : touched)
        if (t.room->hasDeferredDecryption() && !m_deferredRooms.contains(t.room->id()))
            m_deferredRooms.append(t.room->id());
    if (idle && !m_deferredRooms.isEmpty())
        QMetaObject::invokeMethod(this, &Client::decryptDeferredStep, Qt::QueuedConnection);

    for (const AccountDataEvent &a : batch.accountData)
        emit accountDataChanged(a.type);
    for (const Touched &t : touched)
        report(*t.room, t.changes, t.created);
    for (const QJsonObject &p : batch.presence)
        if (const QString sender = json::str(p, "sender"_L1); !sender.isEmpty())
            emit presenceChanged(sender);
    return true;
}

void Client::decryptDeferredStep()
{
    if (m_deferredRooms.isEmpty())
        return;
    if (Room *r = room(m_deferredRooms.takeFirst()))
        r->decryptDeferred();
    if (!m_deferredRooms.isEmpty())
        QMetaObject::invokeMethod(this, &Client::decryptDeferredStep, Qt::QueuedConnection);
}

StoredRoomUpdate Client::storedUpdate(const Room &room, const RoomChanges &changes) const
{
    StoredRoomUpdate s;
    s.roomId = room.id();
    s.membership = room.membership();
    s.meta = roomMeta(room);
    // Events hit by a redaction are rewritten in place (the cache matches them by event id).
    for (const RoomEvent &r : changes.redactions)
        if (const RoomEvent *target = room.timeline().find(r.redacts))
            s.rewritten.append(StoredEvent::of(*target));
    if (!changes.redactions.isEmpty()) {
        room.state().forEach([&](const RoomEvent &e) {
            for (const RoomEvent &r : changes.redactions)
                if (e.eventId == r.redacts && !room.timeline().find(e.eventId))
                    s.rewritten.append(StoredEvent::of(e));
        });
    }
    if (changes.receiptsChanged)
        s.receipts = room.receipts().all();
    return s;
}

void Client::report(Room &room, const RoomChanges &c, bool created)
{
    const QString id = room.id();
    if (created) {
        emit roomAdded(id);
        m_queue->roomKnown(id);
    }
    if (c.ownMembershipChanged)
        emit ownMembershipChanged(id);
    if (c.stateChanged)
        emit stateChanged(id);
    // What the room holds now, without reading the rest of its run or decrypting what waits.
    const Timeline &timeline = room.recentTimeline();
    for (const QString &eventId : c.liveEvents) {
        // Held by the room since the batch applied (as changed by later events of the batch).
        const RoomEvent *held = timeline.find(eventId);
        if (!held)
            continue;
        const RoomEvent e = *held;
        emit liveEvent(id, e);
        if (!e.transactionId.isEmpty() && e.sender == m_config.userId)
            m_queue->remoteEcho(id, e.transactionId, e.eventId);
        if (const QString root = e.threadRootId(); !root.isEmpty())
            emit threadReply(id, root, e);
    }
    for (const RoomEvent &r : c.redactions)
        emit redacted(id, r.redacts);
    if (c.receiptsChanged)
        emit receiptsChanged(id);
    if (c.typingChanged)
        emit typingChanged(id, room.typing());
    if (c.countsChanged)
        emit countsChanged(id);
    for (const QString &type : c.accountDataTypes)
        emit roomAccountDataChanged(id, type);
}

int Client::restoreFromCache()
{
    int restored = 0;
    const QList<AccountDataEvent> global = m_store->load([this, &restored](LoadedRoom &&loaded) {
        bool created = false;
        Room &room = ensureRoom(loaded.roomId, &created);
        room.setMembership(loaded.membership);
        room.state().setLoader([store = m_store.get(), roomId = loaded.roomId] { return store->loadState(roomId); });
        applyRoomMeta(room, loaded.meta);
        // The engine learns cached rooms too: a later sync may not touch their members again.
        if (room.isEncrypted() && room.membership() == "join"_L1)
            shareMembers(room);
        // Events are read when something needs them: first the newest, then the rest.
        room.restoreTimelineLater([this, roomId = loaded.roomId](Room &r) {
            StoredTail tail = m_store->loadTail(roomId);
            std::function<TimelineRun()> rest;
            if (!tail.complete)
                rest = [store = m_store.get(), roomId] { return store->loadTimeline(roomId); };
            r.restoreTimeline(std::move(tail.run), std::move(rest), decryptor(roomId));
        });
        for (const Receipts::Entry &r : loaded.receipts)
            room.receipts().set(r.type, r.thread, r.userId, r.receipt);
        for (const AccountDataEvent &a : loaded.accountData)
            room.setAccountData(a.type, a.content);
        ++restored;
    });
    for (const AccountDataEvent &a : global)
        m_accountData.insert(a.type, a.content);
    for (const StoredPresence &p : m_store->loadPresence()) {
        m_presence.insert(p.userId, p.content);
        m_presenceAt.insert(p.userId, p.receivedAt);
    }
    qCInfo(lcSync) << "restored" << restored << "rooms from the sync cache";
    return restored;
}

} // namespace quillo::matrix
