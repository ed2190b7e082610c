#include "matrix/crypto/engine/MegolmRooms.h"

#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/Json.h"

#include "core/Logging.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>

namespace quillo::matrix::crypto {

struct MegolmRooms::Outbound
{
    OutboundGroupSession session;
    OutboundSessionState state;
};

struct MegolmRooms::Inbound
{
    InboundGroupSession session;
    StoredInboundGroupSession meta;
};

namespace {

QString recipientId(const StoredDevice &d)
{
    return KeyRecipient{d.userId, d.deviceId, d.curve25519}.id();
}

DecryptionResult failed(const QString &reasonCode, const QString &sessionId = {},
                        const QString &senderKey = {})
{
    DecryptionResult r;
    r.failure = reasonCode;
    r.sessionId = sessionId;
    r.senderKey = senderKey;
    return r;
}

} // namespace

MegolmRooms::MegolmRooms(CryptoStore *store, DeviceTracker *devices, OlmChannel *olm, OlmParty self,
                         QObject *parent)
    : QObject(parent), m_store(store), m_devices(devices), m_olm(olm), m_self(std::move(self)),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

MegolmRooms::~MegolmRooms()
{
    flushReplayRecords();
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

void MegolmRooms::setRoomEncryption(const QString &roomId, const QJsonObject &settings)
{
    m_rooms[roomId].settings = settings;
    m_store->saveRoomSettings(roomId, settings);
}

void MegolmRooms::setRoomMembers(const QString &roomId, const QStringList &joined,
                                 const QStringList &invited)
{
    Room &room = m_rooms[roomId];
    room.joined = joined;
    room.invited = invited;
    m_devices->track(joined + invited + QStringList{m_self.userId});
}

QList<StoredDevice> MegolmRooms::recipients(const Room &room)
{
    QStringList users = room.joined;
    // Invited members may read from their invitation on unless the room shows history to
    // joined members only.
    if (json::str(room.settings, QLatin1String("history_visibility")) != QLatin1String("joined"))
        users += room.invited;
    users.append(m_self.userId); // our other devices
    users.removeDuplicates();
    QList<StoredDevice> out;
    for (const QString &user : std::as_const(users))
        out += m_devices->devices(user);
    return out;
}

void MegolmRooms::encrypt(const QString &roomId, const QString &type, const QJsonObject &content,
                          Callback<EncryptionResult> done)
{
    Room &room = m_rooms[roomId];
    if (room.settings.isEmpty())
        room.settings = m_store->roomSettings(roomId);
    const QString algorithm = json::str(room.settings, QLatin1String("algorithm"));
    if (algorithm != QLatin1String(kMegolmAlgorithm)) {
        EncryptionResult r;
        r.error = MatrixError::local(QStringLiteral("Unsupported room encryption algorithm: ")
                                     + (algorithm.isEmpty() ? QStringLiteral("none") : algorithm));
        done(r);
        return;
    }
    room.queue.push_back(Job{type, content, std::move(done)});
    if (!room.busy)
        runNext(roomId);
}

void MegolmRooms::runNext(const QString &roomId)
{
    Room &room = m_rooms[roomId];
    if (room.queue.empty()) {
        room.busy = false;
        return;
    }
    room.busy = true;
    m_devices->track(room.joined + room.invited + QStringList{m_self.userId});
    m_devices->refresh(Callback<bool>(this, [this, roomId](bool) { onDevicesFresh(roomId); }));
}

void MegolmRooms::onDevicesFresh(const QString &roomId)
{
    Room &room = m_rooms[roomId];
    const QList<StoredDevice> devices = recipients(room);
    Outbound *out = outboundFor(roomId, devices);
    QList<StoredDevice> missing;
    for (const StoredDevice &d : devices)
        if (!out->state.sharedWith.contains(recipientId(d)))
            missing.append(d);

    const auto encryptNow = [this, roomId]() {
        Room &r = m_rooms[roomId];
        if (r.queue.empty())
            return;
        Outbound *o = m_outbound.value(roomId).get();
        Job &job = r.queue.front();
        const QJsonObject payload{{QStringLiteral("type"), job.type},
                                  {QStringLiteral("content"), job.content},
                                  {QStringLiteral("room_id"), roomId}};
        const QByteArray ciphertext =
            o->session.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        ++o->state.messageCount;
        m_store->saveOutboundGroupSession({roomId, o->session.pickle(m_store->pickleKey()),
                                           o->state.createdMs, o->state.messageCount,
                                           o->state.sharedWith});
        EncryptionResult result;
        result.content = QJsonObject{
            {QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm)},
            {QStringLiteral("sender_key"), m_self.curve25519},
            {QStringLiteral("device_id"), m_self.deviceId},
            {QStringLiteral("session_id"), o->session.id()},
            {QStringLiteral("ciphertext"), QString::fromLatin1(ciphertext)},
        };
        finishJob(roomId, result);
    };

    if (missing.isEmpty())
        return encryptNow();

    const QJsonObject roomKey{{QStringLiteral("algorithm"), QLatin1String(kMegolmAlgorithm)},
                              {QStringLiteral("room_id"), roomId},
                              {QStringLiteral("session_id"), out->session.id()},
                              {QStringLiteral("session_key"), out->session.sessionKey()}};
    const QString sessionId = out->session.id();
    m_olm->send(missing, QStringLiteral("m.room_key"), roomKey,
                Callback<QList<StoredDevice>>(this, [this, roomId, sessionId, encryptNow](
                                                        QList<StoredDevice> reached) {
                    Outbound *o = m_outbound.value(roomId).get();
                    if (o && o->session.id() == sessionId) {
                        for (const StoredDevice &d : reached)
                            o->state.sharedWith.insert(recipientId(d));
                    }
                    encryptNow();
                }));
}

void MegolmRooms::finishJob(const QString &roomId, const EncryptionResult &result)
{
    Room &room = m_rooms[roomId];
    Job job = std::move(room.queue.front());
    room.queue.pop_front();
    job.done(result);
    runNext(roomId);
}

MegolmRooms::Outbound *MegolmRooms::outboundFor(const QString &roomId,
                                                const QList<StoredDevice> &recipients)
{
    auto &slot = m_outbound[roomId];
    if (!slot) {
        if (const auto stored = m_store->outboundGroupSession(roomId)) {
            auto session = OutboundGroupSession::unpickle(stored->pickle, m_store->pickleKey());
            if (session.ok()) {
                slot.reset(new Outbound{std::move(*session),
                                        {stored->createdMs, stored->messageCount, stored->sharedWith}});
            }
        }
    }
    QSet<QString> current;
    for (const StoredDevice &d : recipients)
        current.insert(recipientId(d));
    const RotationPolicy policy = RotationPolicy::fromEncryptionContent(m_rooms[roomId].settings);
    if (slot && !needsRotation(slot->state, policy, m_now(), current))
        return slot.get();

    slot.reset(new Outbound{OutboundGroupSession::create(), {m_now(), 0, {}}});
    // Our own copy, so that we can read what we sent.
    auto own = InboundGroupSession::create(slot->session.sessionKey());
    if (own.ok()) {
        storeInbound({roomId, slot->session.id(), m_self.curve25519, m_self.ed25519, {}, true, {}},
                     std::move(*own));
    }
    m_store->saveOutboundGroupSession({roomId, slot->session.pickle(m_store->pickleKey()),
                                       slot->state.createdMs, 0, {}});
    return slot.get();
}

MegolmRooms::Inbound *MegolmRooms::inbound(const QString &senderKey, const QString &sessionId)
{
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
    auto entry = std::make_shared<Inbound>(Inbound{std::move(*session), *stored});
    entry->meta.pickle.clear();
    m_inbound.insert(key, entry);
    return entry.get();
}

bool MegolmRooms::storeInbound(const StoredInboundGroupSession &meta, InboundGroupSession session)
{
    // Keep what we have when it reaches further back, or is better authenticated.
    if (const auto existing = m_store->inboundGroupSession(meta.senderKey, meta.sessionId)) {
        auto old = InboundGroupSession::unpickle(existing->pickle, m_store->pickleKey());
        if (old.ok()) {
            const bool olderIsAuthentic = existing->authenticated && !meta.authenticated;
            if (olderIsAuthentic || old->firstKnownIndex() <= session.firstKnownIndex())
                return false;
        }
    }
    StoredInboundGroupSession record = meta;
    record.pickle = session.pickle(m_store->pickleKey());
    m_store->saveInboundGroupSession(record);
    m_inbound.remove(meta.senderKey + QLatin1Char('|') + meta.sessionId);
    m_inbound.remove(QLatin1Char('|') + meta.sessionId);
    return true;
}

void MegolmRooms::onRoomKey(const OlmChannel::Incoming &incoming)
{
    const QJsonObject &c = incoming.payload.content;
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    if (json::str(c, QLatin1String("algorithm")) != QLatin1String(kMegolmAlgorithm)
        || roomId.isEmpty() || sessionId.isEmpty())
        return;
    auto session = InboundGroupSession::create(json::str(c, QLatin1String("session_key")));
    if (!session.ok() || session->id() != sessionId) {
        qCWarning(lcCrypto) << "ignoring a malformed room key from" << incoming.sender;
        return;
    }
    if (storeInbound({roomId, sessionId, incoming.senderKey, incoming.payload.senderEd25519, {},
                      true, {}},
                     std::move(*session)))
        emit roomKeyReceived(roomId, sessionId);
}

void MegolmRooms::onForwardedRoomKey(const OlmChannel::Incoming &incoming)
{
    // We never ask other users for keys, so only our own devices may forward them.
    if (incoming.sender != m_self.userId)
        return;
    const QJsonObject &c = incoming.payload.content;
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    const QString senderKey = json::str(c, QLatin1String("sender_key"));
    if (json::str(c, QLatin1String("algorithm")) != QLatin1String(kMegolmAlgorithm)
        || roomId.isEmpty() || sessionId.isEmpty() || senderKey.isEmpty())
        return;
    auto session = InboundGroupSession::import(json::str(c, QLatin1String("session_key")));
    if (!session.ok() || session->id() != sessionId)
        return;
    QStringList chain =
        json::strings(json::arr(c, QLatin1String("forwarding_curve25519_key_chain")));
    chain.append(incoming.senderKey);
    if (storeInbound({roomId, sessionId, senderKey,
                      json::str(c, QLatin1String("sender_claimed_ed25519_key")), chain, false, {}},
                     std::move(*session)))
        emit roomKeyReceived(roomId, sessionId);
}

void MegolmRooms::onWithheld(const QJsonObject &event)
{
    const QJsonObject c = json::obj(event, QLatin1String("content"));
    const QString roomId = json::str(c, QLatin1String("room_id"));
    const QString sessionId = json::str(c, QLatin1String("session_id"));
    const QString senderKey = json::str(c, QLatin1String("sender_key"));
    const QString code = json::str(c, QLatin1String("code"));
    if (roomId.isEmpty() || sessionId.isEmpty() || code.isEmpty())
        return;
    // Only the owner of the session's device may say it withholds it.
    const auto device = m_devices->deviceByCurveKey(senderKey);
    if (device && device->userId != json::str(event, QLatin1String("sender")))
        return;
    m_store->saveWithheld({roomId, sessionId, senderKey, code});
    emit roomKeyReceived(roomId, sessionId);
}

bool MegolmRooms::replayAllowed(const QString &sessionId, quint32 index, const QString &eventId,
                                qint64 ts)
{
    if (!m_replay.contains(sessionId, index)) {
        if (const auto used = m_store->messageIndexUse(sessionId, index))
            m_replay.restore(sessionId, index, {used->first, used->second});
    }
    const bool known = m_replay.contains(sessionId, index);
    if (!m_replay.admit(sessionId, index, eventId, ts))
        return false;
    if (!known) {
        // A sync batch decrypts many events in one go: one transaction for all of them.
        if (m_unsavedReplay.isEmpty())
            QTimer::singleShot(0, this, &MegolmRooms::flushReplayRecords);
        m_unsavedReplay.append({sessionId, index, eventId, ts});
    }
    return true;
}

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
        if (const auto w = m_store->withheld(sessionId))
            return failed(reasonForWithheldCode(w->code), sessionId, senderKey);
        return failed(QLatin1String(reason::UnknownSession), sessionId, senderKey);
    }
    const QString realSenderKey = in->meta.senderKey;
    if (in->meta.roomId != roomId)
        return failed(QLatin1String(reason::BadRoom), sessionId, realSenderKey);

    auto plain = in->session.decrypt(ciphertext.toLatin1());
    if (!plain.ok()) {
        const bool index = plain.error() == QLatin1String("UNKNOWN_MESSAGE_INDEX");
        return failed(QLatin1String(index ? reason::UnknownIndex : reason::BadEncryptedMessage),
                      sessionId, realSenderKey);
    }
    const QString eventId = json::str(event, QLatin1String("event_id"));
    const qint64 ts = json::integerOr(event, QLatin1String("origin_server_ts"), 0);
    if (!replayAllowed(sessionId, plain->index, eventId, ts)) {
        qCWarning(lcCrypto) << "refused a replayed message index in" << roomId << eventId;
        return failed(QLatin1String(reason::Replayed), sessionId, realSenderKey);
    }
    const QJsonObject clear = QJsonDocument::fromJson(plain->plaintext).object();
    if (json::str(clear, QLatin1String("room_id")) != roomId)
        return failed(QLatin1String(reason::BadRoom), sessionId, realSenderKey);

    // The session's device must belong to the event's sender; otherwise someone re-sends
    // another user's session under their own name.
    bool verified = false;
    if (realSenderKey == m_self.curve25519) {
        if (sender != m_self.userId)
            return failed(QLatin1String(reason::SenderMismatch), sessionId, realSenderKey);
        verified = true;
    } else if (const auto device = m_devices->deviceByCurveKey(realSenderKey)) {
        if (device->userId != sender)
            return failed(QLatin1String(reason::SenderMismatch), sessionId, realSenderKey);
        verified = in->meta.authenticated && device->ed25519 == in->meta.senderEd25519;
    }

    DecryptionResult r;
    r.ok = true;
    r.type = json::str(clear, QLatin1String("type"));
    r.content = json::obj(clear, QLatin1String("content"));
    r.senderKey = realSenderKey;
    r.sessionId = sessionId;
    r.senderVerified = verified;
    if (r.type.isEmpty())
        return failed(QLatin1String(reason::BadEncryptedMessage), sessionId, realSenderKey);
    return r;
}

} // namespace quillo::matrix::crypto
