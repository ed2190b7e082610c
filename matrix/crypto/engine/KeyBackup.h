#pragma once

#include "matrix/Async.h"
#include "matrix/Result.h"
#include "matrix/crypto/CryptoStore.h"
#include "matrix/crypto/RecoveryKey.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace quillo::matrix {
class HttpClient;
struct HttpResponse;
} // namespace quillo::matrix

namespace quillo::matrix::crypto {

class MegolmRooms;

// One version of the server-side key backup as the server describes it.
struct BackupVersion {
    QString version;
    QString algorithm;
    QJsonObject authData;
    QString publicKey() const { return authData.value(QLatin1String("public_key")).toString(); }
};

// Who may vouch for a backup version: the signatures of auth_data that make it ours.
struct BackupTrust {
    QString userId;
    QString deviceId;
    QString deviceEd25519;
    // Our master key when it is trusted here; "" otherwise.
    std::function<QString()> trustedMasterKey;
    // The ed25519 key of another of our devices when it is verified; "" otherwise.
    std::function<QString(const QString &deviceId)> verifiedDeviceKey;
    // Adds this device's signature.
    std::function<QJsonObject(QJsonObject)> signWithDevice;
};

// Server-side key backup ("m.megolm_backup.v1.curve25519-aes-sha2"). New room keys wait in the
// store and go out in batches, so a burst of keys costs one request rather than one each; only a
// version whose auth_data is signed by us (or whose key we hold) receives them. Restoring
// imports the keys in short slices so the thread stays responsive.
class KeyBackup : public QObject {
    Q_OBJECT
public:
    static constexpr auto kAlgorithm = "m.megolm_backup.v1.curve25519-aes-sha2";
    static constexpr auto kSecretName = "m.megolm_backup.v1";

    KeyBackup(HttpClient *http, CryptoStore *store, MegolmRooms *rooms, BackupTrust trust,
        QObject *parent = nullptr);
    ~KeyBackup() override;

    // The private key, when this device holds it (kept sealed in the crypto store).
    const BackupKey *privateKey() const { return m_key.get(); }
    bool setPrivateKey(const QByteArray &key);
    // The version keys go to; "" while none is enabled.
    QString activeVersion() const { return m_active ? m_active->version : QString(); }

    // Creates a version for the key with auth_data signed by this device (and by `signMaster`,
    // when given), holds the key and enables it; every session held here is backed up anew.
    void createVersion(std::unique_ptr<BackupKey> key,
        const std::function<QJsonObject(QJsonObject)> &signMaster, Callback<matrix::Result<QString>> done);
    // Reads the current version and enables it when it is trusted; answers whether one is.
    void checkAndEnable(Callback<matrix::Result<bool>> done);
    bool isTrusted(const BackupVersion &version) const;

    struct RestoreCount {
        int total = 0;
        int imported = 0;
    };
    // Imports every key of the current version with the private key held here. A restore asked
    // for while one runs gets that one's answer.
    void restore(Callback<matrix::Result<RestoreCount>> done);

    // Batch limits (tests make them small).
    void setBatching(int maxKeys, int delayMs);
    // Uploads what waits now rather than after the delay.
    void flushNow();

signals:
    void sessionRestored(const QString &roomId, const QString &sessionId);
    void uploaded(int count);
    void activeChanged();

private:
    struct Restore;
    void schedule();
    void upload();
    void onUploaded(const QList<CryptoStore::BackupItem> &items, const HttpResponse &response);
    QJsonObject backupData(const StoredInboundGroupSession &stored) const;
    void restoreSlice(std::shared_ptr<Restore> job);
    void finishRestore(const matrix::Result<RestoreCount> &result);
    void enable(const BackupVersion &version);
    void disable();

    HttpClient *m_http;
    CryptoStore *m_store;
    MegolmRooms *m_rooms;
    BackupTrust m_trust;
    std::unique_ptr<BackupKey> m_key;
    std::optional<BackupVersion> m_active;
    std::unique_ptr<BackupEncryptor> m_encryptor;
    QTimer m_timer;
    bool m_uploading = false;
    int m_maxKeys = 200;
    int m_retryMs = 0;
    std::vector<Callback<matrix::Result<RestoreCount>>> m_restoreWaiters;
};

} // namespace quillo::matrix::crypto
