/*
 * Forges and sends encrypted traffic for a device that has keys of its own but no engine. Olm
 * messages go through one session per recipient, made on first use from a one-time key claimed on
 * the server. Megolm content comes from a single current group session, which newGroupSession()
 * must create before a room key, forwarded key or room event can be built. The event builders
 * return JSON for the test to hand to an engine, while upload() and sendOlm() go through the
 * server.
 */
#include "RogueDevice.h"

#include "matrix/crypto/Session.h"
#include "matrix/crypto/Signing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace quillo::test {

using namespace quillo::matrix::crypto;

RogueDevice::RogueDevice(FakeHomeserver &hs, FakeAccount account)
    : m_hs(hs)
    , m_fake(std::move(account))
    , m_account(Account::create())
{
}

OlmParty RogueDevice::party() const
{
    return { m_fake.userId, m_fake.deviceId, curve(), ed25519() };
}

QJsonObject RogueDevice::deviceKeys(const QString &curveKey) const
{
    QJsonObject keys = m_account.deviceKeys(m_fake.userId, m_fake.deviceId);
    if (curveKey.isEmpty())
        return keys;
    QJsonObject map = keys.value("keys").toObject();
    map.insert("curve25519:" + m_fake.deviceId, curveKey);
    keys.insert("keys", map);
    // The old signature covers the old key map, so it is dropped before the changed object is
    // signed again. The new one is made with our own ed25519 key, so it verifies even though the
    // curve25519 key belongs to someone else.
    keys.remove("signatures");
    return signJson(m_account, keys, m_fake.userId, m_fake.deviceId);
}

int RogueDevice::upload(const QString &curveKey, bool withOneTimeKeys)
{
    QJsonObject body { { "device_keys", deviceKeys(curveKey) } };
    if (withOneTimeKeys) {
        m_account.generateOneTimeKeys(5);
        body.insert("one_time_keys", m_account.signedOneTimeKeys(m_fake.userId, m_fake.deviceId));
    }
    const int status
        = m_hs.request("POST", "/_matrix/client/v3/keys/upload", m_fake.accessToken, body).status;
    // One-time keys count as published only once the server has taken them. After any other status
    // they stay unpublished in the account.
    if (status == 200)
        m_account.markKeysAsPublished();
    return status;
}

QJsonObject RogueDevice::olmEvent(
    const OlmParty &to, const QString &type, const QJsonObject &content, const QJsonObject &payloadExtra)
{
    // A second message to the same curve25519 key reuses the stored session and makes no claim, so
    // only the first one costs the recipient a one-time key.
    auto it = m_sessions.find(to.curve25519);
    if (it == m_sessions.end()) {
        const FakeReply claim = m_hs.request("POST", "/_matrix/client/v3/keys/claim", m_fake.accessToken,
            { { "one_time_keys",
                QJsonObject { { to.userId, QJsonObject { { to.deviceId, "signed_curve25519" } } } } } });
        const QJsonObject keys = claim.body["one_time_keys"][to.userId][to.deviceId].toObject();
        // No key came back, for example because the recipient has not uploaded any. The empty
        // object is the failure sign that sendOlm() turns into false.
        if (keys.isEmpty())
            return {};
        auto session = Session::createOutbound(
            m_account, to.curve25519, keys.begin().value().toObject().value("key").toString());
        if (!session.ok())
            return {};
        it = m_sessions.emplace(to.curve25519, std::move(*session)).first;
    }
    QJsonObject payload = buildOlmPayload(party(), to, type, content);
    // Runs after the regular payload is built, since insert() replaces a field that is already
    // there. This is how a test can put a false value in a field while the encryption itself stays
    // valid.
    for (auto p = payloadExtra.begin(); p != payloadExtra.end(); ++p)
        payload.insert(p.key(), p.value());
    const Session::Message message
        = it->second.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    return { { "type", "m.room.encrypted" }, { "sender", m_fake.userId },
        { "content", buildOlmEnvelope(curve(), to.curve25519, message) } };
}

bool RogueDevice::sendOlm(const OlmParty &to, const QString &type, const QJsonObject &content)
{
    const QJsonObject event = olmEvent(to, type, content);
    if (event.isEmpty())
        return false;
    // The counter is shared by all rogue devices in the process, so transaction ids run rogue1,
    // rogue2 and so on without repeating. A repeated id from the same device could be taken for a
    // retry of the earlier request.
    static int txn = 0;
    const QJsonObject messages { { to.userId, QJsonObject { { to.deviceId, event.value("content") } } } };
    return m_hs.request("PUT",
                   "/_matrix/client/v3/sendToDevice/m.room.encrypted/rogue" + QString::number(++txn),
                   m_fake.accessToken, { { "messages", messages } })
               .status
        == 200;
}

QString RogueDevice::newGroupSession()
{
    // Replaces the former session for good, so take its room key and events before calling this
    // again.
    m_group.emplace(OutboundGroupSession::create());
    return m_group->id();
}

QJsonObject RogueDevice::roomKey(const QString &roomId) const
{
    return { { "algorithm", kMegolmAlgorithm }, { "room_id", roomId }, { "session_id", m_group->id() },
        { "session_key", m_group->sessionKey() } };
}

QJsonObject RogueDevice::forwardedKey(
    const QString &roomId, const QString &creatorCurve, const QString &creatorEd25519) const
{
    // A forwarded key uses the export format, which an inbound session provides, so our own
    // session is first imported as a receiver would do it. Exporting at the first known index
    // shares as much of it as that import can read.
    auto inbound = InboundGroupSession::create(m_group->sessionKey());
    return { { "algorithm", kMegolmAlgorithm }, { "room_id", roomId }, { "sender_key", creatorCurve },
        { "sender_claimed_ed25519_key", creatorEd25519 }, { "session_id", m_group->id() },
        { "session_key", inbound->exportAt(inbound->firstKnownIndex()) },
        { "forwarding_curve25519_key_chain", QJsonArray() } };
}

// The sender and senderCurve arguments change only the outer event. The ciphertext still comes
// from our session and device_id stays ours, which gives an event whose claimed sender does not
// fit its key.
QJsonObject RogueDevice::groupEvent(const QString &roomId, const QString &eventId, const QString &body,
    const QString &sender, const QString &senderCurve)
{
    const QJsonObject clear { { "type", "m.room.message" }, { "room_id", roomId },
        { "content", QJsonObject { { "msgtype", "m.text" }, { "body", body } } } };
    const QByteArray ciphertext = m_group->encrypt(QJsonDocument(clear).toJson(QJsonDocument::Compact));
    return { { "type", "m.room.encrypted" }, { "event_id", eventId }, { "room_id", roomId },
        { "sender", sender.isEmpty() ? m_fake.userId : sender }, { "origin_server_ts", 1000 },
        { "content",
            QJsonObject { { "algorithm", kMegolmAlgorithm },
                { "sender_key", senderCurve.isEmpty() ? curve() : senderCurve },
                { "device_id", m_fake.deviceId }, { "session_id", m_group->id() },
                { "ciphertext", QString::fromLatin1(ciphertext) } } } };
}

} // namespace quillo::test
