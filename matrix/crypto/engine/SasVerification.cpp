/*
 * Runs one emoji verification as a state machine for either role. handle() routes incoming
 * messages to a handler that checks the phase and flags, and a message out of turn usually ends in
 * cancel(). The side whose start stands holds the other's commitment before it shows its key; the
 * accepter shows its own key last. Both then derive the same emoji, and after the user confirms,
 * MACs over the long-term keys are exchanged and checked. The phase becomes Done when our done is
 * sent and theirs has arrived, in either order.
 */
#include "matrix/crypto/engine/SasVerification.h"

#include "core/Logging.h"
#include "matrix/crypto/CanonicalJson.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/Json.h"

#include <QJsonArray>

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

const QString kMethod = u"m.sas.v1"_s;
const QString kKeyAgreement = u"curve25519-hkdf-sha256"_s;
const QString kHash = u"sha256"_s;
const QString kMac = u"hkdf-hmac-sha256.v2"_s;
// Both forms are listed in our messages, but acceptStart() and onAccept() insist on emoji alone.
const QStringList kSasTypes { u"decimal"_s, u"emoji"_s };

bool offers(const QJsonObject &content, const char *key, const QString &what)
{
    return json::strings(json::arr(content, QLatin1String(key))).contains(what);
}

} // namespace

SasVerification::SasVerification(VerificationContext context, QString transactionId, QString otherUserId,
    QString otherDeviceId, bool initiatedHere, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_ctx(std::move(context))
    , m_txn(std::move(transactionId))
    , m_otherUser(std::move(otherUserId))
    , m_otherDevice(std::move(otherDeviceId))
    , m_initiatedHere(initiatedHere)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { cancel(u"m.timeout"_s); });
    // One timer spans the whole exchange: no step restarts it, and setPhase() stops it once the
    // verification is over.
    m_timer.start(timeoutMs);
}

void SasVerification::setPhase(Phase phase)
{
    m_phase = phase;
    // isPending() reads m_phase, so the new phase has to be stored first.
    if (!isPending())
        m_timer.stop();
    emit changed();
}

QJsonObject SasVerification::withReference(QJsonObject content) const
{
    if (m_ctx.roomId.isEmpty())
        content.insert(u"transaction_id"_s, m_txn);
    else
        content.insert(u"m.relates_to"_s,
            QJsonObject { { u"rel_type"_s, u"m.reference"_s }, { u"event_id"_s, m_txn } });
    return content;
}

void SasVerification::send(const QString &type, QJsonObject content)
{
    m_ctx.send(type, withReference(std::move(content)), { m_otherDevice });
}

void SasVerification::accept()
{
    // Only the side that received the request may answer it, and only once, since the phase then
    // moves on.
    if (m_phase != Phase::Requested || m_initiatedHere)
        return;
    send(u"m.key.verification.ready"_s,
        { { u"from_device"_s, m_ctx.deviceId }, { u"methods"_s, QJsonArray { kMethod } } });
    setPhase(Phase::Ready);
}

void SasVerification::startSas()
{
    if (m_phase != Phase::Ready || m_sas)
        return;
    m_sas = std::make_unique<Sas>();
    m_weStarted = true;
    // The commitment covers the start as the other side receives it.
    m_startContent = withReference({ { u"from_device"_s, m_ctx.deviceId }, { u"method"_s, kMethod },
        { u"key_agreement_protocols"_s, QJsonArray { kKeyAgreement } }, { u"hashes"_s, QJsonArray { kHash } },
        { u"message_authentication_codes"_s, QJsonArray { kMac } },
        { u"short_authentication_string"_s, QJsonArray::fromStringList(kSasTypes) } });
    // send() adds the reference again, but it writes the same value under the same key, so what
    // goes out still equals m_startContent, which the commitment is checked against.
    send(u"m.key.verification.start"_s, m_startContent);
    setPhase(Phase::Started);
}

void SasVerification::confirm()
{
    // The emoji exist only after both keys were exchanged, so m_sas is set and has their key from
    // here on.
    if (m_phase != Phase::Started || m_emoji.isEmpty() || m_confirmed)
        return;
    m_confirmed = true;
    QJsonObject macs;
    // The sender of the MAC comes first in the info; checkMac() swaps the two parties to recompute
    // theirs.
    const auto info = [this](const QString &keyId) {
        return sasMacInfo(m_ctx.userId, m_ctx.deviceId, m_otherUser, m_otherDevice, m_txn, keyId);
    };
    const QString deviceKeyId = u"ed25519:"_s + m_ctx.deviceId;
    macs.insert(deviceKeyId, m_sas->calculateMac(m_ctx.ed25519.toUtf8(), info(deviceKeyId)));
    const QString master = m_ctx.ownMasterKey ? m_ctx.ownMasterKey() : QString();
    if (!master.isEmpty())
        macs.insert(
            u"ed25519:"_s + master, m_sas->calculateMac(master.toUtf8(), info(u"ed25519:"_s + master)));
    // This second MAC covers the sorted, comma-joined key ids, for example
    // "ed25519:AAA,ed25519:BBB", so a key added or dropped on the way shows up.
    QStringList ids = macs.keys();
    ids.sort();
    send(u"m.key.verification.mac"_s,
        { { u"mac"_s, macs },
            { u"keys"_s, m_sas->calculateMac(ids.join(u',').toUtf8(), info(u"KEY_IDS"_s)) } });
    emit changed();
    // Their MAC may have come while our user was still comparing; onMac() kept it for this moment.
    if (!m_theirMac.isEmpty())
        checkMac();
}

void SasVerification::cancel(const QString &code)
{
    if (!isPending())
        return;
    m_cancelCode = code;
    m_cancelledHere = true;
    send(u"m.key.verification.cancel"_s, { { u"code"_s, code }, { u"reason"_s, u"Cancelled: "_s + code } });
    setPhase(Phase::Cancelled);
}

void SasVerification::handledElsewhere()
{
    // Once we have answered, the phase is past Requested and this does nothing, so an exchange
    // running here is not cut off.
    if (!isPending() || m_initiatedHere || m_phase != Phase::Requested)
        return;
    m_cancelCode = u"m.accepted"_s;
    setPhase(Phase::Cancelled);
}

void SasVerification::handle(const QString &type, const QJsonObject &content)
{
    // Late messages after the end are dropped without an answer; types not listed below are
    // ignored.
    if (!isPending())
        return;
    if (type == "m.key.verification.cancel"_L1)
        return onCancel(content);
    if (type == "m.key.verification.ready"_L1)
        return onReady(content);
    if (type == "m.key.verification.start"_L1)
        return onStart(content);
    if (type == "m.key.verification.accept"_L1)
        return onAccept(content);
    if (type == "m.key.verification.key"_L1)
        return onKey(content);
    if (type == "m.key.verification.mac"_L1)
        return onMac(content);
    if (type == "m.key.verification.done"_L1)
        return onDone();
}

void SasVerification::onCancel(const QJsonObject &content)
{
    // No cancel is sent back, and m_cancelledHere stays false to show that the other side ended
    // it.
    m_cancelCode = json::str(content, "code"_L1);
    if (m_cancelCode.isEmpty())
        m_cancelCode = u"m.user"_s;
    setPhase(Phase::Cancelled);
}

void SasVerification::onReady(const QJsonObject &content)
{
    if (m_phase != Phase::Requested || !m_initiatedHere)
        return cancel(u"m.unexpected_message"_s);
    if (!offers(content, "methods", kMethod))
        return cancel(u"m.unknown_method"_s);
    // Later messages and the MAC info use the device that answered, so this must be set before the
    // phase allows a start.
    m_otherDevice = json::str(content, "from_device"_L1);
    setPhase(Phase::Ready);
}

void SasVerification::onStart(const QJsonObject &content)
{
    if (m_phase == Phase::Started && m_weStarted && !m_accepted) {
        // Both sides started: the start of the smaller user id (then device id) stands.
        const QString theirDevice = json::str(content, "from_device"_L1);
        // With us as "@bob:x" and them as "@alice:x", theirs is smaller and wins: we drop our
        // start and accept theirs. In the opposite case we ignore their start and wait for their
        // accept.
        const bool theirsWins
            = m_otherUser < m_ctx.userId || (m_otherUser == m_ctx.userId && theirDevice < m_ctx.deviceId);
        if (!theirsWins)
            return;
        // acceptStart() makes a fresh key pair, so the key of our abandoned start is not used.
        m_sas.reset();
        m_weStarted = false;
        return acceptStart(content);
    }
    if (m_phase != Phase::Ready || m_sas)
        return cancel(u"m.unexpected_message"_s);
    acceptStart(content);
}

void SasVerification::acceptStart(const QJsonObject &content)
{
    if (json::str(content, "method"_L1) != kMethod
        || !offers(content, "key_agreement_protocols", kKeyAgreement) || !offers(content, "hashes", kHash)
        || !offers(content, "message_authentication_codes", kMac)
        || !offers(content, "short_authentication_string", u"emoji"_s))
        return cancel(u"m.unknown_method"_s);
    m_sas = std::make_unique<Sas>();
    m_startContent = content;
    m_accepted = true;
    // The commitment ties our public key to their exact start content before we have seen their
    // key; the key itself follows in onKey().
    send(u"m.key.verification.accept"_s,
        { { u"method"_s, kMethod }, { u"key_agreement_protocol"_s, kKeyAgreement }, { u"hash"_s, kHash },
            { u"message_authentication_code"_s, kMac },
            { u"short_authentication_string"_s, QJsonArray::fromStringList(kSasTypes) },
            { u"commitment"_s, sasCommitment(m_sas->publicKey(), canonicalJson(content)) } });
    setPhase(Phase::Started);
}

void SasVerification::onAccept(const QJsonObject &content)
{
    if (m_phase != Phase::Started || !m_weStarted || m_accepted)
        return cancel(u"m.unexpected_message"_s);
    if (json::str(content, "key_agreement_protocol"_L1) != kKeyAgreement
        || json::str(content, "hash"_L1) != kHash
        || json::str(content, "message_authentication_code"_L1) != kMac
        || !offers(content, "short_authentication_string", u"emoji"_s))
        return cancel(u"m.unknown_method"_s);
    // Stored before our key goes out: from here the accepter can no longer pick a key to suit ours
    // unnoticed.
    m_commitment = json::str(content, "commitment"_L1);
    m_accepted = true;
    m_sentKey = true;
    send(u"m.key.verification.key"_s, { { u"key"_s, m_sas->publicKey() } });
    emit changed();
}

void SasVerification::onKey(const QJsonObject &content)
{
    if (m_phase != Phase::Started || !m_accepted || m_sas->hasTheirKey())
        return cancel(u"m.unexpected_message"_s);
    const QString key = json::str(content, "key"_L1);
    // Only the starter holds a commitment to check. It is checked before the key is used, and a
    // key other than the promised one ends the verification.
    if (m_weStarted
        && !constantTimeEquals(
            sasCommitment(key, canonicalJson(m_startContent)).toLatin1(), m_commitment.toLatin1()))
        return cancel(u"m.mismatched_commitment"_s);
    if (!m_sas->setTheirKey(key))
        return cancel(u"m.key_mismatch"_s);
    m_theirKey = key;
    // The accepter reveals its key only now that the starter's has arrived; the starter sent its
    // own in onAccept().
    if (!m_weStarted) {
        m_sentKey = true;
        send(u"m.key.verification.key"_s, { { u"key"_s, m_sas->publicKey() } });
    }
    computeEmoji();
}

void SasVerification::computeEmoji()
{
    const SasParty us { m_ctx.userId, m_ctx.deviceId, m_sas->publicKey() };
    const SasParty them { m_otherUser, m_otherDevice, m_theirKey };
    // The starter is named first on both devices, otherwise each would derive different bytes. Six
    // bytes give 48 bits, of which seven emoji use 42, at 6 bits each.
    const QByteArray bytes = m_weStarted ? m_sas->generateBytes(sasInfo(us, them, m_txn), 6)
                                         : m_sas->generateBytes(sasInfo(them, us, m_txn), 6);
    m_emoji = sasEmoji(bytes);
    emit changed();
}

void SasVerification::onMac(const QJsonObject &content)
{
    if (m_phase != Phase::Started || m_emoji.isEmpty() || !m_theirMac.isEmpty())
        return cancel(u"m.unexpected_message"_s);
    // Kept unchecked until the user has confirmed the emoji, since the MAC means nothing if the
    // keys behind it were not compared.
    m_theirMac = content;
    if (m_confirmed)
        checkMac();
}

void SasVerification::checkMac()
{
    const auto info = [this](const QString &keyId) {
        return sasMacInfo(m_otherUser, m_otherDevice, m_ctx.userId, m_ctx.deviceId, m_txn, keyId);
    };
    const QJsonObject macs = json::obj(m_theirMac, "mac"_L1);
    QStringList ids = macs.keys();
    ids.sort();
    const auto same = [](const QString &a, const QString &b) {
        // An empty MAC never matches, so a missing field counts as a failure.
        return !a.isEmpty() && constantTimeEquals(a.toLatin1(), b.toLatin1());
    };
    // The id list is checked first, so the loop below works on the set of keys the sender really
    // named.
    if (!same(m_sas->calculateMac(ids.join(u',').toUtf8(), info(u"KEY_IDS"_s)),
            json::str(m_theirMac, "keys"_L1)))
        return cancel(u"m.key_mismatch"_s);

    QString deviceKey;
    for (const StoredDevice &d : m_ctx.devices->devices(m_otherUser))
        if (d.deviceId == m_otherDevice)
            deviceKey = d.ed25519;
    if (deviceKey.isEmpty() && !m_keysReread) {
        // A device that signed in moments ago may not be in our list yet: read it once more.
        m_keysReread = true;
        m_ctx.devices->markChanged({ m_otherUser });
        // The check starts over when the refresh answers, unless the verification ended or the MAC
        // was checked meanwhile. m_keysReread allows one such round; if the device is still
        // unknown, the check goes on and cancels.
        m_ctx.devices->refresh(Callback<bool>(this, [this](bool) {
            if (isPending() && !m_macChecked)
                checkMac();
        }));
        return;
    }
    const QString master = m_ctx.devices->masterKey(m_otherUser);
    QString provedDevice;
    QString provedMaster;
    for (const QString &id : ids) {
        // Takes what follows the first colon: "ed25519:ABC" gives "ABC", a device id or a master
        // key.
        const QString key = id.section(u':', 1);
        const QString mac = macs.value(id).toString();
        QString input;
        if (id == u"ed25519:"_s + m_otherDevice)
            input = deviceKey;
        else if (!master.isEmpty() && key == master)
            input = master;
        else
            continue; // keys we do not know are not trusted, and not a failure
        // The MAC is computed over the key from our own device list, not one taken from the
        // message, so a match proves both sides mean the same key.
        if (input.isEmpty() || !same(m_sas->calculateMac(input.toUtf8(), info(id)), mac))
            return cancel(u"m.key_mismatch"_s);
        (input == master ? provedMaster : provedDevice) = input;
    }
    // A proven master key alone is not enough: the device's own key must be among those proved.
    if (provedDevice.isEmpty())
        return cancel(u"m.key_mismatch"_s);
    m_macChecked = true;
    m_verifiedDeviceKey = provedDevice;
    m_verifiedMasterKey = provedMaster;
    m_sentDone = true;
    send(u"m.key.verification.done"_s, {});
    finishIfDone();
    // If their done was already here, finishIfDone() has moved to Done and setPhase() has
    // signalled the change.
    if (isPending())
        emit changed();
}

void SasVerification::onDone()
{
    if (m_phase != Phase::Started || m_emoji.isEmpty())
        return cancel(u"m.unexpected_message"_s);
    // Their done can come before our user confirms or our check ends; it is remembered and
    // completes nothing until ours is sent.
    m_receivedDone = true;
    finishIfDone();
}

void SasVerification::finishIfDone()
{
    if (m_sentDone && m_receivedDone)
        setPhase(Phase::Done);
}

} // namespace quillo::matrix::crypto
