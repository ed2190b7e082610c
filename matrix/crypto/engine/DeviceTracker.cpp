/*
 * Keeps the device lists and cross-signing identities of the followed users up to date and answers
 * whether a device or identity is trusted. Users are marked outdated in m_users, which mirrors the
 * store; refresh() then asks the server about them, one query at a time, and onQueryAnswer()
 * checks and saves what comes back before the waiting callbacks run. Keys are pinned when first
 * seen, and later answers are held against those pins. The trust checks read the saved keys and
 * cache their signature results in m_signedBy until the next answer.
 */
#include "matrix/crypto/engine/DeviceTracker.h"

#include "core/Logging.h"
#include "matrix/crypto/Signing.h"
#include "matrix/http/HttpClient.h"
#include "matrix/http/Json.h"

#include <QJsonArray>
#include <utility>

namespace quillo::matrix::crypto {

// Restores the followed users with their outdated marks, so a user still waiting for a query when
// the program ended is asked again. Device lists are read later, when devices() first needs them.
DeviceTracker::DeviceTracker(
    HttpClient *http, CryptoStore *store, QString ownUserId, QString ownDeviceId, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_store(store)
    , m_ownUserId(std::move(ownUserId))
    , m_ownDeviceId(std::move(ownDeviceId))
{
    for (const StoredUser &u : m_store->trackedUsers())
        m_users.insert(u.userId, u);
}

// Writes memory and store together. Change a copy of the user and pass it here, so that the two do
// not drift apart.
void DeviceTracker::save(const StoredUser &user)
{
    m_users.insert(user.userId, user);
    m_store->saveUser(user);
}

// A new user starts outdated, which makes the next refresh() fetch their devices. Users already
// followed are skipped, so their marks and known keys are not reset.
void DeviceTracker::track(const QStringList &userIds)
{
    for (const QString &id : userIds) {
        if (id.isEmpty() || m_users.contains(id))
            continue;
        StoredUser user;
        user.userId = id;
        user.outdated = true;
        // The identity accepted before we last stopped following the user still holds.
        user.pinnedMasterKey = m_store->identityPin(id);
        save(user);
    }
}

void DeviceTracker::markChanged(const QStringList &userIds)
{
    for (const QString &id : userIds) {
        auto it = m_users.find(id);
        if (it == m_users.end())
            continue;
        // The answer of a query already under way may predate this change.
        if (m_inFlight.contains(id))
            m_requery.insert(id);
        // This must come after the m_inFlight test. A user being queried is still marked outdated
        // until the answer arrives, so leaving earlier would lose a change that came in meanwhile
        // and the older answer would count as current.
        if (it->outdated)
            continue;
        // Worked on as a copy because save() inserts into m_users, the container `it` points into.
        StoredUser user = *it;
        user.outdated = true;
        save(user);
    }
}

void DeviceTracker::markLeft(const QStringList &userIds)
{
    // We no longer share a room: stop following the user, so that no query asks for them.
    for (const QString &id : userIds) {
        // The own user stays followed whatever the list says. If a query for a removed user is
        // still running, onQueryAnswer() finds no entry in m_users and ignores that part of the
        // answer.
        if (id == m_ownUserId || !m_users.remove(id))
            continue;
        m_store->removeUser(id);
        m_devices.remove(id);
        m_store->replaceDevices(id, {});
    }
}

// A user who is not followed counts as outdated, since nothing keeps their device list current.
bool DeviceTracker::isOutdated(const QString &userId) const
{
    const auto it = m_users.constFind(userId);
    return it == m_users.constEnd() || it->outdated;
}

bool DeviceTracker::hasOutdated() const
{
    for (const StoredUser &u : m_users)
        if (u.outdated)
            return true;
    return false;
}

// Fills the cache from the store on first use. applyDevices() and markLeft() change store and
// cache together, so a cached list needs no reload.
QList<StoredDevice> DeviceTracker::devices(const QString &userId)
{
    auto it = m_devices.find(userId);
    if (it == m_devices.end())
        it = m_devices.insert(userId, m_store->devices(userId));
    return *it;
}

std::optional<StoredDevice> DeviceTracker::device(const QString &userId, const QString &curve25519)
{
    if (curve25519.isEmpty())
        return std::nullopt;
    for (const StoredDevice &d : devices(userId))
        if (d.curve25519 == curve25519)
            return d;
    return std::nullopt;
}

// Queues the callback and starts a query unless one is running; in that case the callback waits
// for the running query and its follow-ups. With nobody outdated, it gets true without any
// request.
void DeviceTracker::refresh(Callback<bool> done)
{
    m_waiters.push_back(std::move(done));
    if (!m_querying)
        startQuery();
}

void DeviceTracker::startQuery()
{
    QStringList asked;
    for (const StoredUser &u : std::as_const(m_users))
        if (u.outdated)
            asked.append(u.userId);
    if (asked.isEmpty())
        return finishWaiters(true);
    // An empty array asks for all devices of that user.
    QJsonObject wanted;
    for (const QString &id : asked)
        wanted.insert(id, QJsonArray());
    m_querying = true;
    // Lets markChanged() recognise changes that arrive while these users are being asked about.
    m_inFlight = QSet<QString>(asked.begin(), asked.end());
    m_http->post(QStringLiteral("/_matrix/client/v3/keys/query"),
        QJsonObject { { QStringLiteral("device_keys"), wanted }, { QStringLiteral("timeout"), 10000 } },
        Callback<HttpResponse>(
            this, [this, asked](HttpResponse r) { onQueryAnswer(asked, r.json, r.ok()); }));
}

void DeviceTracker::onQueryAnswer(const QStringList &asked, const QJsonObject &answer, bool ok)
{
    m_querying = false;
    // The answer may bring new keys or signatures, so earlier signature results no longer count.
    m_signedBy.clear();
    const QSet<QString> requery = std::exchange(m_requery, {});
    m_inFlight.clear();
    // The asked users keep their outdated mark, so the next refresh() asks for them again. Nothing
    // is retried from here.
    if (!ok) {
        qCWarning(lcCrypto) << "device key query failed";
        return finishWaiters(false);
    }
    const QJsonObject deviceKeys = json::obj(answer, QLatin1String("device_keys"));
    const QJsonObject masterKeys = json::obj(answer, QLatin1String("master_keys"));
    const QJsonObject selfSigningKeys = json::obj(answer, QLatin1String("self_signing_keys"));
    const QJsonObject userSigningKeys = json::obj(answer, QLatin1String("user_signing_keys"));
    const QJsonObject failures = json::obj(answer, QLatin1String("failures"));
    QStringList changed;
    for (const QString &userId : asked) {
        auto it = m_users.find(userId);
        if (it == m_users.end())
            continue;
        // A server that could not be reached leaves its users to be asked again.
        const QString server = userId.section(QLatin1Char(':'), 1);
        const bool failed = failures.contains(server) && !deviceKeys.contains(userId);
        bool userChanged = false;
        // An answer without devices for a user whose server did not fail is taken at its word and
        // empties the list. After a failure the old list stays.
        if (!failed)
            userChanged = applyDevices(userId, deviceKeys.value(userId).toObject());
        // applyMasterKey() stands first in the condition so that it runs even when the devices
        // have already changed. An answer without a master key leaves the known one in place.
        if (masterKeys.contains(userId))
            userChanged = applyMasterKey(userId, masterKeys.value(userId).toObject()) || userChanged;
        if (!failed) {
            // A key missing from the answer reads as an empty object. It therefore replaces a
            // stored key and counts as a change.
            const QJsonObject ssk = selfSigningKeys.value(userId).toObject();
            if (ssk != m_store->crossSigningKey(userId, QStringLiteral("self_signing"))) {
                m_store->saveCrossSigningKey(userId, QStringLiteral("self_signing"), ssk);
                userChanged = true;
            }
            // Only our own user-signing key is ever published to us.
            const QJsonObject usk = userSigningKeys.value(userId).toObject();
            if (userId == m_ownUserId && usk != m_store->crossSigningKey(userId, QStringLiteral("user_signing"))) {
                m_store->saveCrossSigningKey(userId, QStringLiteral("user_signing"), usk);
                userChanged = true;
            }
        }
        // Read again because applyMasterKey() may have saved a newer record, which an older copy
        // would overwrite.
        StoredUser user = m_users.value(userId);
        user.outdated = failed || requery.contains(userId);
        save(user);
        if (userChanged)
            changed.append(userId);
    }
    if (!changed.isEmpty())
        emit devicesUpdated(changed);
    // Users marked outdated while the query ran are asked in a follow-up.
    for (const StoredUser &u : std::as_const(m_users)) {
        // Users whose server failed are outdated too, but do not start a follow-up by themselves;
        // otherwise an unreachable server would be queried in an endless loop. If another user
        // does start one, startQuery() includes them again.
        if (u.outdated && (!asked.contains(u.userId) || requery.contains(u.userId)))
            return startQuery();
    }
    // True means the query was answered, not that each user is current: those behind a failed
    // server are still reported by isOutdated().
    finishWaiters(true);
}

// Replaces the user's whole device list with the acceptable devices of the answer, so a device the
// server no longer lists disappears. Returns whether the set of devices or their curve keys
// changed.
bool DeviceTracker::applyDevices(const QString &userId, const QJsonObject &answer)
{
    const QList<StoredDevice> previous = devices(userId);
    QHash<QString, StoredDevice> known;
    for (const StoredDevice &d : previous)
        known.insert(d.deviceId, d);

    QList<StoredDevice> next;
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        const QString deviceId = it.key();
        const QJsonObject keys = it.value().toObject();
        if (userId == m_ownUserId && deviceId == m_ownDeviceId) {
            // Kept apart: what the server publishes of this device (its signatures) tells
            // whether the account's identity vouches for it.
            m_ownPublished = keys;
            continue;
        }
        // The signed object must name the same user and device as the entry it is listed under;
        // otherwise the keys of one device could be presented as those of another.
        if (json::str(keys, QLatin1String("user_id")) != userId
            || json::str(keys, QLatin1String("device_id")) != deviceId)
            continue;
        const QJsonObject keyMap = json::obj(keys, QLatin1String("keys"));
        StoredDevice device;
        device.userId = userId;
        device.deviceId = deviceId;
        device.ed25519 = keyMap.value(QStringLiteral("ed25519:") + deviceId).toString();
        device.curve25519 = keyMap.value(QStringLiteral("curve25519:") + deviceId).toString();
        device.keys = keys;
        // The device must have signed its own keys with the ed25519 key it publishes.
        if (device.ed25519.isEmpty() || device.curve25519.isEmpty()
            || !verifyJsonSignature(keys, userId, QStringLiteral("ed25519:") + deviceId, device.ed25519)) {
            qCWarning(lcCrypto) << "ignoring device with unverifiable keys:" << userId << deviceId;
            continue;
        }
        acceptDevice(device, known, next);
    }
    std::sort(next.begin(), next.end(),
        [](const StoredDevice &a, const StoredDevice &b) { return a.deviceId < b.deviceId; });

    // Lists are compared as lines like "DEV1|curvekey", in sorted order. A device that only gained
    // a signature is saved with it but does not count as a change.
    const auto signature = [](const QList<StoredDevice> &list) {
        QStringList out;
        for (const StoredDevice &d : list)
            out.append(d.deviceId + QLatin1Char('|') + d.curve25519);
        return out;
    };
    const bool changed = signature(previous) != signature(next);
    m_store->replaceDevices(userId, next);
    m_devices.insert(userId, next);
    return changed;
}

// Appends the device to `next` when its keys fit the pins. The pin outlives the device list, so a
// device that vanishes and returns under the same id must still bring the same two keys.
bool DeviceTracker::acceptDevice(
    const StoredDevice &device, const QHash<QString, StoredDevice> &known, QList<StoredDevice> &next)
{
    const auto pin = m_store->devicePin(device.userId, device.deviceId);
    if (pin && (pin->ed25519 != device.ed25519 || pin->curve25519 != device.curve25519)) {
        qCWarning(lcCrypto) << "device came back with other keys; refusing them:" << device.userId
                            << device.deviceId;
        // The keys it had are still its own; they stay if we hold them.
        if (const auto old = known.constFind(device.deviceId); old != known.constEnd())
            next.append(*old);
        return false;
    }
    // A curve key belongs to one device only, since device() identifies a sender by it. Pins of
    // other users are compared as well.
    for (const DevicePin &other : m_store->devicePinsWithCurveKey(device.curve25519)) {
        if (other.userId != device.userId || other.deviceId != device.deviceId) {
            qCWarning(lcCrypto) << "device claims the curve key of another device; refusing it:"
                                << device.userId << device.deviceId;
            return false;
        }
    }
    // Pinned only after both checks, so a refused device leaves no pin behind.
    if (!pin)
        m_store->pinDevice({ device.userId, device.deviceId, device.ed25519, device.curve25519 });
    next.append(device);
    return true;
}

// Returns true only when a well-formed key differs from the one known. A malformed key is ignored
// and the old one stays.
bool DeviceTracker::applyMasterKey(const QString &userId, const QJsonObject &masterKey)
{
    if (json::str(masterKey, QLatin1String("user_id")) != userId
        || !json::strings(json::arr(masterKey, QLatin1String("usage"))).contains(QLatin1String("master")))
        return false;
    const QJsonObject keys = json::obj(masterKey, QLatin1String("keys"));
    if (keys.size() != 1 || !keys.begin().value().isString())
        return false;
    const QString key = keys.begin().value().toString();
    StoredUser user = m_users.value(userId);
    if (user.masterKey == key)
        return false;
    user.masterKey = key;
    m_store->saveCrossSigningKey(userId, QStringLiteral("master"), masterKey);
    // The first key seen is accepted without asking and becomes the pin that later keys are
    // compared with.
    if (user.pinnedMasterKey.isEmpty()) {
        user.pinnedMasterKey = key;
        m_store->saveIdentityPin(userId, key);
    }
    const bool needed = user.needsApproval;
    // With pin A, a change to B needs approval and is signalled; a further change to C is not
    // signalled again, and a return to A clears the need.
    user.needsApproval = user.pinnedMasterKey != key;
    save(user);
    if (user.needsApproval && !needed)
        emit identityNeedsApprovalChanged(userId);
    return true;
}

void DeviceTracker::finishWaiters(bool ok)
{
    // The list is emptied before the callbacks run, so one that calls refresh() again joins a new
    // list and does not alter the one being walked.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto &w : waiters)
        w(ok);
}

bool DeviceTracker::identityNeedsApproval(const QString &userId) const
{
    return m_users.value(userId).needsApproval;
}

// Accepts the master key the user has now, which ends the need for approval. Without a followed
// user or a known key there is nothing to accept.
void DeviceTracker::pinIdentity(const QString &userId)
{
    auto it = m_users.find(userId);
    if (it == m_users.end() || it->masterKey.isEmpty())
        return;
    StoredUser user = *it;
    user.pinnedMasterKey = user.masterKey;
    user.needsApproval = false;
    m_store->saveIdentityPin(userId, user.masterKey);
    save(user);
}

QString DeviceTracker::masterKey(const QString &userId) const
{
    return m_users.value(userId).masterKey;
}

bool DeviceTracker::signedByMaster(const QString &userId, const QString &deviceId, const QString &masterKey)
{
    if (masterKey.isEmpty())
        return false;
    // The master key is part of the cache key because isCrossSigned() asks with the pinned key and
    // isVerified() with the verified one, and these can differ.
    const QString cacheKey = userId + QLatin1Char('|') + deviceId + QLatin1Char('|') + masterKey;
    if (const auto it = m_signedBy.constFind(cacheKey); it != m_signedBy.constEnd())
        return it.value();
    const bool ok = checkSignedByMaster(userId, deviceId, masterKey);
    m_signedBy.insert(cacheKey, ok);
    return ok;
}

// Follows the chain of signatures: the master key signs the self-signing key, which signs the
// device. A break at either link gives false.
bool DeviceTracker::checkSignedByMaster(
    const QString &userId, const QString &deviceId, const QString &masterKey)
{
    // The store holds the user's current master key, so a pinned key that has since been replaced
    // fails here and the devices stop counting as cross-signed until the new identity is pinned.
    const QJsonObject master = m_store->crossSigningKey(userId, QStringLiteral("master"));
    if (!json::obj(master, QLatin1String("keys")).contains(QStringLiteral("ed25519:") + masterKey))
        return false;
    const QJsonObject ssk = m_store->crossSigningKey(userId, QStringLiteral("self_signing"));
    const QJsonObject sskKeys = json::obj(ssk, QLatin1String("keys"));
    if (json::str(ssk, QLatin1String("user_id")) != userId || sskKeys.size() != 1
        || !json::strings(json::arr(ssk, QLatin1String("usage"))).contains(QLatin1String("self_signing")))
        return false;
    const QString sskKey = sskKeys.begin().value().toString();
    if (!verifyJsonSignature(ssk, userId, QStringLiteral("ed25519:") + masterKey, masterKey))
        return false;
    // This device is left out of the device lists, so its published copy is checked instead. That
    // copy comes from a query answer and is not restored by the constructor.
    if (userId == m_ownUserId && deviceId == m_ownDeviceId)
        return verifyJsonSignature(m_ownPublished, userId, QStringLiteral("ed25519:") + sskKey, sskKey);
    for (const StoredDevice &d : devices(userId)) {
        if (d.deviceId == deviceId)
            return verifyJsonSignature(d.keys, userId, QStringLiteral("ed25519:") + sskKey, sskKey);
    }
    return false;
}

// Tests against the pinned identity, which may merely have been the first one seen. isVerified()
// asks for more.
bool DeviceTracker::isCrossSigned(const QString &userId, const QString &deviceId)
{
    return signedByMaster(userId, deviceId, m_users.value(userId).pinnedMasterKey);
}

bool DeviceTracker::isVerified(const QString &userId, const QString &deviceId)
{
    const QString verified = m_store->verifiedMasterKey(userId);
    // The verified key must still be the user's current one, so a changed identity ends this kind
    // of trust at once.
    if (!verified.isEmpty() && verified == m_users.value(userId).masterKey
        && signedByMaster(userId, deviceId, verified))
        return true;
    // Compared interactively: holds while the device keeps the key that was compared.
    const QString compared = m_store->verifiedDeviceKey(userId, deviceId);
    if (compared.isEmpty())
        return false;
    for (const StoredDevice &d : devices(userId))
        if (d.deviceId == deviceId)
            return d.ed25519 == compared;
    return false;
}

// Only the account's verified identity counts here; a device key compared interactively is not
// considered as in isVerified().
bool DeviceTracker::isThisDeviceVerified()
{
    const QString verified = m_store->verifiedMasterKey(m_ownUserId);
    return !verified.isEmpty() && verified == m_users.value(m_ownUserId).masterKey
        && signedByMaster(m_ownUserId, m_ownDeviceId, verified);
}

// Pins a key given by the caller, unlike pinIdentity(), which takes the current one. A user
// without a record gets one, hence the id is set. Approval is needed only if a known current key
// differs from the given one.
void DeviceTracker::pinIdentityKey(const QString &userId, const QString &masterKey)
{
    StoredUser user = m_users.value(userId);
    user.userId = userId;
    user.pinnedMasterKey = masterKey;
    user.needsApproval = !user.masterKey.isEmpty() && user.masterKey != masterKey;
    m_store->saveIdentityPin(userId, masterKey);
    save(user);
    m_signedBy.clear();
}

bool DeviceTracker::isIdentityVerified(const QString &userId) const
{
    const QString current = m_users.value(userId).masterKey;
    return !current.isEmpty() && m_store->verifiedMasterKey(userId) == current;
}

// Stores the current key itself, not a flag, so the verification lapses by comparison when the key
// changes. Returns false when no key is known or it could not be saved.
bool DeviceTracker::setIdentityVerified(const QString &userId)
{
    const QString key = m_users.value(userId).masterKey;
    return !key.isEmpty() && m_store->saveVerifiedMasterKey(userId, key);
}

} // namespace quillo::matrix::crypto
