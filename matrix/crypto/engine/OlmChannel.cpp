/*
 * Carries to-device messages over one-to-one Olm sessions, in both directions. Incoming events are
 * tried against the stored sessions for the sender's key, and a pre-key message that matches none
 * of them creates a session. Outgoing messages travel as a batch: one-time keys are claimed where
 * a session is needed, sessions are made from the answer, then each device's copy is encrypted and
 * all go out in one request. Both directions share the session store, and every use of a ratchet
 * that is kept is written back there. The two meet in recovery, where an undecryptable message
 * triggers a batch that forces a new session.
 */
#include "matrix/crypto/engine/OlmChannel.h"

#include "core/Logging.h"
#include "matrix/crypto/Session.h"
#include "matrix/crypto/Signing.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QDateTime>
#include <QJsonDocument>

namespace quillo::matrix::crypto {
namespace {

// At most one fresh session per device and hour to recover from a broken one, so that a
// hostile or buggy peer cannot make us drain its one-time keys.
constexpr qint64 kUnwedgeIntervalMs = 3600 * 1000;

} // namespace

// One outgoing message on its way through claimKeys, onClaimed and deliver. It is held by
// shared_ptr because the claim answer arrives after the call that created it has returned.
// forceNewSession makes claimKeys ask for a key even where a session is already stored.
struct OlmChannel::Batch {
    QList<StoredDevice> devices;
    QString type;
    QJsonObject content;
    bool forceNewSession = false;
    Callback<QList<StoredDevice>> done;
};

// The clock yields milliseconds since the epoch; session timestamps, transaction ids and the
// recovery interval all read it, so they have to stay in that unit.
OlmChannel::OlmChannel(HttpClient *http, CryptoStore *store, Account *account, OlmParty self,
    DeviceTracker *devices, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_store(store)
    , m_account(account)
    , m_self(std::move(self))
    , m_devices(devices)
    , m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// The counter separates ids made within the same millisecond: with the clock at 1000 and the
// counter at 4, the next id is "qo1000.5". Two different requests must not share an id, since the
// server takes a repeated one for a retry of the first.
QString OlmChannel::nextTxnId()
{
    return QStringLiteral("qo%1.%2").arg(m_now()).arg(++m_txn);
}

// Picks out the ciphertext meant for this device's curve25519 key, decrypts it, then compares the
// payload with the tracked device. That last comparison comes after decryptWithSessions has saved
// the session, so a mismatch drops the message but not the ratchet state.
Result<OlmChannel::Incoming> OlmChannel::decrypt(const QJsonObject &event)
{
    using R = Result<Incoming>;
    const QString sender = json::str(event, QLatin1String("sender"));
    const auto ct = olmCiphertextFor(json::obj(event, QLatin1String("content")), m_self.curve25519);
    if (!ct.ok())
        return R::failure(ct.error());
    if (ct->senderKey == m_self.curve25519)
        return R::failure(QStringLiteral("Olm message claims to come from this device"));
    auto result = decryptWithSessions(sender, *ct);
    if (!result.ok())
        return result;

    // A known device of the sender must be the one that sent it: same signing key, same id.
    const auto device = m_devices->device(sender, ct->senderKey);
    // The device id is compared only if the payload names one, the signing key whenever the device
    // is known. With no known device for this key, the payload is returned without this
    // comparison.
    if (device
        && (device->ed25519 != result->payload.senderEd25519
            || (!result->payload.senderDevice.isEmpty() && result->payload.senderDevice != device->deviceId)))
        return R::failure(QStringLiteral("Olm payload keys do not match the sending device"));
    return result;
}

// Tries stored sessions first and creates one only for a pre-key message that none of them
// matches. A normal message cannot start a session, so running out of candidates there ends in
// failure and a recovery attempt.
Result<OlmChannel::Incoming> OlmChannel::decryptWithSessions(const QString &sender, const OlmCiphertext &ct)
{
    using R = Result<Incoming>;
    // Shared ending for messages read by a stored session. createdMs is passed through so that the
    // session keeps its original creation time while its last-use time moves to now.
    const auto finish = [&](Session &session, const QByteArray &plaintext, qint64 createdMs) -> R {
        auto payload = checkOlmPayload(plaintext, sender, m_self.userId, m_self.ed25519);
        // The ratchet advanced either way; keep it.
        m_store->saveOlmSession(
            { session.id(), ct.senderKey, session.pickle(m_store->pickleKey()), createdMs, m_now() });
        if (!payload.ok())
            return R::failure(payload.error());
        return Incoming { *payload, sender, ct.senderKey };
    };

    const QList<StoredOlmSession> stored = m_store->olmSessions(ct.senderKey);
    for (const StoredOlmSession &s : stored) {
        auto session = Session::unpickle(s.pickle, m_store->pickleKey());
        if (!session.ok())
            continue;
        // A pre-key message either belongs to an existing session or starts a new one.
        if (ct.type == Session::PreKey && !session->matchesInbound(ct.senderKey, ct.body))
            continue;
        // A failed attempt changes only this unpickled copy; the stored pickle is replaced in
        // finish alone, so trying the wrong session costs nothing.
        auto plain = session->decrypt(ct.type, ct.body);
        if (plain.ok())
            return finish(*session, *plain, s.createdMs);
        // A matching session is the one this message belongs to, so neither the other sessions nor
        // a new one are tried after it fails. Normal messages carry no such match and go on to the
        // next session.
        if (ct.type == Session::PreKey)
            return R::failure(QStringLiteral("matching session could not decrypt: ") + plain.error());
    }

    if (ct.type == Session::Normal) {
        // No session of ours can read it: the sender's session is out of step with ours.
        unwedge(sender, ct.senderKey);
        return R::failure(QStringLiteral("no Olm session can decrypt this message"));
    }

    auto session = Session::createInbound(*m_account, ct.senderKey, ct.body);
    if (!session.ok()) {
        // Typically our one-time key is already spent because we lost the session it made.
        unwedge(sender, ct.senderKey);
        return R::failure(QStringLiteral("cannot create Olm session: ") + session.error());
    }
    auto plain = session->decrypt(ct.type, ct.body);
    if (!plain.ok())
        return R::failure(QStringLiteral("new Olm session cannot decrypt: ") + plain.error());
    // Checked before keepNewSession, so a rejected payload stores no session and leaves the
    // one-time key in the account.
    auto payload = checkOlmPayload(*plain, sender, m_self.userId, m_self.ed25519);
    if (!payload.ok())
        return R::failure(payload.error());
    if (!keepNewSession(*session, ct.senderKey))
        return R::failure(QStringLiteral("the new Olm session could not be saved"));
    return Incoming { *payload, sender, ct.senderKey };
}

bool OlmChannel::keepNewSession(Session &session, const QString &senderKey)
{
    // The session and the account without the one-time key it spent land together: a session
    // lost with its key gone could never be rebuilt, a key kept without its session would be
    // accepted a second time.
    const QByteArray &key = m_store->pickleKey();
    const qint64 now = m_now();
    SqliteDb &db = m_store->db();
    bool saved = db.begin();
    saved = saved && m_store->saveOlmSession({ session.id(), senderKey, session.pickle(key), now, now });
    // Must come before the account is pickled below, or the saved copy would still contain the
    // spent key. It also runs when the session save has failed; the reload after the rollback then
    // brings the key back in memory.
    m_account->removeOneTimeKeys(session);
    saved = saved && m_store->saveAccount(m_account->pickle(key)) && db.commit();
    if (saved)
        return true;
    db.rollback();
    qCWarning(lcCrypto) << "could not save a new Olm session:" << db.lastError();
    // The account in memory must stay what the store holds.
    if (auto stored = Account::unpickle(m_store->accountPickle(), key); stored.ok())
        *m_account = std::move(*stored);
    return false;
}

// Answers an undecryptable message with an m.dummy sent over a new session, which gives the peer a
// working session to reply on. Does nothing for a key that belongs to no known device of the
// sender.
void OlmChannel::unwedge(const QString &sender, const QString &senderKey)
{
    const auto device = m_devices->device(sender, senderKey);
    if (!device)
        return;
    const qint64 now = m_now();
    // The default lets a first attempt through: now - (-3600000) is at least 3600000. After an
    // attempt at time T, calls before T + 3600000 return here.
    if (now - m_lastUnwedge.value(senderKey, -kUnwedgeIntervalMs) < kUnwedgeIntervalMs)
        return;
    // Noted before the claim goes out, so a claim that fails uses up the interval too, and a burst
    // of undecryptable messages starts one claim only.
    m_lastUnwedge.insert(senderKey, now);
    qCInfo(lcCrypto) << "starting a fresh Olm session with" << device->userId << device->deviceId;
    auto batch = std::make_shared<Batch>();
    batch->devices = { *device };
    batch->type = QStringLiteral("m.dummy");
    batch->forceNewSession = true;
    claimKeys(batch);
}

// done gets the devices whose copy was encrypted and accepted by the server in the request, or an
// empty list if the request failed. It can run before send returns, for example when devices is
// empty.
void OlmChannel::send(const QList<StoredDevice> &devices, const QString &type, const QJsonObject &content,
    Callback<QList<StoredDevice>> done)
{
    auto batch = std::make_shared<Batch>();
    batch->devices = devices;
    batch->type = type;
    batch->content = content;
    batch->done = std::move(done);
    claimKeys(batch);
}

// Asks for one key per device that has no stored session, or for every device when a new session
// is forced. If nothing is needed, delivery follows at once without a request.
void OlmChannel::claimKeys(std::shared_ptr<Batch> batch)
{
    QJsonObject wanted;
    for (const StoredDevice &d : std::as_const(batch->devices)) {
        if (!batch->forceNewSession && !m_store->olmSessions(d.curve25519).isEmpty())
            continue;
        // QJsonObject hands out copies, so the user's entry is read, extended and put back. For
        // devices A and B of one user, the second round reads {A}, adds B and stores {A, B};
        // inserting a fresh object would lose A.
        QJsonObject perUser = wanted.value(d.userId).toObject();
        perUser.insert(d.deviceId, QStringLiteral("signed_curve25519"));
        wanted.insert(d.userId, perUser);
    }
    if (wanted.isEmpty())
        return deliver(batch);
    m_http->post(QStringLiteral("/_matrix/client/v3/keys/claim"),
        QJsonObject { { QStringLiteral("one_time_keys"), wanted }, { QStringLiteral("timeout"), 10000 } },
        Callback<HttpResponse>(this, [this, batch](HttpResponse r) {
            if (!r.ok())
                qCWarning(lcCrypto) << "one-time key claim failed:" << r.error->message();
            // Called after a failed claim as well, so devices that already have a session still
            // get their message.
            onClaimed(batch, r.json);
        }));
}

void OlmChannel::onClaimed(std::shared_ptr<Batch> batch, const QJsonObject &answer)
{
    const QJsonObject keys = json::obj(answer, QLatin1String("one_time_keys"));
    for (const StoredDevice &d : std::as_const(batch->devices)) {
        const QJsonObject claimed = keys.value(d.userId).toObject().value(d.deviceId).toObject();
        for (auto it = claimed.begin(); it != claimed.end(); ++it) {
            if (!it.key().startsWith(QLatin1String("signed_curve25519:")))
                continue;
            const QJsonObject key = it.value().toObject();
            // The one-time key must be signed by the device we verified, or a server could
            // slip in a key of its own.
            if (!verifyJsonSignature(key, d.userId, QStringLiteral("ed25519:") + d.deviceId, d.ed25519)) {
                qCWarning(lcCrypto) << "claimed one-time key has a bad signature:" << d.userId << d.deviceId;
                continue;
            }
            auto session
                = Session::createOutbound(*m_account, d.curve25519, json::str(key, QLatin1String("key")));
            if (!session.ok())
                continue;
            const qint64 now = m_now();
            m_store->saveOlmSession(
                { session->id(), d.curve25519, session->pickle(m_store->pickleKey()), now, now });
            // One session per device is enough. Keys that failed the signature check or session
            // creation were skipped with continue, so a later key in the answer can still serve.
            break;
        }
    }
    deliver(batch);
}

// Encrypts a separate copy for each device, since the payload names its recipient and each session
// has its own ratchet. Devices without a usable session are left out of both the request and the
// reported list, and do not hold up the others.
void OlmChannel::deliver(std::shared_ptr<Batch> batch)
{
    QJsonObject messages;
    QList<StoredDevice> reached;
    for (const StoredDevice &d : std::as_const(batch->devices)) {
        const QList<StoredOlmSession> sessions = m_store->olmSessions(d.curve25519);
        if (sessions.isEmpty())
            continue;
        // The most recently used session is the one the other side knows best.
        const StoredOlmSession &chosen = sessions.first();
        auto session = Session::unpickle(chosen.pickle, m_store->pickleKey());
        if (!session.ok())
            continue;
        const OlmParty recipient { d.userId, d.deviceId, d.curve25519, d.ed25519 };
        const QByteArray plaintext
            = QJsonDocument(buildOlmPayload(m_self, recipient, batch->type, batch->content))
                  .toJson(QJsonDocument::Compact);
        const Session::Message message = session->encrypt(plaintext);
        if (message.body.isEmpty()) {
            qCWarning(lcCrypto) << "Olm encryption failed for" << d.userId << d.deviceId;
            continue;
        }
        // Saved before the request is sent: if the send fails, the ratchet has still moved on, and
        // the next message does not reuse this message's key.
        m_store->saveOlmSession({ chosen.sessionId, d.curve25519, session->pickle(m_store->pickleKey()),
            chosen.createdMs, m_now() });
        QJsonObject perUser = messages.value(d.userId).toObject();
        perUser.insert(d.deviceId, buildOlmEnvelope(m_self.curve25519, d.curve25519, message));
        messages.insert(d.userId, perUser);
        reached.append(d);
    }
    if (messages.isEmpty()) {
        batch->done(reached);
        return;
    }
    const QString txn = nextTxnId();
    m_http->put(path({ QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                    QStringLiteral("sendToDevice"), QStringLiteral("m.room.encrypted"), txn }),
        QJsonObject { { QStringLiteral("messages"), messages } },
        Callback<HttpResponse>(this, [batch, reached](HttpResponse r) {
            if (!r.ok()) {
                qCWarning(lcCrypto) << "to-device send failed:" << r.error->message();
                // All copies share one request, so a failure means no device is reported as
                // reached, even though their sessions have advanced.
                batch->done({});
                return;
            }
            batch->done(reached);
        }));
}

} // namespace quillo::matrix::crypto

namespace quillo::matrix::crypto {

// Sends the same readable content to each device, with the real event type in the path instead of
// m.room.encrypted. No session is needed or touched, and the caller is not told the outcome; a
// failure is only logged.
void OlmChannel::sendUnencrypted(
    const QList<StoredDevice> &devices, const QString &type, const QJsonObject &content)
{
    QJsonObject messages;
    for (const StoredDevice &d : devices) {
        QJsonObject perUser = messages.value(d.userId).toObject();
        perUser.insert(d.deviceId, content);
        messages.insert(d.userId, perUser);
    }
    if (messages.isEmpty())
        return;
    m_http->put(path({ QStringLiteral("_matrix"), QStringLiteral("client"), QStringLiteral("v3"),
                    QStringLiteral("sendToDevice"), type, nextTxnId() }),
        QJsonObject { { QStringLiteral("messages"), messages } },
        Callback<HttpResponse>(this, [type](HttpResponse r) {
            if (!r.ok())
                qCWarning(lcCrypto) << "to-device" << type << "failed:" << r.error->message();
        }));
}

} // namespace quillo::matrix::crypto
