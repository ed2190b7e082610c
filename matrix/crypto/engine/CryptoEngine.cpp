/*
 * Connects the encryption parts of one device to sync, key upload and the callers that encrypt or
 * decrypt. start() loads or creates the account, then builds the parts in the order they depend on
 * each other; it has to succeed before the engine can do real work. Each sync goes through
 * processSync(), which delivers to-device events, updates the device lists and tops up the
 * one-time keys. Uploads follow a cycle of generate, save, publish and mark, guarded by
 * m_uploading so that only one runs at a time. Trust changes in the parts are turned into the
 * engine's own signals.
 */
#include "matrix/crypto/engine/CryptoEngine.h"

#include "core/Logging.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/KeyBackup.h"
#include "matrix/crypto/Signing.h"
#include "matrix/crypto/engine/SecretStorage.h"
#include "matrix/crypto/engine/MegolmRooms.h"
#include "matrix/crypto/engine/OlmChannel.h"
#include "matrix/crypto/engine/RoomVerificationLink.h"
#include "matrix/crypto/engine/Verifications.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QTimer>

namespace quillo::matrix::crypto {
namespace {

// Set in the store once the server has accepted the device keys. While it is empty, each upload
// includes them.
constexpr auto kDeviceKeysUploaded = "device_keys_uploaded";
const QString kSignedCurve = QStringLiteral("signed_curve25519");

} // namespace

CryptoEngine::CryptoEngine(HttpClient *http, std::unique_ptr<CryptoStore> store, QObject *parent)
    : EncryptionSeam(parent)
    , m_http(http)
    , m_store(std::move(store))
{
    m_self.userId = m_store->userId();
    m_self.deviceId = m_store->deviceId();
}

// The parts are QObject children, which the base class would delete only after m_store and
// m_account are gone, although they hold raw pointers to both. Users go before what they use: the
// backup before the rooms, verifications before cross-signing, and the device tracker last.
CryptoEngine::~CryptoEngine()
{
    // The parts write to the store as they go (pending replay records): they go first.
    delete m_backup;
    delete m_verifications;
    delete m_crossSigning;
    delete m_rooms;
    delete m_olm;
    delete m_devices;
}

Result<bool> CryptoEngine::start()
{
    const QByteArray pickle = m_store->accountPickle();
    if (pickle.isEmpty()) {
        m_account = std::make_unique<Account>(Account::create());
        // Saved before anything uses it: an unsaved account would be replaced by another one at
        // the next start, and with it this device's identity keys.
        if (!saveAccount())
            return Result<bool>::failure(
                QStringLiteral("the new account cannot be saved: ") + m_store->db().lastError());
    } else {
        auto account = Account::unpickle(pickle, m_store->pickleKey());
        // An unreadable account is an error and not a reason to create a new one, which would give
        // the same device ID different identity keys.
        if (!account.ok())
            return Result<bool>::failure(
                QStringLiteral("the account in the store cannot be read: ") + account.error());
        m_account = std::make_unique<Account>(std::move(*account));
    }
    // Filled in before the parts are built, because m_self and its keys are passed to them below.
    m_self.curve25519 = m_account->identityKeys().curve25519;
    m_self.ed25519 = m_account->identityKeys().ed25519;
    // No other device may ever claim this device's keys.
    m_store->pinDevice({ m_self.userId, m_self.deviceId, m_self.ed25519, m_self.curve25519 });

    // The order matters: the Olm channel is given the tracker, and the rooms are given both.
    m_devices = new DeviceTracker(m_http, m_store.get(), m_self.userId, m_self.deviceId, this);
    m_olm = new OlmChannel(m_http, m_store.get(), m_account.get(), m_self, m_devices, this);
    m_rooms = new MegolmRooms(m_store.get(), m_devices, m_olm, m_self, this);
    connect(m_rooms, &MegolmRooms::roomKeyReceived, this, &EncryptionSeam::roomKeyReceived);
    connect(m_devices, &DeviceTracker::devicesUpdated, this, &CryptoEngine::onDevicesUpdated);
    connect(m_devices, &DeviceTracker::identityNeedsApprovalChanged, this,
        &CryptoEngine::identityNeedsApprovalChanged);
    m_devices->track({ m_self.userId });
    // Our own keys are read again at every start: what the server publishes of this device
    // (its cross-signing signatures) is not kept between runs.
    m_devices->markChanged({ m_self.userId });

    m_crossSigning = new CrossSigning(m_http, m_store.get(), m_account.get(), m_devices, m_self.userId,
        m_self.deviceId, this);
    VerificationContext context;
    context.userId = m_self.userId;
    context.deviceId = m_self.deviceId;
    context.ed25519 = m_self.ed25519;
    context.devices = m_devices;
    // A function instead of a value, since the trusted key can change while the engine runs, for
    // example after a bootstrap.
    context.ownMasterKey = [this] { return trustedOwnMasterKey(); };
    m_verifications = new Verifications(m_http, m_devices, m_crossSigning, context, this);
    // Verifying our own user changes how far this device is trusted; verifying someone else only
    // affects that user's devices.
    connect(m_verifications, &Verifications::verified, this, [this](const QString &userId) {
        if (userId == m_self.userId)
            emit selfTrustChanged();
        else
            emit devicesChanged({ userId });
    });

    m_secretStorage = new SecretStorage(m_http, m_self.userId, this);
    BackupTrust trust;
    trust.userId = m_self.userId;
    trust.deviceId = m_self.deviceId;
    trust.deviceEd25519 = m_self.ed25519;
    trust.trustedMasterKey = [this] { return trustedOwnMasterKey(); };
    // An unknown device and an unverified one both give an empty string, so the backup cannot tell
    // them apart.
    trust.verifiedDeviceKey = [this](const QString &deviceId) {
        for (const StoredDevice &d : m_devices->devices(m_self.userId))
            if (d.deviceId == deviceId && m_devices->isVerified(m_self.userId, deviceId))
                return d.ed25519;
        return QString();
    };
    trust.signWithDevice = [this](const QJsonObject &object) {
        return signJson(*m_account, object, m_self.userId, m_self.deviceId);
    };
    m_backup = new KeyBackup(m_http, m_store.get(), m_rooms, trust, this);
    connect(m_backup, &KeyBackup::sessionRestored, this, &EncryptionSeam::roomKeyReceived);

    // Only until the first successful upload; after that, the key counts in each sync decide. If
    // saving fails here, start() still succeeds and a later sync tries again.
    if (m_store->value(QLatin1String(kDeviceKeysUploaded)).isEmpty())
        upload(true, int(m_account->maxOneTimeKeys() / 2), true);
    return true;
}

void CryptoEngine::attachClient(Client *client)
{
    if (!m_verifications || !client)
        return;
    // Attaching again replaces the earlier link, so verification events are not handled twice.
    delete m_roomLink;
    m_roomLink = new RoomVerificationLink(client, m_verifications, this);
}

// Needs a successful start(), because both parts are used without a check.
void CryptoEngine::setClock(std::function<qint64()> clock)
{
    m_olm->setClock(clock);
    m_rooms->setClock(clock);
}

bool CryptoEngine::saveAccount()
{
    return m_store->saveAccount(m_account->pickle(m_store->pickleKey()));
}

void CryptoEngine::processSync(const SyncCryptoInput &input)
{
    if (!m_account)
        return;
    // Room keys first, so that events of the same batch find them.
    for (const QJsonValue &v : input.toDeviceEvents)
        handleToDevice(v.toObject());
    // The marks must be set before hasOutdated() is asked, or the refresh for these users would
    // wait for a later sync.
    m_devices->markChanged(input.deviceListsChanged);
    m_devices->markLeft(input.deviceListsLeft);
    if (input.deviceListsChanged.contains(m_self.userId))
        emit selfTrustChanged();
    // Changed users are asked at once, so that new devices and identities are known before
    // the next message goes out and the listeners hear of them.
    if (m_devices->hasOutdated())
        m_devices->refresh(Callback<bool>(this, [](bool) {}));
    maintainKeys(input.oneTimeKeyCounts, input.unusedFallbackKeyTypes);
}

// Routes one to-device event by its outer type and, once decrypted, by its inner type. Room keys
// are accepted only in the decrypted branch: a plain "m.room_key" never reaches the rooms.
void CryptoEngine::handleToDevice(const QJsonObject &event)
{
    const QString type = json::str(event, QLatin1String("type"));
    if (type == QLatin1String("m.room_key.withheld"))
        return m_rooms->onWithheld(event);
    // Verification gets the first look at a plain event, and what it does not claim is passed on
    // as a signal.
    if (type != QLatin1String("m.room.encrypted")) {
        if (m_verifications->handleToDevice(type, json::str(event, QLatin1String("sender")),
                json::obj(event, QLatin1String("content"))))
            return;
        emit toDeviceEvent(
            type, json::str(event, QLatin1String("sender")), json::obj(event, QLatin1String("content")));
        return;
    }
    auto incoming = m_olm->decrypt(event);
    // A message that cannot be decrypted is logged and dropped; the loop in processSync() goes on
    // with the next one.
    if (!incoming.ok()) {
        qCWarning(lcCrypto) << "could not decrypt a to-device message from"
                            << json::str(event, QLatin1String("sender")) << ":" << incoming.error();
        return;
    }
    // From here on, type, sender and content come from the decrypted message and not from the
    // outer event. "m.dummy" ends here without a signal, as it carries nothing for listeners.
    const QString inner = incoming->payload.type;
    if (inner == QLatin1String("m.room_key"))
        m_rooms->onRoomKey(*incoming);
    else if (inner == QLatin1String("m.forwarded_room_key"))
        m_rooms->onForwardedRoomKey(*incoming);
    else if (m_verifications->handleToDevice(inner, incoming->sender, incoming->payload.content))
        return;
    else if (inner != QLatin1String("m.dummy"))
        emit toDeviceEvent(inner, incoming->sender, incoming->payload.content);
}

// Compares the server's key counts with the target and uploads what is missing. It runs on every
// sync, so it has to do nothing when the stock is full.
void CryptoEngine::maintainKeys(
    const QHash<QString, int> &counts, const std::optional<QStringList> &fallbackTypes)
{
    // A sync requested before the last upload finished reports the old counts; acting on them
    // would publish a second batch of keys.
    if (m_uploading)
        return;
    // Skips exactly one sync after a successful upload. If 50 keys were just accepted, a sync
    // requested earlier may still report 0, and only the next report is acted on.
    if (m_countsStale) {
        m_countsStale = false;
        return;
    }
    // Half of what the account can hold, which leaves room for private keys whose public half was
    // handed out but whose first message has not arrived.
    const int target = int(m_account->maxOneTimeKeys() / 2);
    // A server leaves out the counts that are zero.
    const int have = counts.value(kSignedCurve, 0);
    // Keys made for an upload that failed are still waiting to go out: count them too.
    const int waiting = m_account->unpublishedOneTimeKeyCount();
    // With a target of 50, 30 on the server and 5 waiting, 15 new keys are made and 20 go out.
    // With 48 and 5 the result is 0, not a negative number.
    const int missing = have + waiting < target ? target - have - waiting : 0;
    // A sync without the fallback field says nothing about the server's state, so no key is made
    // then. An unpublished fallback key is sent before another is generated.
    const bool needFallback
        = fallbackTypes && !fallbackTypes->contains(kSignedCurve) && !m_account->hasUnpublishedFallbackKey();
    // Waiting keys alone are reason enough to upload, even if no new ones are needed.
    if (missing > 0 || needFallback || waiting > 0)
        upload(false, missing, needFallback);
}

void CryptoEngine::upload(bool withDeviceKeys, int oneTimeKeys, bool newFallback)
{
    // Device keys that did not make it to the server yet go out with any later upload.
    withDeviceKeys = withDeviceKeys || m_store->value(QLatin1String(kDeviceKeysUploaded)).isEmpty();
    // Clamped before the cast, since a negative count would turn into a huge unsigned one.
    m_account->generateOneTimeKeys(size_t(std::max(oneTimeKeys, 0)));
    if (newFallback)
        m_account->generateFallbackKey();
    // Saved before publishing: keys the server hands out must never be lost by a crash. Keys
    // that could not be saved stay unpublished and go out once a save succeeds.
    if (!saveAccount()) {
        qCWarning(lcCrypto) << "the account could not be saved; keys are not uploaded";
        return;
    }
    // Set only after the save: set earlier, the return above would leave it true and block every
    // later upload.
    m_uploading = true;

    QJsonObject body;
    if (withDeviceKeys)
        body.insert(QStringLiteral("device_keys"), m_account->deviceKeys(m_self.userId, m_self.deviceId));
    // Leaves out empty parts, so an upload that only concerns one kind of key does not mention the
    // others.
    const QJsonObject otks = m_account->signedOneTimeKeys(m_self.userId, m_self.deviceId);
    if (!otks.isEmpty())
        body.insert(QStringLiteral("one_time_keys"), otks);
    const QJsonObject fallback = m_account->signedUnpublishedFallbackKey(m_self.userId, m_self.deviceId);
    if (!fallback.isEmpty())
        body.insert(QStringLiteral("fallback_keys"), fallback);
    m_http->post(QStringLiteral("/_matrix/client/v3/keys/upload"), body,
        Callback<HttpResponse>(
            this, [this, withDeviceKeys](HttpResponse r) { onUploaded(withDeviceKeys, r); }));
}

void CryptoEngine::onUploaded(bool withDeviceKeys, const HttpResponse &response)
{
    m_uploading = false;
    if (!response.ok()) {
        // The keys stay unpublished in the account and go out with the next try.
        qCWarning(lcCrypto) << "key upload failed:" << response.error->message();
        // Retries with no new keys, because the unpublished ones are still in the account. If a
        // sync has started an upload in the meantime, the timer does nothing.
        QTimer::singleShot(m_uploadRetryMs, this, [this] {
            if (!m_uploading)
                upload(false, 0, false);
        });
        // Doubles the wait up to five minutes: after 200000 ms the next one is 300000, not 400000.
        // The timer above still uses the value from before the doubling.
        m_uploadRetryMs = std::min(m_uploadRetryMs * 2, 300000);
        return;
    }
    m_countsStale = true;
    m_uploadRetryMs = kFirstUploadRetryMs;
    // This call takes no list of keys, so none may be generated while an upload is in flight;
    // m_uploading takes care of that. Saving afterwards keeps the next start from offering the
    // same keys again.
    m_account->markKeysAsPublished();
    saveAccount();
    if (withDeviceKeys)
        m_store->setValue(QLatin1String(kDeviceKeysUploaded), QStringLiteral("1"));
    emit keysUploaded();
}

// Before start() the settings are dropped, not queued, so the caller has to pass them again later.
void CryptoEngine::setRoomEncryption(const QString &roomId, const QJsonObject &settings)
{
    if (m_rooms)
        m_rooms->setRoomEncryption(roomId, settings);
}

void CryptoEngine::setRoomMembers(
    const QString &roomId, const QStringList &joined, const QStringList &invited)
{
    // Same as for the settings: membership that arrives before the rooms exist is not remembered.
    if (!m_rooms)
        return;
    m_rooms->setRoomMembers(roomId, joined, invited);
    // New members are asked for at once rather than with the next message.
    if (m_devices->hasOutdated())
        m_devices->refresh(Callback<bool>(this, [](bool) {}));
}

DecryptionResult CryptoEngine::decrypt(const QString &roomId, const QJsonObject &event)
{
    // Callers get an ordinary failed result here, so a timeline can be shown before encryption is
    // ready.
    if (!m_rooms) {
        DecryptionResult r;
        r.failure = QStringLiteral("UNKNOWN_ERROR");
        return r;
    }
    return m_rooms->decrypt(roomId, event);
}

void CryptoEngine::encrypt(
    const QString &roomId, const QString &type, const QJsonObject &content, Callback<EncryptionResult> done)
{
    if (!m_rooms) {
        EncryptionResult r;
        r.error = MatrixError::local(QStringLiteral("Encryption is not ready on this device yet."));
        // Called before encrypt() returns, so a caller must be prepared for its callback to run
        // synchronously.
        done(r);
        return;
    }
    m_rooms->encrypt(roomId, type, content, std::move(done));
}

void CryptoEngine::prepareEncryption(const QString &roomId, Callback<VoidResult> done)
{
    if (!m_rooms)
        return done(VoidResult::failure(
            MatrixError::local(QStringLiteral("Encryption is not ready on this device yet."))));
    m_rooms->prepare(roomId, std::move(done));
}

void CryptoEngine::onDevicesUpdated(const QStringList &users)
{
    // Our own trust is announced first, then the device change for all users, our own included.
    if (users.contains(m_self.userId))
        emit selfTrustChanged();
    emit devicesChanged(users);
}

bool CryptoEngine::identityNeedsApproval(const QString &userId) const
{
    return m_devices && m_devices->identityNeedsApproval(userId);
}

bool CryptoEngine::acceptChangedIdentity(
    const QString &userId, const std::function<void(const QString &)> &onChanged)
{
    // Our own identity is never accepted this way; a change there has to go through verification
    // or a bootstrap.
    if (userId == m_self.userId || !identityNeedsApproval(userId))
        return false;
    // Called before the pin, so the callback still sees the identity as changed and can react to
    // that.
    if (onChanged)
        onChanged(userId);
    m_devices->pinIdentity(userId);
    qCInfo(lcSecurity) << "auto-accepted changed identity for" << userId;
    return true;
}

QString CryptoEngine::trustedOwnMasterKey() const
{
    // Holding the private keys is proof enough. Otherwise the published master key counts only if
    // it equals the one verified earlier: with A verified and B now published, the result is empty
    // and nothing signed by B is trusted.
    if (m_crossSigning->hasPrivateKeys())
        return m_crossSigning->masterPublicKey();
    const QString current = m_devices->masterKey(m_self.userId);
    return !current.isEmpty() && m_store->verifiedMasterKey(m_self.userId) == current ? current : QString();
}

bool CryptoEngine::isThisDeviceVerified() const
{
    return m_devices && m_devices->isThisDeviceVerified();
}

bool CryptoEngine::isCrossSigningReady() const
{
    if (!m_devices)
        return false;
    // Looks at the stored public keys only. It can be true on a device that holds no private keys
    // and cannot sign anything.
    for (const auto *usage : { "master", "self_signing", "user_signing" })
        if (m_store->crossSigningKey(m_self.userId, QLatin1String(usage)).isEmpty())
            return false;
    return true;
}

void CryptoEngine::bootstrapCrossSigning(const QString &password, bool reset, Callback<VoidResult> done)
{
    if (!m_crossSigning) {
        done(VoidResult::failure(MatrixError::local(QStringLiteral("Encryption is not ready on this device yet."))));
        return;
    }
    m_crossSigning->bootstrap(password, reset, Callback<VoidResult>(this, [this, done](VoidResult r) {
        // Listeners hear of the new trust before the caller's callback runs, so both see the same
        // state.
        if (r.ok())
            emit selfTrustChanged();
        done(r);
    }));
}

} // namespace quillo::matrix::crypto
