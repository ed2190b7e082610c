#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/PkSigning.h"

#include <QObject>
#include <memory>

namespace quillo::matrix {
class HttpClient;
}

namespace quillo::matrix::crypto {

class Account;
class DeviceTracker;

// The account's own cross-signing keys: master, self-signing and user-signing. Their private
// seeds live only in the crypto store, sealed with its key. Bootstrapping makes and publishes
// them (with the password stage of interactive authentication when the server asks for it) and
// signs this device; afterwards other devices of the account and other users' identities are
// signed with them.
class CrossSigning : public QObject {
    Q_OBJECT
public:
    CrossSigning(HttpClient *http, CryptoStore *store, Account *account, DeviceTracker *devices,
        QString userId, QString deviceId, QObject *parent = nullptr);
    ~CrossSigning() override;

    // The private keys are on this device.
    bool hasPrivateKeys() const { return m_master && m_selfSigning && m_userSigning; }
    QString masterPublicKey() const { return m_master ? m_master->publicKey() : QString(); }

    // Reuses keys this device holds when the server still publishes them; otherwise (or with
    // `reset`) makes new ones. `password` answers the server's password stage; it is neither
    // kept nor logged. Ends with this device signed by the self-signing key.
    void bootstrap(const QString &password, bool reset, Callback<VoidResult> done);

    // The private seed of one key ("master", "self_signing", "user_signing"); empty when this
    // device does not hold it. For secret storage only.
    QByteArray privateSeed(const QString &usage) const;
    // Adds the master key's signature (unchanged without the key).
    QJsonObject signWithMaster(const QJsonObject &object) const;
    // Takes private keys found in secret storage: each must belong to the public key the server
    // publishes for the account (the caller asks for the account's keys first). Then signs this
    // device with the self-signing key.
    void importPrivateKeys(const QByteArray &master, const QByteArray &selfSigning,
        const QByteArray &userSigning, Callback<VoidResult> done);

    // Signs another device of the account with the self-signing key.
    void signOwnDevice(const StoredDevice &device, Callback<VoidResult> done);
    // Signs another user's master key with the user-signing key.
    void signUser(const QString &userId, Callback<VoidResult> done);

private:
    void loadKeys();
    void uploadKeys(
        const QJsonObject &body, const QString &password, bool withAuth, Callback<VoidResult> done);
    void onKeysUploaded(Callback<VoidResult> done);
    void uploadSignatures(const QJsonObject &body, Callback<VoidResult> done);
    QJsonObject keyObject(const PkSigning &key, const QString &usage) const;
    QJsonObject ownDeviceKeys() const;

    HttpClient *m_http;
    CryptoStore *m_store;
    Account *m_account;
    DeviceTracker *m_devices;
    QString m_userId;
    QString m_deviceId;
    std::unique_ptr<PkSigning> m_master;
    std::unique_ptr<PkSigning> m_selfSigning;
    std::unique_ptr<PkSigning> m_userSigning;
    // Made by a bootstrap under way; kept only once the server took them.
    std::unique_ptr<PkSigning> m_newMaster;
    std::unique_ptr<PkSigning> m_newSelfSigning;
    std::unique_ptr<PkSigning> m_newUserSigning;
};

// The object as signed: without signatures and unsigned data.
QJsonObject signableObject(QJsonObject object);

} // namespace quillo::matrix::crypto
