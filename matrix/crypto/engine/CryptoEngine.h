#pragma once

#include "matrix/EncryptionSeam.h"
#include "matrix/Result.h"
#include "matrix/crypto/Account.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/OlmEnvelope.h"

#include <functional>
#include <memory>

namespace quillo::matrix {
class Client;
class HttpClient;
struct HttpResponse;
} // namespace quillo::matrix

namespace quillo::matrix::crypto {

class CrossSigning;
class DeviceTracker;
class KeyBackup;
class SecretStorage;
class MegolmRooms;
class Verifications;
class OlmChannel;
class RoomVerificationLink;

// The encryption engine of one signed-in device: the Olm account and its keys on the server,
// device tracking, Olm to-device messaging and Megolm rooms, all kept in the crypto store.
class CryptoEngine : public EncryptionSeam {
    Q_OBJECT
public:
    CryptoEngine(HttpClient *http, std::unique_ptr<CryptoStore> store, QObject *parent = nullptr);
    ~CryptoEngine() override;

    // Loads the account (or creates it on first use) and publishes keys the server lacks.
    // Fails when the stored account cannot be read.
    Result<bool> start();

    QString userId() const { return m_self.userId; }
    QString deviceId() const { return m_self.deviceId; }
    IdentityKeys identityKeys() const { return m_account ? m_account->identityKeys() : IdentityKeys {}; }
    DeviceTracker *devices() const { return m_devices; }
    CrossSigning *crossSigning() const { return m_crossSigning; }
    Verifications *verifications() const { return m_verifications; }
    CryptoStore *store() const { return m_store.get(); }

    // The client this engine encrypts for: verifications then also run in its rooms (after start).
    void attachClient(Client *client);

    void processSync(const SyncCryptoInput &input) override;
    void setRoomEncryption(const QString &roomId, const QJsonObject &settings) override;
    void setRoomMembers(
        const QString &roomId, const QStringList &joined, const QStringList &invited) override;
    DecryptionResult decrypt(const QString &roomId, const QJsonObject &event) override;
    void encrypt(const QString &roomId, const QString &type, const QJsonObject &content,
        Callback<EncryptionResult> done) override;
    // Shares the room's key with its members' devices ahead of the first message.
    void prepareEncryption(const QString &roomId, Callback<VoidResult> done);

    // Identity of other users: their master key changed since it was accepted.
    bool identityNeedsApproval(const QString &userId) const;
    // Accepts a changed identity when it needs approval: calls `onChanged(userId)` first,
    // then pins the new identity. Answers whether one was accepted.
    bool acceptChangedIdentity(const QString &userId, const std::function<void(const QString &)> &onChanged);

    // Cross-signing: makes (or with `reset` replaces) the account's keys and signs this device;
    // `password` answers the server's password stage and is not kept.
    void bootstrapCrossSigning(const QString &password, bool reset, Callback<VoidResult> done);
    // The account's three public cross-signing keys are known here.
    bool isCrossSigningReady() const;
    // This device is signed by the account's verified identity.
    bool isThisDeviceVerified() const;
    // Our master key when this device holds it or verified it; "" otherwise.
    QString trustedOwnMasterKey() const;

    // Secure backup (CryptoEngineBackup.cpp). The secret-storage key is asked of the provider
    // for the key id in use; the engine never keeps it.
    using SecretKeyProvider = std::function<std::optional<QByteArray>(const QString &keyId)>;
    void setSecretKeyProvider(SecretKeyProvider provider) { m_secretKey = std::move(provider); }
    SecretStorage *secretStorage() const { return m_secretStorage; }
    KeyBackup *keyBackup() const { return m_backup; }
    // Makes `key` the account's default secret-storage key, stores the cross-signing private
    // keys in it, and starts a new backup version whose key it stores too.
    void bootstrapSecretStorage(const QByteArray &key, Callback<VoidResult> done);
    // Takes the cross-signing private keys from secret storage and signs this device.
    void crossSignFromSecretStorage(Callback<VoidResult> done);
    // Takes the backup key from secret storage.
    void loadBackupKeyFromSecretStorage(Callback<VoidResult> done);

    // Replaces the clock in tests.
    void setClock(std::function<qint64()> clock);

signals:
    // The own user's devices or identity changed.
    void selfTrustChanged();
    // Another user's identity now needs approval.
    void identityNeedsApprovalChanged(const QString &userId);
    // A decrypted to-device event that the engine does not handle itself (verification, ...).
    void toDeviceEvent(const QString &type, const QString &sender, const QJsonObject &content);
    // Keys were uploaded (for tests and diagnostics).
    void keysUploaded();

private:
    void handleToDevice(const QJsonObject &event);
    void maintainKeys(const QHash<QString, int> &counts, const std::optional<QStringList> &fallbackTypes);
    void upload(bool withDeviceKeys, int oneTimeKeys, bool newFallback);
    void onUploaded(bool withDeviceKeys, const HttpResponse &response);
    bool saveAccount();
    void onDevicesUpdated(const QStringList &users);
    void withSecretKey(std::function<void(matrix::Result<std::pair<QString, QByteArray>>)> next);
    void storeSecrets(QList<std::pair<QString, QByteArray>> secrets, QString keyId, QByteArray key,
        Callback<VoidResult> done);
    void readSecrets(QStringList names, QString keyId, QByteArray key, QList<QByteArray> got,
        Callback<matrix::Result<QList<QByteArray>>> done);

    HttpClient *m_http;
    std::unique_ptr<CryptoStore> m_store;
    std::unique_ptr<Account> m_account;
    OlmParty m_self;
    DeviceTracker *m_devices = nullptr;
    OlmChannel *m_olm = nullptr;
    MegolmRooms *m_rooms = nullptr;
    CrossSigning *m_crossSigning = nullptr;
    Verifications *m_verifications = nullptr;
    RoomVerificationLink *m_roomLink = nullptr;
    SecretStorage *m_secretStorage = nullptr;
    KeyBackup *m_backup = nullptr;
    SecretKeyProvider m_secretKey;
    bool m_uploading = false;
    bool m_countsStale = false;
    static constexpr int kFirstUploadRetryMs = 2000;
    int m_uploadRetryMs = kFirstUploadRetryMs;
};

} // namespace quillo::matrix::crypto
