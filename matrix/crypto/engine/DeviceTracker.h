#pragma once

#include "matrix/Async.h"
#include "matrix/crypto/CryptoStore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <vector>

namespace quillo::matrix {
class HttpClient;
}

namespace quillo::matrix::crypto {

// Knows the devices of the users we share encrypted rooms with. Device keys come from
// /keys/query and are kept only when the device's own signature over them verifies. Each
// device is pinned to the keys it was first seen with, for good: a device that comes back with
// other keys, or with a curve key another device already holds, is refused. Cross-signing
// master keys are recorded as seen: the first one is accepted, a later different one needs
// approval; device signatures are checked against the accepted one.
class DeviceTracker : public QObject {
    Q_OBJECT
public:
    DeviceTracker(HttpClient *http, CryptoStore *store, QString ownUserId, QString ownDeviceId,
        QObject *parent = nullptr);

    void track(const QStringList &userIds);
    // device_lists.changed / left from sync.
    void markChanged(const QStringList &userIds);
    void markLeft(const QStringList &userIds);
    bool isTracked(const QString &userId) const { return m_users.contains(userId); }
    bool isOutdated(const QString &userId) const;
    bool hasOutdated() const;

    // Verified devices of a user (never this device).
    QList<StoredDevice> devices(const QString &userId);
    // The user's device with this curve25519 key, if the user has one.
    std::optional<StoredDevice> device(const QString &userId, const QString &curve25519);

    // Queries every outdated tracked user; answers true when all of them are up to date.
    // Calls made while a query runs are answered after it (and a follow-up) finishes.
    void refresh(Callback<bool> done);

    // Identity: the master key changed since it was accepted.
    bool identityNeedsApproval(const QString &userId) const;
    void pinIdentity(const QString &userId);
    QString masterKey(const QString &userId) const;

    // The device carries its owner's signature: the self-signing key, itself signed by the
    // owner's accepted master key, signed the device keys.
    bool isCrossSigned(const QString &userId, const QString &deviceId);
    // The owner's identity was verified interactively and the device is signed by it.
    bool isVerified(const QString &userId, const QString &deviceId);
    // The user's current master key is the one verified interactively.
    bool isIdentityVerified(const QString &userId) const;
    // Records the user's current master key as verified (after an interactive verification).
    bool setIdentityVerified(const QString &userId);
    // Records the device's signing key as compared interactively.
    bool setDeviceVerified(const QString &userId, const QString &deviceId, const QString &ed25519)
    {
        return m_store->saveVerifiedDevice(userId, deviceId, ed25519);
    }
    // This device is signed by the account's verified identity, as the server publishes it.
    bool isThisDeviceVerified();
    // Accepts `masterKey` as the user's identity (our own, after making new keys).
    void pinIdentityKey(const QString &userId, const QString &masterKey);

signals:
    // Users whose device list or master key changed in the last query.
    void devicesUpdated(const QStringList &userIds);
    void identityNeedsApprovalChanged(const QString &userId);

private:
    void startQuery();
    void onQueryAnswer(const QStringList &asked, const QJsonObject &answer, bool ok);
    bool applyDevices(const QString &userId, const QJsonObject &devices);
    bool applyMasterKey(const QString &userId, const QJsonObject &masterKey);
    bool acceptDevice(
        const StoredDevice &device, const QHash<QString, StoredDevice> &known, QList<StoredDevice> &next);
    bool signedByMaster(const QString &userId, const QString &deviceId, const QString &masterKey);
    bool checkSignedByMaster(const QString &userId, const QString &deviceId, const QString &masterKey);
    void finishWaiters(bool ok);
    void save(const StoredUser &user);

    HttpClient *m_http;
    CryptoStore *m_store;
    QString m_ownUserId;
    QString m_ownDeviceId;
    QHash<QString, StoredUser> m_users;
    QHash<QString, QList<StoredDevice>> m_devices; // loaded lazily
    std::vector<Callback<bool>> m_waiters;
    QSet<QString> m_inFlight; // asked in the query under way
    QSet<QString> m_requery; // changed while they were being asked
    bool m_querying = false;
    // Signature checks by user|device|master key; every query answer clears it.
    QHash<QString, bool> m_signedBy;
    QJsonObject m_ownPublished; // this device's keys as the last query answered them
};

} // namespace quillo::matrix::crypto
