/*
 * Creates, imports and uses the account's three cross-signing keys. New or imported keys wait in
 * the m_new* members until onKeysUploaded() has saved their seeds, and only then replace the
 * active ones. Bootstrap reaches that point through an upload that may need a password, import
 * through a check against the published public keys. Both end by signing this device, and every
 * signature goes out through uploadSignatures(). The m_new* members are shared, so one bootstrap
 * or import must finish before another begins.
 */
#include "matrix/crypto/engine/CrossSigning.h"

#include "core/Logging.h"
#include "matrix/api/Endpoints.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Signing.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QJsonArray>

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

// Seeds are stored under these names; changing one would make loadKeys() miss keys that were
// already saved.
const QString kMaster = u"cross_signing.master"_s;
const QString kSelfSigning = u"cross_signing.self_signing"_s;
const QString kUserSigning = u"cross_signing.user_signing"_s;

std::unique_ptr<PkSigning> loadKey(CryptoStore *store, const QString &name)
{
    QByteArray seed = store->secret(name);
    WipeOnExit wipeSeed(seed);
    // An Ed25519 seed is 32 bytes. A missing secret fails this test too, so an absent and a
    // damaged key both load as null.
    if (seed.size() != 32)
        return nullptr;
    return std::make_unique<PkSigning>(seed);
}

VoidResult failure(const QString &text)
{
    return VoidResult::failure(MatrixError::local(text));
}

} // namespace

// Matrix signatures do not cover these two fields. Dropping them also means that an upload carries
// only the signature added afterwards, not the ones already there.
QJsonObject signableObject(QJsonObject object)
{
    object.remove(u"signatures"_s);
    object.remove(u"unsigned"_s);
    return object;
}

CrossSigning::CrossSigning(HttpClient *http, CryptoStore *store, Account *account, DeviceTracker *devices,
    QString userId, QString deviceId, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_store(store)
    , m_account(account)
    , m_devices(devices)
    , m_userId(std::move(userId))
    , m_deviceId(std::move(deviceId))
{
    loadKeys();
}

CrossSigning::~CrossSigning() = default;

void CrossSigning::loadKeys()
{
    m_master = loadKey(m_store, kMaster);
    m_selfSigning = loadKey(m_store, kSelfSigning);
    m_userSigning = loadKey(m_store, kUserSigning);
}

// The key ID repeats the public key: for public key ABC, "keys" holds "ed25519:ABC" mapped to
// "ABC". importPrivateKeys() and signUser() look for that same form.
QJsonObject CrossSigning::keyObject(const PkSigning &key, const QString &usage) const
{
    return { { u"user_id"_s, m_userId }, { u"usage"_s, QJsonArray { usage } },
        { u"keys"_s, QJsonObject { { u"ed25519:"_s + key.publicKey(), key.publicKey() } } } };
}

// Built afresh from the account rather than read from the store, so it works before the server's
// copy of this device has been fetched.
QJsonObject CrossSigning::ownDeviceKeys() const
{
    return signableObject(m_account->deviceKeys(m_userId, m_deviceId));
}

void CrossSigning::bootstrap(const QString &password, bool reset, Callback<VoidResult> done)
{
    // All three keys must be present to be reused; with only two of them a whole new set is made.
    // Reuse works on copies made from the seeds, so the active keys stay untouched if the upload
    // fails.
    if (hasPrivateKeys() && !reset) {
        m_newMaster = std::make_unique<PkSigning>(m_master->seed());
        m_newSelfSigning = std::make_unique<PkSigning>(m_selfSigning->seed());
        m_newUserSigning = std::make_unique<PkSigning>(m_userSigning->seed());
    } else {
        m_newMaster = std::make_unique<PkSigning>();
        m_newSelfSigning = std::make_unique<PkSigning>();
        m_newUserSigning = std::make_unique<PkSigning>();
    }
    // The master key carries this device's signature too, so that our other devices and other
    // clients can tie it to a device they know.
    const QJsonObject master
        = signJson(*m_account, keyObject(*m_newMaster, u"master"_s), m_userId, m_deviceId);
    // The master key signs the other two, which is what ties them to the account's identity. The
    // user-signing and self-signing keys never sign each other.
    const QJsonObject body { { u"master_key"_s, master },
        { u"self_signing_key"_s,
            m_newMaster->signJson(keyObject(*m_newSelfSigning, u"self_signing"_s), m_userId) },
        { u"user_signing_key"_s,
            m_newMaster->signJson(keyObject(*m_newUserSigning, u"user_signing"_s), m_userId) } };
    uploadKeys(body, password, false, std::move(done));
}

// Sends the keys without authentication first and repeats the request once with the password if
// the server challenges it. withAuth ends the recursion: a wrong password gives 401, then 401
// again with withAuth set, and the second one is reported as the failure.
void CrossSigning::uploadKeys(
    const QJsonObject &body, const QString &password, bool withAuth, Callback<VoidResult> done)
{
    // The captured body stays free of the auth part, so the repeat starts from the same keys and
    // signatures.
    QJsonObject request = body;
    if (withAuth)
        request.insert(u"auth"_s, api::passwordAuth(m_userId, password));
    m_http->post(u"/_matrix/client/v3/keys/device_signing/upload"_s, request,
        Callback<HttpResponse>(this, [this, body, password, withAuth, done](HttpResponse r) mutable {
            if (r.ok())
                return onKeysUploaded(std::move(done));
            // The server asks who we are: only the password stage is offered.
            const bool challenged = r.error->httpStatus == 401 && r.error->body.contains(u"flows"_s);
            // An empty password skips the repeat, and the caller gets the server's 401 back.
            if (challenged && !withAuth && !password.isEmpty())
                return uploadKeys(body, password, true, std::move(done));
            // The active keys were never replaced, so dropping the pending ones leaves this device
            // as it was before the attempt.
            m_newMaster.reset();
            m_newSelfSigning.reset();
            m_newUserSigning.reset();
            qCWarning(lcCrypto) << "cross-signing keys were not uploaded:" << r.error->message();
            done(VoidResult::failure(*r.error));
        }));
}

// Shared end of bootstrap() and importPrivateKeys(). It expects all three m_new* keys to be set
// and does not contact the server until the final signature upload.
void CrossSigning::onKeysUploaded(Callback<VoidResult> done)
{
    // The server holds them now: keep them, sealed, and replace the old ones.
    if (!m_store->saveSecret(kMaster, m_newMaster->seed())
        || !m_store->saveSecret(kSelfSigning, m_newSelfSigning->seed())
        || !m_store->saveSecret(kUserSigning, m_newUserSigning->seed())) {
        qCWarning(lcCrypto) << "the cross-signing keys could not be stored";
        return done(failure(u"The new cross-signing keys could not be stored on this device."_s));
    }
    // The seeds are on disk before the swap, so the active keys are never ones that a restart
    // would lose. The moves also empty the m_new* members for the next run.
    m_master = std::move(m_newMaster);
    m_selfSigning = std::move(m_newSelfSigning);
    m_userSigning = std::move(m_newUserSigning);
    // Our own identity: accepted and verified, since we made it.
    const QString key = m_master->publicKey();
    // Written here rather than awaited from the next key query, so the new identity is already
    // known locally when the signature upload starts.
    m_store->saveCrossSigningKey(m_userId, u"master"_s, keyObject(*m_master, u"master"_s));
    m_store->saveCrossSigningKey(m_userId, u"self_signing"_s,
        m_master->signJson(keyObject(*m_selfSigning, u"self_signing"_s), m_userId));
    m_devices->pinIdentityKey(m_userId, key);
    // CryptoEngine::trustedOwnMasterKey() compares against this record when the private keys are
    // not on the device.
    m_store->saveVerifiedMasterKey(m_userId, key);
    // Must come after the swap: signing with the previous self-signing key would tie this device
    // to the replaced identity.
    const QJsonObject device = m_selfSigning->signJson(ownDeviceKeys(), m_userId);
    uploadSignatures({ { m_userId, QJsonObject { { m_deviceId, device } } } }, std::move(done));
}

// Returns a plain copy of the seed, so the caller is responsible for wiping it. An unknown usage
// gives an empty array, just like a key that is not held.
QByteArray CrossSigning::privateSeed(const QString &usage) const
{
    const PkSigning *key = usage == "master"_L1 ? m_master.get()
        : usage == "self_signing"_L1         ? m_selfSigning.get()
        : usage == "user_signing"_L1         ? m_userSigning.get()
                                             : nullptr;
    return key ? key->seed() : QByteArray();
}

QJsonObject CrossSigning::signWithMaster(const QJsonObject &object) const
{
    return m_master ? m_master->signJson(object, m_userId) : object;
}

void CrossSigning::importPrivateKeys(const QByteArray &master, const QByteArray &selfSigning,
    const QByteArray &userSigning, Callback<VoidResult> done)
{
    const std::pair<const QByteArray *, QString> keys[] = { { &master, u"master"_s },
        { &selfSigning, u"self_signing"_s }, { &userSigning, u"user_signing"_s } };
    // All three seeds are checked before any is taken over, so a bad third key leaves the first
    // two unused as well.
    for (const auto &[seed, usage] : keys) {
        if (seed->size() != 32)
            return done(failure(u"The stored %1 key is malformed."_s.arg(usage)));
        const PkSigning key(*seed);
        const QJsonObject published = json::obj(m_store->crossSigningKey(m_userId, usage), "keys"_L1);
        // The public key is derived from the seed and looked up among the stored published ones.
        // If those were never fetched the lookup finds nothing and the import is refused, even for
        // the right seed.
        if (!published.contains(u"ed25519:"_s + key.publicKey()))
            return done(failure(u"The stored %1 key is not the account's."_s.arg(usage)));
    }
    m_newMaster = std::make_unique<PkSigning>(master);
    m_newSelfSigning = std::make_unique<PkSigning>(selfSigning);
    m_newUserSigning = std::make_unique<PkSigning>(userSigning);
    onKeysUploaded(std::move(done));
}

void CrossSigning::signOwnDevice(const StoredDevice &device, Callback<VoidResult> done)
{
    if (!m_selfSigning)
        return done(failure(u"This device has no self-signing key."_s));
    const QJsonObject signedKeys = m_selfSigning->signJson(signableObject(device.keys), m_userId);
    // The body is nested as user ID, device ID, signed object; the endpoint finds the device
    // through these two keys.
    uploadSignatures({ { m_userId, QJsonObject { { device.deviceId, signedKeys } } } }, std::move(done));
}

void CrossSigning::signUser(const QString &userId, Callback<VoidResult> done)
{
    const QJsonObject master = m_store->crossSigningKey(userId, u"master"_s);
    const QString key = m_devices->masterKey(userId);
    if (!m_userSigning)
        return done(failure(u"This device has no user-signing key."_s));
    // The key the tracker reports must also be in the stored object. Otherwise the signature would
    // cover a different key from the one it is filed under.
    if (key.isEmpty() || !json::obj(master, "keys"_L1).contains(u"ed25519:"_s + key))
        return done(failure(u"The user has no cross-signing identity."_s));
    const QJsonObject signedKey = m_userSigning->signJson(signableObject(master), m_userId);
    // A master key is filed under its bare public key, where a device would have its device ID.
    uploadSignatures({ { userId, QJsonObject { { key, signedKey } } } }, std::move(done));
}

void CrossSigning::uploadSignatures(const QJsonObject &body, Callback<VoidResult> done)
{
    m_http->post(u"/_matrix/client/v3/keys/signatures/upload"_s, body,
        Callback<HttpResponse>(this, [this, done](HttpResponse r) {
            if (!r.ok()) {
                qCWarning(lcCrypto) << "signature upload failed:" << r.error->message();
                return done(VoidResult::failure(*r.error));
            }
            // This endpoint can answer with success and still reject single signatures, so the
            // status alone does not prove that they were accepted.
            const QJsonObject failures = json::obj(r.json, "failures"_L1);
            if (!failures.isEmpty()) {
                qCWarning(lcCrypto) << "the server refused signatures for" << failures.keys();
                return done(failure(u"The server refused the signatures."_s));
            }
            // Our own and the signed user's keys changed: read them again.
            m_devices->markChanged({ m_userId });
            m_devices->refresh(Callback<bool>(this, [](bool) {}));
            // The caller is told without waiting for the refresh, so device trust may still be the
            // old one when done runs.
            done(VoidResult {});
        }));
}

} // namespace quillo::matrix::crypto
