/*
 * Encrypts and decrypts room events with Megolm and looks after the sessions this takes. Outgoing
 * jobs queue per room and pass one at a time through runNext, onDevicesFresh, encryptNext and
 * finishJob, so devices are refreshed and the key is handed out before a message is encrypted.
 * Incoming keys, whether direct, forwarded or from the backup, go through storeInbound, which
 * decides whether they replace what is held. decrypt checks sender, room and replay, and asks our
 * own devices for keys it lacks. Replay records and room settings gather in memory and are written
 * in batches.
 */
#include "matrix/crypto/engine/MegolmRooms.h"

#include "core/Logging.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/Json.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>

namespace quillo::matrix::crypto {

// The session a room currently sends with. `state` is saved with the session; `toldWithheld` lives
// in memory alone, so after a restart or a rotation the withheld devices are told once more.
struct MegolmRooms::Outbound {
    OutboundGroupSession session;
    OutboundSessionState state;
    QSet<QString> toldWithheld; // recipient ids told this session is withheld from them
};

// A session held ready for decrypting. Its `meta.pickle` is empty, as inbound clears it; code that
// needs the pickle has to read the store.
struct MegolmRooms::Inbound {
    InboundGroupSession session;
    StoredInboundGroupSession meta;
};

namespace {

// The curve key is part of what makes up the id, along with user and device. The same function has
// to be used for filling and for searching `sharedWith` and `toldWithheld`, or devices would be
// served twice or not at all.
QString recipientId(const StoredDevice &d)
{
    return KeyRecipient { d.userId, d.deviceId, d.curve25519 }.id();
}

DecryptionResult failed(
    const QString &reasonCode, const QString &sessionId = {}, const QString &senderKey = {})
{
    DecryptionResult r;
    r.failure = reasonCode;
    r.sessionId = sessionId;
    r.senderKey = senderKey;
    return r;
}

// Unsaved replay records are flushed at this count, so that the guard's memory never drops
// one that is not in the store yet.
constexpr int kReplayFlushAt = 1000;
// When this many lookups are remembered the whole table is cleared. That costs no more than asking
// again for senders whose devices were already looked up.
constexpr int kMaxSenderLookups = 1000;

} // namespace

// `m_now` is a member rather than a direct call, so the clock that dates sessions and judges their
// age can be replaced.
MegolmRooms::MegolmRooms(
    CryptoStore *store, DeviceTracker *devices, OlmChannel *olm, OlmParty self, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_devices(devices)
    , m_olm(olm)
    , m_self(std::move(self))
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// The zero timers that would write these records are tied to this object and die with it, so
// whatever is still waiting is written here. The store has to be alive at this point.
MegolmRooms::~MegolmRooms()
{
    flushReplayRecords();
    flushRoomSettings();
}

void MegolmRooms::flushReplayRecords()
{
    if (m_unsavedReplay.isEmpty())
        return;
    m_store->db().begin();
    for (const ReplayRecord &r : std::as_const(m_unsavedReplay))
        m_store->saveMessageIndexUse(r.sessionId, r.index, r.eventId, r.ts);
    m_store->db().commit();
    m_unsavedReplay.clear();
}

// Takes the room's encryption settings as the current ones. They count at once in memory, while
// the write waits for the next turn of the event loop.
void MegolmRooms::setRoomEncryption(const QString &roomId, const QJsonObject &settings)
{
    QJsonObject &current = m_rooms[roomId].settings;
    // The saved settings are read first so that the comparison below can spot an unchanged room
    // after a start. A room with an unsaved change is left out, because its entry in the store is
    // out of date.
    if (current.isEmpty() && !m_unsavedSettings.contains(roomId))
        current = m_store->roomSettings(roomId);
    // A start or a first sync names every encrypted room: write only what changed, and all of
    // it in one transaction rather than one synced commit per room.
    if (current == settings)
        return;
    current = settings;
    // The first change arms the timer and later ones ride along. Two changes of one room before
    // the flush leave one entry, the last, so a single write is made for it.
    if (m_unsavedSettings.isEmpty())
        QTimer::singleShot(0, this, &MegolmRooms::flushRoomSettings);
    m_unsavedSettings.insert(roomId, settings);
}

void MegolmRooms::flushRoomSettings()
{
    if (m_unsavedSettings.isEmpty())
        return;
    m_store->db().begin();
    for (auto it = m_unsavedSettings.cbegin(); it != m_unsavedSettings.cend(); ++it)
        m_store->saveRoomSettings(it.key(), it.value());
    m_store->db().commit();
    m_unsavedSettings.clear();
}

void MegolmRooms::setRoomMembers(const QString &roomId, const QStringList &joined, const QStringList &invited)
{
    Room &room = m_rooms[roomId];
    room.joined = joined;
    room.invited = invited;
    // Tracking starts with the member list, before anything is sent, so that the devices can
    // already be known when the first message is encrypted.
    m_devices->track(joined + invited + QStringList { m_self.userId });
}

// Splits the devices that belong to the room into those that get the key, which are returned, and
// those of users with an unapproved identity, which go to `withheld`. The pointer is used without
// a check and must not be null.
QList<StoredDevice> MegolmRooms::recipients(const Room &room, QList<StoredDevice> *withheld)
{
    QStringList users = room.joined;
    // Invited members may read from their invitation on unless the room shows history to
    // joined members only.
    if (json::str(room.settings, QLatin1String("history_visibility")) != QLatin1String("joined"))
        users += room.invited;
    users.append(m_self.userId); // our other devices
    // We are normally among the joined members as well; without this our other devices would be
    // listed twice and sent the key twice.
    users.removeDuplicates();
    QList<StoredDevice> out;
    for (const QString &user : std::as_const(users)) {
        // A changed identity nobody accepted yet may be an impostor's.
        if (user != m_self.userId && m_devices->identityNeedsApproval(user))
            *withheld += m_devices->devices(user);
        else
            out += m_devices->devices(user);
    }
    return out;
}

// Answers through `done` once the message had its turn. `type` must not be empty, because
// encryptNext takes an empty type as the mark of a prepare job and would answer without
// ciphertext.
void MegolmRooms::encrypt(
    const QString &roomId, const QString &type, const QJsonObject &content, Callback<EncryptionResult> done)
{
    enqueue(roomId, Job { type, content, std::move(done) });
}

// Hands out the room key ahead of the first message. It runs as an ordinary job with an empty
// type, so it takes its place in the queue and cannot race with an encrypt over the same session.
void MegolmRooms::prepare(const QString &roomId, Callback<VoidResult> done)
{
    enqueue(roomId,
        Job { QString(), QJsonObject(),
            Callback<EncryptionResult>(this, [done](EncryptionResult r) {
                done(r.error ? VoidResult::failure(*r.error) : VoidResult {});
            }) });
}

void MegolmRooms::enqueue(const QString &roomId, Job job)
{
    Room &room = m_rooms[roomId];
    if (room.settings.isEmpty())
        room.settings = m_store->roomSettings(roomId);
    const QString algorithm = json::str(room.settings, QLatin1String("algorithm"));
    // Refused before the job enters the queue, so `done` is called from within this call. A room
    // without known settings ends here too, with "none" as its algorithm.
    if (algorithm != QLatin1String(kMegolmAlgorithm)) {
        EncryptionResult r;
        r.error = MatrixError::local(QStringLiteral("Unsupported room encryption algorithm: ")
            + (algorithm.isEmpty() ? QStringLiteral("none") : algorithm));
        job.done(r);
        return;
    }
    room.queue.push_back(std::move(job));
    // A busy room is left alone, as finishJob goes on to the next job. Three quick encrypt calls
    // thus run as first, second, third, each with its own device check.
    if (!room.busy)
        runNext(roomId);
}

// Starts the job at the front, which stays in the queue until finishJob takes it out. `busy` stays
// set across the asynchronous steps, and an empty queue is what clears it.
void MegolmRooms::runNext(const QString &roomId)
{
    Room &room = m_rooms[roomId];
    if (room.queue.empty()) {
        room.busy = false;
        return;
    }
    room.busy = true;
    m_devices->track(room.joined + room.invited + QStringList { m_self.userId });
    // The answer is ignored on purpose of going on: when the query fails, the message goes to the
    // devices known so far instead of being held up.
    m_devices->refresh(Callback<bool>(this, [this, roomId](bool) { onDevicesFresh(roomId); }));
}

void MegolmRooms::onDevicesFresh(const QString &roomId)
{
    Room &room = m_rooms[roomId];
    QList<StoredDevice> withheld;
    const QList<StoredDevice> devices = recipients(room, &withheld);
    // Comes before the withheld notices and the search for missing devices, since both refer to
    // the session this message will use. A rotation here gives an empty `sharedWith`, so the whole
    // room counts as missing.
    Outbound *out = outboundFor(roomId, devices);
    tellWithheld(roomId, out, withheld);
    QList<StoredDevice> missing;
    // With the key already shared with A and B and the devices now being A, B and C, only C is
    // sent it. The exported key starts at the session's present position, so C can read from this
    // message on but not the earlier ones.
    for (const StoredDevice &d : devices)
        if (!out->state.sharedWith.contains(recipientId(d)))
            missing.append(d);
    if (missing.isEmpty())
        return encryptNext(roomId);

    const QJsonObject roomKey { { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) },
        { QStringLiteral("room_id"), roomId }, { QStringLiteral("session_id"), out->session.id() },
        { QStringLiteral("session_key"), out->session.sessionKey() } };
    const QString sessionId = out->session.id();
    m_olm->send(missing, QStringLiteral("m.room_key"), roomKey,
        Callback<QList<StoredDevice>>(this, [this, roomId, sessionId](QList<StoredDevice> reached) {
            Outbound *o = m_outbound.value(roomId).get();
            // The id is compared because the answer comes later: devices reached with one
            // session's key must not be noted as holding another's. Devices that were not reached
            // stay out of the set and are tried again with the next job, while this message goes
            // out without them.
            if (o && o->session.id() == sessionId) {
                for (const StoredDevice &d : reached)
                    o->state.sharedWith.insert(recipientId(d));
            }
            encryptNext(roomId);
        }));
}

void MegolmRooms::encryptNext(const QString &roomId)
{
    Room &r = m_rooms[roomId];
    if (r.queue.empty())
        return;
    Outbound *o = m_outbound.value(roomId).get();
    Job &job = r.queue.front();
    if (job.type.isEmpty())
        return finishJob(roomId, EncryptionResult {}); // the key is out: nothing to encrypt
    // The room id goes inside the ciphertext as well, where the server cannot change it. decrypt
    // compares it with the room the event arrived in.
    const QJsonObject payload { { QStringLiteral("type"), job.type },
        { QStringLiteral("content"), job.content }, { QStringLiteral("room_id"), roomId } };
    const QByteArray ciphertext = o->session.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    EncryptionResult result;
    if (ciphertext.isEmpty()) {
        result.error = MatrixError::local(QStringLiteral("The message could not be encrypted."));
        return finishJob(roomId, result);
    }
    // Encrypting moved the ratchet on, so the session is saved before the ciphertext is handed
    // out. Resuming from an older pickle after a restart would use the same message index twice,
    // which the receivers' replay check is there to refuse.
    ++o->state.messageCount;
    m_store->saveOutboundGroupSession({ roomId, o->session.pickle(m_store->pickleKey()), o->state.createdMs,
        o->state.messageCount, o->state.sharedWith });
    result.content = QJsonObject {
        { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) },
        { QStringLiteral("sender_key"), m_self.curve25519 },
        { QStringLiteral("device_id"), m_self.deviceId },
        { QStringLiteral("session_id"), o->session.id() },
        { QStringLiteral("ciphertext"), QString::fromLatin1(ciphertext) },
    };
    finishJob(roomId, result);
}

// Tells devices that were left out why they cannot read the messages. It names the session but
// carries no key, so it can go unencrypted. A device is noted as told before sending, so it gets
// one notice per session, not one per message.
void MegolmRooms::tellWithheld(const QString &roomId, Outbound *out, const QList<StoredDevice> &devices)
{
    QList<StoredDevice> untold;
    for (const StoredDevice &d : devices)
        if (!out->toldWithheld.contains(recipientId(d))) {
            out->toldWithheld.insert(recipientId(d));
            untold.append(d);
        }
    if (untold.isEmpty())
        return;
    m_olm->sendUnencrypted(untold, QStringLiteral("m.room_key.withheld"),
        QJsonObject { { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) },
            { QStringLiteral("room_id"), roomId }, { QStringLiteral("session_id"), out->session.id() },
            { QStringLiteral("sender_key"), m_self.curve25519 },
            { QStringLiteral("from_device"), m_self.deviceId },
            { QStringLiteral("code"), QStringLiteral("m.unverified") },
            { QStringLiteral("reason"),
                QStringLiteral("Your changed identity has not been accepted yet.") } });
}

void MegolmRooms::finishJob(const QString &roomId, const EncryptionResult &result)
{
    Room &room = m_rooms[roomId];
    // The job leaves the queue before its callback runs, while `busy` is still set. If the
    // callback calls encrypt, the new job is merely queued, and runNext below picks it up instead
    // of two runs starting side by side.
    Job job = std::move(room.queue.front());
    room.queue.pop_front();
    job.done(result);
    runNext(roomId);
}

// Returns the session to send with, never null: the one in memory, else the one from the store,
// else a new one. A stored session that cannot be unpickled is treated as if there were none. The
// pointer belongs to `m_outbound` and dies when a later call replaces the session.
MegolmRooms::Outbound *MegolmRooms::outboundFor(const QString &roomId, const QList<StoredDevice> &recipients)
{
    auto &slot = m_outbound[roomId];
    if (!slot) {
        if (const auto stored = m_store->outboundGroupSession(roomId)) {
            auto session = OutboundGroupSession::unpickle(stored->pickle, m_store->pickleKey());
            if (session.ok()) {
                slot.reset(new Outbound {
                    std::move(*session), { stored->createdMs, stored->messageCount, stored->sharedWith } });
            }
        }
    }
    // The devices entitled now are compared with those the key went to, alongside age and message
    // count, when needsRotation decides whether the session may go on.
    QSet<QString> current;
    for (const StoredDevice &d : recipients)
        current.insert(recipientId(d));
    const RotationPolicy policy = RotationPolicy::fromEncryptionContent(m_rooms[roomId].settings);
    if (slot && !needsRotation(slot->state, policy, m_now(), current))
        return slot.get();

    // Starts with no messages and nobody in `sharedWith`, so onDevicesFresh hands the key to all
    // present recipients.
    slot.reset(new Outbound { OutboundGroupSession::create(), { m_now(), 0, {} } });
    // Our own copy, so that we can read what we sent.
    auto own = InboundGroupSession::create(slot->session.sessionKey());
    if (own.ok()) {
        storeInbound(
            { roomId, slot->session.id(), m_self.curve25519, m_self.ed25519, {}, true, {} }, std::move(*own));
    }
    m_store->saveOutboundGroupSession(
        { roomId, slot->session.pickle(m_store->pickleKey()), slot->state.createdMs, 0, {} });
    return slot.get();
}

// Finds a session in the cache or loads it from the store; null when there is none or it cannot be
// unpickled. The pointer belongs to `m_inbound` and must not be kept across storeInbound, which
// removes the entry.
MegolmRooms::Inbound *MegolmRooms::inbound(const QString &senderKey, const QString &sessionId)
{
    // With sender key "abc" and session "s1" the entry is "abc|s1"; an event without a sender key
    // uses "|s1". One session can therefore be cached twice, and storeInbound has to remove both
    // entries.
    const QString key = senderKey + QLatin1Char('|') + sessionId;
    if (auto it = m_inbound.constFind(key); it != m_inbound.constEnd())
        return it->get();
    const auto stored = senderKey.isEmpty() ? m_store->inboundGroupSession(sessionId)
                                            : m_store->inboundGroupSession(senderKey, sessionId);
    if (!stored)
        return nullptr;
    auto session = InboundGroupSession::unpickle(stored->pickle, m_store->pickleKey());
    if (!session.ok())
        return nullptr;
    auto entry = std::make_shared<Inbound>(Inbound { std::move(*session), *stored });
    entry->meta.pickle.clear();
    m_inbound.insert(key, entry);
    return entry.get();
}

// Called for each session of a backup restore. The flag tells the store that the key came from the
// backup; the result says whether it was kept, which is what the restore counts as imported.
bool MegolmRooms::importBackedUp(const StoredInboundGroupSession &meta, InboundGroupSession session)
{
    return storeInbound(meta, std::move(session), true);
}

// The one way into the store for inbound sessions of any origin. Returns true when the session was
// saved, and callers announce a key on that alone. An existing session that no longer unpickles is
// simply replaced.
bool MegolmRooms::storeInbound(const StoredInboundGroupSession &meta, InboundGroupSession session, bool fromBackup)
{
    // Keep what we have when it reaches further back, or is better authenticated; a key from
    // the sender itself replaces a second-hand copy that reaches no further back.
    if (const auto existing = m_store->inboundGroupSession(meta.senderKey, meta.sessionId)) {
        auto old = InboundGroupSession::unpickle(existing->pickle, m_store->pickleKey());
        if (old.ok()) {
            // Say an unauthenticated copy is held from index 5. An authenticated one from 5 is an
            // upgrade and replaces it; one from 7 is refused, as messages 5 and 6 would be lost.
            // If the held copy is authenticated from 5, an authenticated one from 3 replaces it,
            // but an unauthenticated one is refused even from 0.
            const bool upgrade = meta.authenticated && !existing->authenticated
                && session.firstKnownIndex() <= old->firstKnownIndex();
            const bool olderIsAuthentic = existing->authenticated && !meta.authenticated;
            if (!upgrade && (olderIsAuthentic || old->firstKnownIndex() <= session.firstKnownIndex()))
                return false;
        }
    }
    StoredInboundGroupSession record = meta;
    record.pickle = session.pickle(m_store->pickleKey());
    if (!m_store->saveInboundGroupSession(record, fromBackup))
        return false;
    // The cache would otherwise go on serving the old session, and messages the new key opens
    // would still fail.
    m_inbound.remove(meta.senderKey + QLatin1Char('|') + meta.sessionId);
    m_inbound.remove(QLatin1Char('|') + meta.sessionId);
    // Done after a successful save and whatever way the key came. A key that was refused above
    // leaves the request open, so a better answer can still be accepted.
    settleKeyRequest(meta.roomId, meta.senderKey, meta.sessionId);
    return true;
}

// Takes a room key sent to us directly over Olm. The sender's curve and signing keys are taken
// from the Olm message, not from the content, and for that reason the session is stored as
// authenticated.
void MegolmRooms::onRoomKey(const OlmChannel::Incoming &incoming)
{
    const QJsonObject &c = incoming.payload.content;
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    if (json::str(c, QLatin1String("algorithm")) != QLatin1String(kMegolmAlgorithm) || roomId.isEmpty()
        || sessionId.isEmpty())
        return;
    auto session = InboundGroupSession::create(json::str(c, QLatin1String("session_key")));
    // The id is derived from the key, so a key announced under another session's id is dropped
    // here and cannot take that session's place.
    if (!session.ok() || session->id() != sessionId) {
        qCWarning(lcCrypto) << "ignoring a malformed room key from" << incoming.sender;
        return;
    }
    if (storeInbound({ roomId, sessionId, incoming.senderKey, incoming.payload.senderEd25519, {}, true, {} },
            std::move(*session)))
        emit roomKeyReceived(roomId, sessionId);
}

void MegolmRooms::onForwardedRoomKey(const OlmChannel::Incoming &incoming)
{
    // Taken only from our own verified devices (the Olm layer checked that the payload's signing
    // key is that device's), and only for a key we asked for.
    const auto device = incoming.sender == m_self.userId
        ? m_devices->device(m_self.userId, incoming.senderKey)
        : std::nullopt;
    if (!device || device->ed25519 != incoming.payload.senderEd25519
        || !m_devices->isVerified(m_self.userId, device->deviceId)) {
        qCWarning(lcCrypto) << "ignoring a forwarded room key from an unverified device of"
                            << incoming.sender;
        return;
    }
    const QJsonObject &c = incoming.payload.content;
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    const QString senderKey = json::str(c, QLatin1String("sender_key"));
    if (json::str(c, QLatin1String("algorithm")) != QLatin1String(kMegolmAlgorithm) || roomId.isEmpty()
        || sessionId.isEmpty() || senderKey.isEmpty())
        return;
    // The open request is the proof that we asked. storeInbound closes it when a key is kept, so a
    // second device's answer to the same request ends here.
    if (!m_store->keyRequest(roomId, senderKey, sessionId)) {
        qCWarning(lcCrypto) << "ignoring a forwarded room key nobody asked for";
        return;
    }
    auto session = InboundGroupSession::import(json::str(c, QLatin1String("session_key")));
    if (!session.ok() || session->id() != sessionId)
        return;
    QStringList chain = json::strings(json::arr(c, QLatin1String("forwarding_curve25519_key_chain")));
    // The forwarding device is added to the end of the chain, which records the hands the key went
    // through. The session is stored as unauthenticated, since the original sender's keys are
    // merely what the forwarder claims.
    chain.append(incoming.senderKey);
    if (storeInbound({ roomId, sessionId, senderKey,
                         json::str(c, QLatin1String("sender_claimed_ed25519_key")), chain, false, {} },
            std::move(*session)))
        emit roomKeyReceived(roomId, sessionId);
}

// Records that a sender keeps a session's key from us. `afterLookup` is false for a notice fresh
// from sync and true on the second pass, where it stops the device query from being repeated
// without end.
void MegolmRooms::onWithheld(const QJsonObject &event, bool afterLookup)
{
    const QJsonObject c = json::obj(event, QLatin1String("content"));
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    const QString sender = json::str(event, QLatin1String("sender"));
    QString senderKey = json::str(c, QLatin1String("sender_key"));
    const QString code = json::str(c, QLatin1String("code"));
    if (senderKey.isEmpty()) {
        // Newer senders name their device instead of its key.
        const QString fromDevice = json::str(c, QLatin1String("from_device"));
        for (const StoredDevice &d : m_devices->devices(sender))
            if (!fromDevice.isEmpty() && d.deviceId == fromDevice)
                senderKey = d.curve25519;
    }
    if (roomId.isEmpty() || sessionId.isEmpty() || senderKey.isEmpty() || code.isEmpty())
        return;
    // The notice travels in clear: only a device of the sender that owns the session may say
    // it withholds it, and only for that session in that room.
    if (!m_devices->device(sender, senderKey)) {
        // A device the sender added since we last asked: ask once, then decide.
        if (!afterLookup && m_devices->isOutdated(sender)) {
            m_devices->track({ sender });
            m_devices->refresh(Callback<bool>(this, [this, event](bool) { onWithheld(event, true); }));
            return;
        }
        qCWarning(lcCrypto) << "ignoring a withheld notice from a device that does not own the session";
        return;
    }
    m_store->saveWithheld({ roomId, sessionId, senderKey, code });
    // No key has come, but the signal gets the session's events tried again; decrypt then finds
    // the notice and reports its reason instead of an unknown session.
    emit roomKeyReceived(roomId, sessionId);
}

// decrypt asks here before it requests a key, so a session known to be withheld gives its reason
// and sends no request to our devices.
std::optional<StoredWithheld> MegolmRooms::withheldNotice(
    const QString &roomId, const QString &sender, const QString &senderKey, const QString &sessionId)
{
    if (!senderKey.isEmpty())
        return m_store->withheld(roomId, senderKey, sessionId);
    // An event without its sender key: any device of the sender may have withheld it.
    for (const StoredDevice &d : m_devices->devices(sender))
        if (auto w = m_store->withheld(roomId, d.curve25519, sessionId))
            return w;
    return std::nullopt;
}

QList<StoredDevice> MegolmRooms::ownVerifiedDevices()
{
    QList<StoredDevice> out;
    for (const StoredDevice &d : m_devices->devices(m_self.userId))
        if (m_devices->isVerified(m_self.userId, d.deviceId))
            out.append(d);
    return out;
}

void MegolmRooms::requestKey(const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    // One request per room, sender key and session: many events of a missing session ask once. An
    // event without a sender key cannot ask, because the request has to name it.
    if (senderKey.isEmpty() || m_store->keyRequest(roomId, senderKey, sessionId))
        return;
    // Until one of our devices is verified there is nobody to ask.
    const QList<StoredDevice> mine = ownVerifiedDevices();
    // Nothing is saved in this case, so a later attempt to decrypt can still ask once a device has
    // been verified.
    if (mine.isEmpty())
        return;
    const QString requestId = toBase64Url(randomBytes(12));
    // Saved before it is sent, because onForwardedRoomKey accepts a key just for a request it
    // finds in the store.
    if (!m_store->saveKeyRequest({ requestId, roomId, senderKey, sessionId }))
        return;
    m_olm->sendUnencrypted(mine, QStringLiteral("m.room_key_request"),
        QJsonObject { { QStringLiteral("action"), QStringLiteral("request") },
            { QStringLiteral("body"),
                QJsonObject { { QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm) },
                    { QStringLiteral("room_id"), roomId }, { QStringLiteral("sender_key"), senderKey },
                    { QStringLiteral("session_id"), sessionId } } },
            { QStringLiteral("request_id"), requestId },
            { QStringLiteral("requesting_device_id"), m_self.deviceId } });
}

// Closes the request for a session that has arrived and tells our devices, under the same request
// id, that an answer is no longer needed. Does nothing when the key was not asked for.
void MegolmRooms::settleKeyRequest(const QString &roomId, const QString &senderKey, const QString &sessionId)
{
    const auto request = m_store->keyRequest(roomId, senderKey, sessionId);
    if (!request)
        return;
    m_store->removeKeyRequest(request->requestId);
    const QList<StoredDevice> mine = ownVerifiedDevices();
    if (!mine.isEmpty())
        m_olm->sendUnencrypted(mine, QStringLiteral("m.room_key_request"),
            QJsonObject { { QStringLiteral("action"), QStringLiteral("request_cancellation") },
                { QStringLiteral("request_id"), request->requestId },
                { QStringLiteral("requesting_device_id"), m_self.deviceId } });
}

// Decides whether an event may use this message index of the session, and records the first use.
// An index the guard does not know is looked up in the store first, so uses from before a restart
// count as well.
bool MegolmRooms::replayAllowed(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts)
{
    if (!m_replay.contains(sessionId, index)) {
        if (const auto used = m_store->messageIndexUse(sessionId, index))
            m_replay.restore(sessionId, index, { used->first, used->second });
    }
    // Read before admit, which may record the index itself. It tells a first use, which has to be
    // saved, from one already on record.
    const bool known = m_replay.contains(sessionId, index);
    if (!m_replay.admit(sessionId, index, eventId, ts))
        return false;
    if (!known) {
        // A sync batch decrypts many events in one go: one transaction for all of them.
        if (m_unsavedReplay.isEmpty())
            QTimer::singleShot(0, this, &MegolmRooms::flushReplayRecords);
        m_unsavedReplay.append({ sessionId, index, eventId, ts });
        if (m_unsavedReplay.size() >= kReplayFlushAt)
            flushReplayRecords();
    }
    return true;
}

// Returns nothing when the event may go on, otherwise the reason to refuse it. `trust` is set on
// acceptance alone, so callers must not read a meaning into it after a refusal.
std::optional<QString> MegolmRooms::checkSender(
    const QString &roomId, const QString &sender, const Inbound &in, SenderTrust *trust)
{
    const QString &key = in.meta.senderKey;
    // Our own sessions are settled here because DeviceTracker never lists this device; the lookup
    // below would not find it.
    if (key == m_self.curve25519) {
        if (sender != m_self.userId)
            return QString::fromLatin1(reason::SenderMismatch);
        *trust = SenderTrust::Authentic;
        return std::nullopt;
    }
    // The session's device must belong to the event's sender; otherwise someone re-sends
    // another user's session, or their own, under another name.
    const auto device = m_devices->device(sender, key);
    if (!device) {
        if (awaitSenderLookup(roomId, sender, key, in.meta.sessionId))
            return QString::fromLatin1(reason::SenderDeviceUnknown);
        return QString::fromLatin1(reason::SenderMismatch);
    }
    if (in.meta.senderEd25519 != device->ed25519)
        return QString::fromLatin1(reason::SenderMismatch);
    // The weakest finding wins: a key that came second-hand is unauthenticated even if its device
    // is signed. A sender without a master key has no cross-signing to measure against, so the
    // device's missing signature is not held against it.
    if (!in.meta.authenticated)
        *trust = SenderTrust::Unauthenticated;
    else if (!m_devices->masterKey(sender).isEmpty() && !m_devices->isCrossSigned(sender, device->deviceId))
        *trust = SenderTrust::UnsignedDevice;
    else
        *trust = SenderTrust::Authentic;
    return std::nullopt;
}

bool MegolmRooms::awaitSenderLookup(
    const QString &roomId, const QString &sender, const QString &senderKey, const QString &sessionId)
{
    // The sender may have added the device since we last asked: ask once more, then decide.
    const QString id = sender + QLatin1Char('|') + senderKey;
    // No entry means the sender was not asked about, false that the query is running, true that it
    // was answered. The first event therefore gets true and is reported as device unknown; if the
    // device is still missing after the answer, the retried event gets false and becomes a sender
    // mismatch.
    if (const auto it = m_senderLookups.constFind(id); it != m_senderLookups.constEnd())
        return !it.value();
    if (m_senderLookups.size() >= kMaxSenderLookups)
        m_senderLookups.clear();
    m_senderLookups.insert(id, false);
    m_devices->track({ sender });
    // Marks the list as outdated even if it was thought current, as refresh queries outdated users
    // alone.
    m_devices->markChanged({ sender });
    m_devices->refresh(Callback<bool>(this, [this, id, roomId, sessionId](bool ok) {
        if (!ok) {
            // A failed query decides nothing. The entry is forgotten, so the next event from this
            // device asks again.
            m_senderLookups.remove(id);
            return;
        }
        m_senderLookups.insert(id, true);
        emit roomKeyReceived(roomId, sessionId); // the session's events are tried again
    }));
    return true;
}

// Turns an encrypted room event into clear content or a failure code. It finds the session, checks
// room and sender, decrypts, checks the room again inside the plaintext, and takes the message
// index last. A missing session may also send a key request, and an unknown device may start a
// query.
DecryptionResult MegolmRooms::decrypt(const QString &roomId, const QJsonObject &event)
{
    const QJsonObject content = json::obj(event, QLatin1String("content"));
    const QString sessionId = json::str(content, QLatin1String("session_id"));
    const QString senderKey = json::str(content, QLatin1String("sender_key"));
    const QString ciphertext = json::str(content, QLatin1String("ciphertext"));
    const QString sender = json::str(event, QLatin1String("sender"));
    if (json::str(content, QLatin1String("algorithm")) != QLatin1String(kMegolmAlgorithm))
        return failed(QLatin1String(reason::UnsupportedAlgorithm));
    if (sessionId.isEmpty() || ciphertext.isEmpty())
        return failed(QLatin1String(reason::BadEncryptedMessage), sessionId, senderKey);

    Inbound *in = inbound(senderKey, sessionId);
    if (!in) {
        if (const auto w = withheldNotice(roomId, sender, senderKey, sessionId))
            return failed(reasonForWithheldCode(w->code), sessionId, senderKey);
        requestKey(roomId, senderKey, sessionId);
        return failed(QLatin1String(reason::UnknownSession), sessionId, senderKey);
    }
    // The event may leave out its sender key, so from here on the one stored with the session is
    // used, for failures and for the result.
    const QString realSenderKey = in->meta.senderKey;
    if (in->meta.roomId != roomId)
        return failed(QLatin1String(reason::BadRoom), sessionId, realSenderKey);
    // Every check that can refuse the event runs before its message index is taken, so that a
    // refused copy can never make the genuine event look like a replay.
    SenderTrust trust = SenderTrust::Authentic;
    if (const auto refused = checkSender(roomId, sender, *in, &trust))
        return failed(*refused, sessionId, realSenderKey);

    auto plain = in->session.decrypt(ciphertext.toLatin1());
    if (!plain.ok()) {
        // The key we hold starts after this message, for example at index 10 when the message has
        // index 4. The session is fine for later messages, so it is kept, and our other devices
        // are asked for a copy that may start earlier.
        const bool index = plain.error() == QLatin1String("UNKNOWN_MESSAGE_INDEX");
        if (index)
            requestKey(roomId, realSenderKey, sessionId);
        return failed(QLatin1String(index ? reason::UnknownIndex : reason::BadEncryptedMessage), sessionId,
            realSenderKey);
    }
    const QJsonObject clear = QJsonDocument::fromJson(plain->plaintext).object();
    // The session belongs to this room, but the plaintext has to name it too; the check above
    // looked at our record of the session, this one at what the sender encrypted.
    if (json::str(clear, QLatin1String("room_id")) != roomId)
        return failed(QLatin1String(reason::BadRoom), sessionId, realSenderKey);
    DecryptionResult r;
    r.type = json::str(clear, QLatin1String("type"));
    if (r.type.isEmpty())
        return failed(QLatin1String(reason::BadEncryptedMessage), sessionId, realSenderKey);
    const QString eventId = json::str(event, QLatin1String("event_id"));
    const qint64 ts = json::integerOr(event, QLatin1String("origin_server_ts"), 0);
    // The timestamp falls back to 0 when the event has none. A refusal here discards the
    // plaintext, so nothing of a replayed event reaches the caller.
    if (!replayAllowed(sessionId, plain->index, eventId, ts)) {
        qCWarning(lcCrypto) << "refused a replayed message index in" << roomId << eventId;
        return failed(QLatin1String(reason::Replayed), sessionId, realSenderKey);
    }
    r.ok = true;
    r.content = json::obj(clear, QLatin1String("content"));
    r.senderKey = realSenderKey;
    r.sessionId = sessionId;
    r.trust = trust;
    return r;
}

} // namespace quillo::matrix::crypto
