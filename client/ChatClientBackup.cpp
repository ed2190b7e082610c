// Secure backup operations of the chat client: security status, set-up, restore with the
// recovery code or passphrase, and pulling keys from the backup.
#include "client/ChatClient.h"
#include "client/security/VerificationTracker.h"
#include "core/Logging.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/KeyBackup.h"
#include "matrix/crypto/engine/SecretStorage.h"
#include "matrix/rooms/Room.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::Callback;
using matrix::MatrixError;
using matrix::VoidResult;
namespace crypto = matrix::crypto;

namespace {

// One text for a mistyped code, a wrong phrase and an account without a passphrase, since
// readRecoveryInput cannot tell which of them the user meant.
const QString kNoMatch = u"That recovery key or phrase didn't match. Check for typos and try again."_s;
// After a restore, messages decrypted by the new keys replace their placeholders.
constexpr int kRefreshDelaysMs[] = { 0, 800, 2500, 6000 };

VoidResult failure(const QString &text)
{
    return VoidResult::failure(MatrixError::local(text));
}

// Runs `work` on a thread of its own (a passphrase derivation takes long enough to freeze the
// window) and answers on `context`'s thread.
template <typename T> void offThread(QObject *context, std::function<T()> work, Callback<T> done)
{
    // Shared between the thread and the answer, so it lives until both are done with it; the
    // optional stays empty until `work` returns.
    auto result = std::make_shared<std::optional<T>>();
    // `work` runs outside the caller's thread, so it should use only what it captured by value and
    // touch no QObject.
    QThread *thread = QThread::create([work, result] { *result = work(); });
    // finished is emitted after `work` has returned, so the optional is filled by now. Naming
    // `context` as the receiver moves the call to its thread and cancels it when `context` is
    // destroyed.
    QObject::connect(thread, &QThread::finished, context, [thread, result, done] {
        thread->deleteLater();
        done(std::move(**result));
    });
    // The connection above disappears together with `context`, and its deleteLater with it. This
    // one has the thread object as receiver, so it still fires and frees it.
    QObject::connect(thread, &QThread::finished, thread, [thread, alive = QPointer<QObject>(context)] {
        // The context went away: nobody waits for the answer.
        if (!alive)
            thread->deleteLater();
    });
    thread->start();
}

} // namespace

QVariantMap SecurityStatus::toVariant() const
{
    return { { u"cryptoReady"_s, cryptoReady }, { u"crossSigningReady"_s, crossSigningReady },
        { u"thisDeviceVerified"_s, thisDeviceVerified }, { u"hasRecovery"_s, hasRecovery },
        { u"keyBackupActive"_s, keyBackupActive }, { u"needsSetup"_s, needsSetup },
        { u"needsRecovery"_s, needsRecovery } };
}

// Takes what the engine knows at once, then asks the server about recovery. With an engine but no
// user or device id only cryptoReady is true, and no request is sent.
void ChatClient::getSecurityStatus(Callback<SecurityStatus> done)
{
    SecurityStatus status;
    auto *engine = cryptoEngine();
    if (!m_client)
        return done(status);
    status.cryptoReady = engine != nullptr;
    if (!engine || m_client->userId().isEmpty() || m_client->deviceId().isEmpty())
        return done(status);
    status.crossSigningReady = engine->isCrossSigningReady();
    status.thisDeviceVerified = engine->isThisDeviceVerified();
    status.keyBackupActive = !engine->keyBackup()->activeVersion().isEmpty();
    isAccountUnencrypted(Callback<bool>(this, [status, done](bool unencrypted) mutable {
        // needsSetup and needsRecovery are never both true. On an unverified device a 404 gives
        // needsSetup alone; a 500 counts as having recovery and gives needsRecovery alone.
        status.hasRecovery = !unencrypted;
        status.needsSetup = !status.hasRecovery;
        status.needsRecovery = status.hasRecovery && !status.thisDeviceVerified;
        done(status);
    }));
}

// Makes sure an engine exists before an operation goes on. On false `done` has already been called
// with the reason and the caller just returns; on true `done` is untouched and still owed an
// answer.
bool ChatClient::ensureCrypto(Callback<VoidResult> &done)
{
    if (!m_client) {
        done(failure(u"Not connected"_s));
        return false;
    }
    if (cryptoEngine())
        return true;
    // Once more, in case the start met a passing fault.
    if (m_env.startEncryption && !m_client->deviceId().isEmpty() && !m_client->encryption()) {
        // startChat keeps no copy of its session, so one is put together from the client. The
        // access token comes from the HTTP layer, where refreshed tokens are delivered.
        SessionInfo session;
        session.homeserver = m_client->http().homeserver().toString();
        session.userId = m_client->userId();
        session.deviceId = m_client->deviceId();
        session.accessToken = m_client->http().accessToken();
        session.cryptoPrefix = m_cryptoPrefix;
        const EncryptionStart enc = m_env.startEncryption(*m_client, session);
        if (enc.kind == EncryptionStart::Started && enc.seam)
            attachEncryption(*m_client, enc);
    }
    if (!cryptoEngine()) {
        qCWarning(lcSecurity) << "crypto re-init failed";
        done(failure(u"Encryption is still starting up on this device. Reload and try again."_s));
        return false;
    }
    return true;
}

// Makes a new 32-byte key, sets up cross-signing, then secret storage under that key. The code
// reaches `done` only after the last step succeeded, so the user is not given a code for a storage
// that was not created.
void ChatClient::setupSecureBackup(const QString &password, Callback<matrix::Result<QString>> done)
{
    using R = matrix::Result<QString>;
    // Turns a failure from ensureCrypto into the result type used here. It is called only for
    // failures, so `r.error` is set.
    Callback<VoidResult> fail(this, [done](VoidResult r) { done(R::failure(*r.error)); });
    if (!ensureCrypto(fail))
        return;
    auto *engine = cryptoEngine();
    QByteArray key = crypto::randomBytes(32);
    const QString code = crypto::encodeRecoveryKey(key);
    // The empty id makes the cache answer for whichever id the new key gets, and lets the lookup
    // in `secretStorage` below find it.
    setCachedSecretStorageKey(QString(), key);
    crypto::wipe(key);
    QPointer<crypto::CryptoEngine> guard(engine);
    auto secretStorage = [this, guard, code, done] {
        // Cross-signing waited on the server, and the engine may have been dropped or replaced
        // since. A set-up begun in one session must not go on in the next.
        if (!guard || guard != cryptoEngine())
            return done(R::failure(MatrixError::local(u"Not connected"_s)));
        // Finds nothing when a stop cleared the cache or a key with an id took its place; the
        // set-up then ends before secret storage is touched.
        const auto cached = secretStorageKey(QString());
        if (!cached)
            return done(R::failure(MatrixError::local(u"Not connected"_s)));
        guard->bootstrapSecretStorage(
            *cached, Callback<VoidResult>(this, [this, guard, code, done](VoidResult r) {
                if (!r.ok())
                    return done(R::failure(*r.error));
                // Runs in the background: `done` gets the code without waiting, and a failure here
                // does not take it back.
                if (guard)
                    guard->keyBackup()->checkAndEnable(
                        Callback<matrix::Result<bool>>(this, [](matrix::Result<bool>) {}));
                done(R { code, {} });
            }));
    };
    // Tried first with reset false, which does not ask for existing keys to be replaced. Only if
    // that fails is it tried once more with reset true, and a second failure is final.
    engine->bootstrapCrossSigning(password, false,
        Callback<VoidResult>(this, [this, guard, password, secretStorage, done](VoidResult r) {
            if (r.ok())
                return secretStorage();
            if (!guard)
                return done(R::failure(*r.error));
            qCWarning(lcSecurity) << "cross-signing reuse failed; resetting";
            guard->bootstrapCrossSigning(
                password, true, Callback<VoidResult>(this, [secretStorage, done](VoidResult again) {
                    if (!again.ok())
                        return done(R::failure(*again.error));
                    secretStorage();
                }));
        }));
}

// Turns what the user typed into a key and its id. Text that decodes as a recovery code is checked
// as one first; if it does not decode or match, the same text is tried as a passphrase. An engine
// must exist, which callers settle through ensureCrypto.
void ChatClient::readRecoveryInput(
    const QString &input, Callback<matrix::Result<std::pair<QString, QByteArray>>> done)
{
    using R = matrix::Result<std::pair<QString, QByteArray>>;
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return done(R::failure(MatrixError::local(u"Enter your recovery key or phrase."_s)));
    auto *engine = cryptoEngine();
    QPointer<crypto::CryptoEngine> guard(engine);
    engine->secretStorage()->defaultKey(Callback<matrix::Result<crypto::SecretStorageKeyInfo>>(
        this, [this, guard, trimmed, done](matrix::Result<crypto::SecretStorageKeyInfo> info) {
            if (!guard)
                return done(R::failure(MatrixError::local(u"Not connected"_s)));
            // A missing description does not end the attempt: a code can be taken without it, but
            // a passphrase cannot, as its derivation parameters are read from there.
            const std::optional<crypto::SecretStorageKeyInfo> description
                = info.ok() ? std::optional(info.value) : std::nullopt;
            const auto asPassphrase = [this, guard, trimmed, description, done] {
                const auto passphrase = description ? crypto::PassphraseInfo::fromJson(
                                            description->description.value("passphrase"_L1).toObject())
                                                    : std::nullopt;
                if (!passphrase)
                    return done(R::failure(MatrixError::local(kNoMatch)));
                // `passphrase` was read out of the description, so from here on the description is
                // known to be set and may be dereferenced.
                offThread<QByteArray>(
                    this,
                    [trimmed, passphrase] {
                        auto key = crypto::deriveKeyFromPassphrase(trimmed, *passphrase);
                        // A failed derivation becomes an empty array, which the callback answers
                        // like a wrong phrase.
                        return key.ok() ? *key : QByteArray();
                    },
                    Callback<QByteArray>(this, [guard, description, done](QByteArray key) {
                        if (key.isEmpty() || !guard)
                            return done(R::failure(MatrixError::local(kNoMatch)));
                        guard->secretStorage()->keyMatches(key, *description,
                            Callback<bool>(guard.data(), [key, description, done](bool matches) mutable {
                                if (!matches) {
                                    crypto::wipe(key);
                                    return done(R::failure(MatrixError::local(kNoMatch)));
                                }
                                done(R { { description->keyId, key }, {} });
                            }));
                    }));
            };
            // A code may be typed in groups, so "ab cd" is decoded as "abcd". Only this copy loses
            // its spaces; the passphrase path uses `trimmed`, where inner spaces count.
            QString compact = trimmed;
            compact.remove(QRegularExpression(u"\\s"_s));
            auto decoded = crypto::decodeRecoveryKey(compact);
            if (!decoded.ok())
                return asPassphrase();
            const QByteArray key = *decoded;
            // Without a description there is nothing to check against: a well-formed code is taken.
            if (!description)
                return done(R { { QString(), key }, {} });
            guard->secretStorage()->keyMatches(
                key, *description, Callback<bool>(this, [key, description, asPassphrase, done](bool matches) {
                    if (matches)
                        return done(R { { description->keyId, key }, {} });
                    asPassphrase();
                }));
        }));
}

// Calls `done` after the attempt to cross-sign this device, and the backup is read afterwards. A
// cross-signing failure is only logged, so success means the key was accepted, not that the device
// is verified.
void ChatClient::restoreWithRecoveryKey(const QString &input, Callback<VoidResult> done)
{
    if (!m_client)
        return done(VoidResult {});
    if (!ensureCrypto(done))
        return;
    readRecoveryInput(input,
        Callback<matrix::Result<std::pair<QString, QByteArray>>>(
            this, [this, done](matrix::Result<std::pair<QString, QByteArray>> key) {
                if (!key.ok())
                    return done(VoidResult::failure(*key.error));
                // Only a key that matched replaces the cached one.
                setCachedSecretStorageKey(key.value.first, key.value.second);
                crypto::wipe(key.value.second);
                // Looked up again, since the engine may have gone while the input was being
                // checked.
                auto *engine = cryptoEngine();
                if (!engine)
                    return done(failure(u"Not connected"_s));
                QPointer<crypto::CryptoEngine> guard(engine);
                // The key has to be cached before this call, because the engine asks for it
                // through the provider that afterCryptoStart installed.
                engine->crossSignFromSecretStorage(
                    Callback<VoidResult>(this, [this, guard, done](VoidResult r) {
                        if (!r.ok())
                            qCWarning(lcCrypto)
                                << "cross-signing this device after recovery failed:" << r.error->message();
                        done(VoidResult {});
                        if (!guard)
                            return;
                        // `done` has just run the caller's code, which may have ended the session;
                        // hence the check above comes after it.
                        guard->loadBackupKeyFromSecretStorage(
                            Callback<VoidResult>(this, [this, guard](VoidResult) {
                                if (!guard)
                                    return;
                                // The outcome of this restore is ignored. recoverHistoryAndRefresh
                                // follows either way, and it is the one that has the timelines
                                // read again.
                                guard->keyBackup()->restore(
                                    Callback<matrix::Result<crypto::KeyBackup::RestoreCount>>(
                                        this, [this](matrix::Result<crypto::KeyBackup::RestoreCount>) {
                                            recoverHistoryAndRefresh();
                                        }));
                            }));
                    }));
            }));
}

// Checks the backup version, loads its key, restores, then refreshes the timelines. A failed check
// ends it; a failed load does so only when no private key is held.
void ChatClient::recoverHistoryAndRefresh(Callback<VoidResult> done)
{
    auto *engine = cryptoEngine();
    if (!engine)
        return done(failure(u"Not connected"_s));
    QPointer<crypto::CryptoEngine> guard(engine);
    using Count = matrix::Result<crypto::KeyBackup::RestoreCount>;
    auto restore = [this, guard, done] {
        guard->keyBackup()->restore(Callback<Count>(this, [this, done](Count r) {
            if (!r.ok())
                return done(VoidResult::failure(*r.error));
            refreshTimelines();
            done(VoidResult {});
        }));
    };
    engine->keyBackup()->checkAndEnable(
        Callback<matrix::Result<bool>>(this, [this, guard, restore, done](matrix::Result<bool> r) {
            // The check may have succeeded while the engine went away, so the error depends on
            // which of the two happened.
            if (!r.ok() || !guard)
                return done(r.ok() ? failure(u"Not connected"_s) : VoidResult::failure(*r.error));
            guard->loadBackupKeyFromSecretStorage(
                Callback<VoidResult>(this, [this, guard, restore, done](VoidResult loaded) {
                    if (!guard)
                        return done(failure(u"Not connected"_s));
                    // A key already held here still restores when secret storage cannot be read now.
                    if (!loaded.ok() && !guard->keyBackup()->privateKey())
                        return done(loaded);
                    if (!guard->keyBackup()->activeVersion().isEmpty())
                        return restore();
                    // The key now held may be what makes the version trusted.
                    guard->keyBackup()->checkAndEnable(
                        Callback<matrix::Result<bool>>(this, [restore](matrix::Result<bool>) { restore(); }));
                }));
        }));
}

void ChatClient::refreshTimelines()
{
    // The rounds belong to this client. With 3 rooms they make 12 onTimeline calls over 6 s; if
    // another session starts after 1 s, those at 2500 and 6000 ms do nothing.
    QPointer<matrix::Client> client = m_client.data();
    for (const int delay : kRefreshDelaysMs) {
        QTimer::singleShot(delay, this, [this, client] {
            if (!client || client != m_client || !m_hooks.onTimeline)
                return;
            for (const matrix::Room *room : client->rooms())
                m_hooks.onTimeline(room->id());
        });
    }
}

void ChatClient::prepareEncryption(const QString &roomId)
{
    // Having no client and an unknown room both give null, and the call then ends silently, as it
    // does for an unencrypted room.
    const matrix::Room *room = m_client ? m_client->room(roomId) : nullptr;
    auto *engine = cryptoEngine();
    if (!room || !room->isEncrypted() || !engine)
        return;
    // The key goes out now, so the first message needs no key share of its own.
    engine->prepareEncryption(roomId, Callback<VoidResult>(this, [](VoidResult) {}));
}

// Runs for each engine that attachEncryption installs, so a new one gets its own key provider.
void ChatClient::afterCryptoStart()
{
    auto *engine = cryptoEngine();
    if (!engine)
        return;
    // The key is fetched when the engine asks, so one cached or cleared later counts without
    // telling the engine.
    engine->setSecretKeyProvider([this](const QString &keyId) { return secretStorageKey(keyId); });
    // A finished self-verification may be what makes the backup readable here.
    m_verification->setOnSelfVerified([this] { recoverHistoryAndRefresh(); });
    // In the background, failures ignored: a device that holds the backup key keeps up with it.
    QPointer<crypto::CryptoEngine> guard(engine);
    // The results of the check and the load are not looked at: holding a private key decides
    // whether to restore. Unlike recoverHistoryAndRefresh, this asks for no timeline refresh.
    engine->keyBackup()->checkAndEnable(
        Callback<matrix::Result<bool>>(this, [this, guard](matrix::Result<bool>) {
            if (!guard)
                return;
            guard->loadBackupKeyFromSecretStorage(Callback<VoidResult>(this, [this, guard](VoidResult) {
                if (!guard || !guard->keyBackup()->privateKey())
                    return;
                guard->keyBackup()->restore(
                    Callback<matrix::Result<crypto::KeyBackup::RestoreCount>>(this, [](auto) {}));
            }));
        }));
}

} // namespace quillo::client
