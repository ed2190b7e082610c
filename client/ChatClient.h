#pragma once

#include "client/EventHooks.h"
#include "client/FirstSyncWork.h"
#include "client/Notices.h"
#include "client/SessionInfo.h"
#include "matrix/Async.h"
#include "matrix/Client.h"
#include "matrix/Result.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

namespace quillo::core {
class LocalStorage;
}
namespace quillo::matrix::crypto {
class CryptoEngine;
}

namespace quillo::client {

class VerificationTracker;

// How encryption started for a client (steps of the crypto store ownership and retry live with
// the crypto engine; the chat client only reacts to the outcome).
// The crypto engine's reports about trust, for the hooks; empty without an engine.
struct TrustReports
{
    // Connects the reports to the handlers for as long as `context` lives: the own user's
    // devices or trust changed; these users' devices or identity changed.
    std::function<void(QObject *context, std::function<void()> selfTrustChanged,
                       std::function<void(const QStringList &userIds)> identitiesChanged)>
        listen;
    // Accepts the user's changed identity when it needs approval, calling `onChanged` first;
    // answers whether one was accepted.
    std::function<bool(const QString &userId, const std::function<void(const QString &)> &onChanged)>
        acceptChangedIdentity;
};

struct EncryptionStart
{
    enum Kind { Started, ReloadRequested, Unavailable };
    Kind kind = Unavailable;
    matrix::EncryptionSeam *seam = nullptr; // parented to the client when started
    TrustReports trust;
    matrix::crypto::CryptoEngine *engine = nullptr; // the same object as `seam`
    QString error;
};

// The account's security status (all false without a client).
struct SecurityStatus
{
    bool cryptoReady = false;
    bool crossSigningReady = false;
    bool thisDeviceVerified = false;
    bool hasRecovery = false;
    bool keyBackupActive = false;
    bool needsSetup = false;
    bool needsRecovery = false;

    QVariantMap toVariant() const;
};

struct ChatClientEnv
{
    QString databaseFolder;                 // sync caches (and the crypto store) live here
    core::LocalStorage *localStorage = nullptr;
    QHash<QString, QString> *sessionStorage = nullptr;
    // Starts encryption on a new client; absent means no encryption on this build.
    std::function<EncryptionStart(matrix::Client &, const SessionInfo &)> startEncryption;
    // Deletes a session's crypto store (both databases); answers the deleted names.
    std::function<QStringList(const QString &cryptoPrefix)> wipeCryptoStore;
    // Asked when the crypto store needed a rebuild of the frame (the page reload).
    std::function<void()> requestReload;
};

// The chat client: owns at most one running Matrix client, always for the active session, and
// turns its reports into the event hooks. Timers of the first-sync work outlive a stop and act
// on whichever client runs when they fire.
class ChatClient : public QObject
{
    Q_OBJECT
public:
    explicit ChatClient(ChatClientEnv env, QObject *parent = nullptr);
    ~ChatClient() override;

    void setFirstSyncWork(FirstSyncWork work) { m_work = std::move(work); }
    void setEventChecks(EventChecks checks) { m_checks = std::move(checks); }
    // Replaces the clock in tests.
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }

    // Resolves once the sync loop runs and the presence is set (not when the first sync is done);
    // a start replaced or stopped before its client exists fails as cancelled.
    void startChat(const SessionInfo &session, EventHooks hooks, matrix::Callback<matrix::VoidResult> done = {});
    void stopChat();
    void logoutDevice(matrix::Callback<matrix::VoidResult> done = {});
    void deactivateAccount(const QString &password, matrix::Callback<matrix::VoidResult> done);
    void changePassword(const QString &currentPassword, const QString &newPassword, matrix::Callback<matrix::VoidResult> done);
    void isAccountUnencrypted(matrix::Callback<bool> done);
    void resetAllLocalData(matrix::Callback<matrix::VoidResult> done = {});

    // Another account's device: the answer and any failure are ignored.
    static void logoutAccountRemote(const QString &homeserver, const QString &accessToken);
    void wipeAccountStores(const QString &userId, const std::optional<QString> &deviceId,
                           const std::optional<QString> &cryptoPrefix);

    // Why the running client's sync stopped for good, if it did (see SyncFailure).
    std::optional<SyncFailure> syncFailure() const;
    // Starts a sync that stopped for good again (after the user fixed its cause, or to try once
    // more); does nothing while it runs.
    void retrySync();

    std::optional<QString> getMyUserId() const;
    std::optional<QString> getMyDeviceId() const;
    matrix::Client *client() const { return m_client; }
    bool isReady() const { return m_ready; }
    const NotifiedSet &notifiedThreadReplies() const { return m_notified; }

    // Verification (one tracked at a time, reported through onVerification).
    void startSelfVerification(matrix::Callback<matrix::VoidResult> done);
    // Without a device id the user is asked in their direct conversation (made when there is
    // none); with one, only that device of theirs, by to-device messages.
    void startUserVerification(
        const QString &userId, const QString &deviceId, matrix::Callback<matrix::VoidResult> done);
    void acceptVerification();
    void confirmVerificationSas();
    void rejectVerificationSas();
    void cancelVerification();
    // The record that would be reported now (null when nothing is tracked).
    QVariant verificationRecord() const;

    // Makes (or with `reset` replaces) the account's cross-signing keys and signs this device;
    // `password` answers the server's password stage and is not kept.
    void bootstrapCrossSigning(const QString &password, bool reset, matrix::Callback<matrix::VoidResult> done);
    // The account's devices (GET /devices) with their verification, most recently seen first;
    // empty without a client or when the server cannot be asked.
    void getDevices(matrix::Callback<QVariantList> done);
    // Signs a device out (password stage of interactive authentication); the server's refusal
    // (wrong password, other stages) reaches the caller unchanged.
    void deleteDevice(const QString &deviceId, const QString &password, matrix::Callback<matrix::VoidResult> done);
    // Signs several devices out, never this one; answers how many ids were sent (0, and no
    // request, when none remain or without a client).
    void deleteDevices(const QStringList &deviceIds, const QString &password,
        matrix::Callback<matrix::Result<int>> done);

    // The running engine, when encryption started.
    matrix::crypto::CryptoEngine *cryptoEngine() const;

    // Secure backup (ChatClientBackup.cpp).
    void getSecurityStatus(matrix::Callback<SecurityStatus> done);
    // Answers the new recovery code, shown once and never kept.
    void setupSecureBackup(const QString &password, matrix::Callback<matrix::Result<QString>> done);
    // Fails with a readable message when the code or passphrase does not open secret storage.
    void restoreWithRecoveryKey(const QString &input, matrix::Callback<matrix::VoidResult> done);
    // Pulls keys from the backup, then has every room's timeline read again.
    void recoverHistoryAndRefresh(matrix::Callback<matrix::VoidResult> done = {});
    // Shares an encrypted room's key ahead of the first message; failures are ignored.
    void prepareEncryption(const QString &roomId);

    // The cached secret-storage key (held in memory only).
    void setCachedSecretStorageKey(const QString &keyId, const QByteArray &key);
    std::optional<QByteArray> secretStorageKey(const QString &keyId) const;

private:
    void dropClient();
    void attachEncryption(matrix::Client &client, const EncryptionStart &enc);
    bool ensureCrypto(matrix::Callback<matrix::VoidResult> &done);
    void afterCryptoStart(); // the background backup check and restore
    void readRecoveryInput(const QString &input, matrix::Callback<matrix::Result<std::pair<QString, QByteArray>>> done);
    void refreshTimelines();
    void continueStart(quint64 generation, SessionInfo session, QString deviceId, matrix::Callback<matrix::VoidResult> done);
    void listen(matrix::Client &client);
    void listenTrust(matrix::Client &client);
    // Accepts a changed identity of another user; `report` tells the hooks first.
    void acceptIdentity(const QString &userId, bool report);
    void acceptMemberIdentities();
    void onSyncState(const QString &state);
    void scheduleFirstSyncWork();
    void onLiveEvent(const QString &roomId, const matrix::RoomEvent &event);
    void onThreadReply(const QString &roomId, const matrix::RoomEvent &event);
    void installTokenRefresh(matrix::Client &client, const SessionInfo &session);
    qint64 now() const { return m_now ? m_now() : QDateTime::currentMSecsSinceEpoch(); }

    ChatClientEnv m_env;
    FirstSyncWork m_work;
    EventChecks m_checks;
    EventHooks m_hooks;
    QPointer<matrix::Client> m_client;
    TrustReports m_trust;
    QPointer<QObject> m_engine; // a CryptoEngine
    VerificationTracker *m_verification;
    bool m_ready = false;
    quint64 m_generation = 0;
    QString m_refreshToken;
    NotifiedSet m_notified;
    std::optional<QString> m_cryptoPrefix;
    QString m_secretKeyId;
    QByteArray m_secretKey;
    std::function<qint64()> m_now;
};

} // namespace quillo::client
