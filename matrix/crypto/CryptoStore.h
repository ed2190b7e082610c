#pragma once

#include "matrix/crypto/Result.h"
#include "matrix/crypto/Sqlite.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::matrix::crypto {

// Where a crypto store lives: two SQLite files (data and metadata) in one folder, named from
// the session's crypto prefix or from the default name.
struct CryptoStoreLocation {
    static constexpr auto kDefaultName = "quillo-crypto";

    QString directory;
    QString name = QLatin1String(kDefaultName);

    static CryptoStoreLocation of(const QString &directory, const QString &cryptoPrefix);
    QString dataPath() const;
    QString metaPath() const;
    // Files of every store whose name starts with this one's (data, metadata, WAL files).
    QStringList existingFiles() const;
    // Deletes the store's files; answers the names it removed. Never fails.
    QStringList remove() const;
};

struct StoredOlmSession {
    QString sessionId;
    QString senderKey; // the other device's curve25519 key
    QByteArray pickle;
    qint64 createdMs = 0;
    qint64 lastUsedMs = 0;
};

struct StoredInboundGroupSession {
    QString roomId;
    QString sessionId;
    QString senderKey;
    QString senderEd25519; // claimed signing key of the creator
    QStringList forwardingChain;
    bool authenticated = false; // came straight from its creator over Olm
    QByteArray pickle;
};

struct StoredOutboundGroupSession {
    QString roomId;
    QByteArray pickle;
    qint64 createdMs = 0;
    qint64 messageCount = 0;
    QSet<QString> sharedWith;
};

struct StoredDevice {
    QString userId;
    QString deviceId;
    QString curve25519;
    QString ed25519;
    QJsonObject keys; // the signed device keys as the server gave them
};

struct StoredUser {
    QString userId;
    bool outdated = true;
    QString masterKey; // current cross-signing master key ("" when none seen)
    QString pinnedMasterKey; // the master key accepted for this user
    bool needsApproval = false;
};

struct StoredWithheld {
    QString roomId;
    QString sessionId;
    QString senderKey;
    QString code;
};

// The keys a device was first seen with. Never deleted: a device that drops out of a key
// query, or whose user we stop following, must come back with the same keys.
struct DevicePin {
    QString userId;
    QString deviceId;
    QString ed25519;
    QString curve25519;
};

// A room key we asked our other devices for; only answers to these are taken.
struct StoredKeyRequest {
    QString requestId;
    QString roomId;
    QString senderKey;
    QString sessionId;
};

// Everything the engine keeps between runs. Olm and Megolm state is stored only as pickles
// encrypted with the pickle key, which the caller keeps in the credential store.
class CryptoStore {
public:
    // Fails with a message containing "account in the store" when the files belong to
    // another user or device, or cannot be read with this key.
    static Result<std::unique_ptr<CryptoStore>> open(const CryptoStoreLocation &location,
        const QString &userId, const QString &deviceId, const QByteArray &pickleKey);
    ~CryptoStore();

    const QByteArray &pickleKey() const { return m_pickleKey; }
    QString userId() const { return m_userId; }
    QString deviceId() const { return m_deviceId; }

    // Writes answer false when SQLite refused them (full disk, I/O error).
    QByteArray accountPickle();
    bool saveAccount(const QByteArray &pickle);

    QList<StoredOlmSession> olmSessions(const QString &senderKey);
    bool saveOlmSession(const StoredOlmSession &session);

    std::optional<StoredInboundGroupSession> inboundGroupSession(
        const QString &senderKey, const QString &sessionId);
    std::optional<StoredInboundGroupSession> inboundGroupSession(const QString &sessionId);
    // A saved session waits for the key backup unless it came from there.
    bool saveInboundGroupSession(const StoredInboundGroupSession &session, bool fromBackup = false);
    int inboundGroupSessionCount();

    // Sessions the key backup has not taken yet, oldest first.
    struct BackupItem {
        QString senderKey;
        QString sessionId;
    };
    QList<BackupItem> pendingBackup(int limit);
    int pendingBackupCount();
    void clearPendingBackup(const QList<BackupItem> &items);
    // Every session we hold waits again (a new backup version starts empty).
    void markAllForBackup();
    // Called after a session started waiting for the backup.
    void setBackupPendingListener(std::function<void()> listener) { m_backupPending = std::move(listener); }

    std::optional<StoredOutboundGroupSession> outboundGroupSession(const QString &roomId);
    bool saveOutboundGroupSession(const StoredOutboundGroupSession &session);
    void removeOutboundGroupSession(const QString &roomId);

    // Replay protection: the event that used each (session, index).
    std::optional<std::pair<QString, qint64>> messageIndexUse(const QString &sessionId, quint32 index);
    void saveMessageIndexUse(const QString &sessionId, quint32 index, const QString &eventId, qint64 ts);

    QList<StoredDevice> devices(const QString &userId);
    // Replaces the user's device list in one step.
    void replaceDevices(const QString &userId, const QList<StoredDevice> &devices);
    std::optional<DevicePin> devicePin(const QString &userId, const QString &deviceId);
    QList<DevicePin> devicePinsWithCurveKey(const QString &curve25519);
    // Records the pin unless the device already has one.
    bool pinDevice(const DevicePin &pin);

    // A user's published cross-signing key of one usage ("master", "self_signing") as the
    // server gave it; empty when none.
    QJsonObject crossSigningKey(const QString &userId, const QString &usage);
    bool saveCrossSigningKey(const QString &userId, const QString &usage, const QJsonObject &key);
    // The master key accepted for a user; kept when we stop following the user.
    QString identityPin(const QString &userId);
    bool saveIdentityPin(const QString &userId, const QString &masterKey);
    // The master key that was verified interactively for a user ("" when none).
    QString verifiedMasterKey(const QString &userId);
    bool saveVerifiedMasterKey(const QString &userId, const QString &masterKey);

    // A device whose keys were confirmed interactively (emoji comparison), with the ed25519 key
    // that was confirmed; "" when none.
    QString verifiedDeviceKey(const QString &userId, const QString &deviceId);
    bool saveVerifiedDevice(const QString &userId, const QString &deviceId, const QString &ed25519);

    // Secrets of the engine (private cross-signing keys): sealed with a key derived from the
    // pickle key before they reach the disk. An absent or unreadable secret reads as empty.
    QByteArray secret(const QString &name);
    bool saveSecret(const QString &name, const QByteArray &plain);

    QList<StoredUser> trackedUsers();
    std::optional<StoredUser> user(const QString &userId);
    void saveUser(const StoredUser &user);
    void removeUser(const QString &userId);

    std::optional<StoredWithheld> withheld(
        const QString &roomId, const QString &senderKey, const QString &sessionId);
    bool saveWithheld(const StoredWithheld &withheld);

    std::optional<StoredKeyRequest> keyRequest(
        const QString &roomId, const QString &senderKey, const QString &sessionId);
    bool saveKeyRequest(const StoredKeyRequest &request);
    void removeKeyRequest(const QString &requestId);

    QJsonObject roomSettings(const QString &roomId);
    void saveRoomSettings(const QString &roomId, const QJsonObject &settings);

    // Small values of the engine (flags, counters); not for secrets.
    QString value(const QString &key);
    void setValue(const QString &key, const QString &value);

    SqliteDb &db() { return m_data; }

private:
    CryptoStore() = default;
    bool createSchema();

    SqliteDb m_data;
    SqliteDb m_meta;
    QByteArray m_pickleKey;
    QString m_userId;
    QString m_deviceId;
    std::function<void()> m_backupPending;
};

} // namespace quillo::matrix::crypto
