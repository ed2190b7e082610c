// Secure backup of the engine: secret storage of the cross-signing and backup keys.
#include "core/Logging.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CrossSigning.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "matrix/crypto/engine/KeyBackup.h"
#include "matrix/crypto/engine/SecretStorage.h"

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

// Storing and reading both go through these names. A secret is found again only under the exact
// text it was stored with, so changing a name loses what an account already keeps there.
const QString kMasterSecret = u"m.cross_signing.master"_s;
const QString kSelfSigningSecret = u"m.cross_signing.self_signing"_s;
const QString kUserSigningSecret = u"m.cross_signing.user_signing"_s;

VoidResult failure(const QString &text)
{
    return VoidResult::failure(MatrixError::local(text));
}

// Secrets travel as base64 text of their bytes.
QByteArray secretText(const QByteArray &bytes)
{
    return toBase64(bytes).toLatin1();
}

// The reverse of secretText(). Text that is not base64 gives an empty array instead of an error,
// so a malformed secret still takes its place in the list readSecrets() builds, and whoever uses
// the bytes has to refuse it.
QByteArray secretBytes(const QByteArray &text)
{
    QByteArray out;
    return fromBase64(QString::fromLatin1(text), &out) ? out : QByteArray();
}

} // namespace

// Looks up the default key id first, because the provider must be told which key is wanted, then
// hands `next` the id and the key bytes. `next` gets a failure when the lookup fails, when no
// provider is set or when the provider has no key for that id. The receiver wipes the key bytes.
void CryptoEngine::withSecretKey(std::function<void(matrix::Result<std::pair<QString, QByteArray>>)> next)
{
    using R = matrix::Result<std::pair<QString, QByteArray>>;
    m_secretStorage->defaultKey(Callback<matrix::Result<SecretStorageKeyInfo>>(
        this, [this, next](matrix::Result<SecretStorageKeyInfo> r) {
            if (!r.ok())
                return next(R::failure(*r.error));
            const auto key = m_secretKey ? m_secretKey(r.value.keyId) : std::nullopt;
            if (!key)
                return next(R::failure(MatrixError::local(u"No secret-storage key is available."_s)));
            next(R { { r.value.keyId, *key }, {} });
        }));
}

// Stores one entry at a time: a call takes the first entry and, once that is stored, calls itself
// with the rest. Four secrets thus mean four store calls and a fifth call that finds the list
// empty and reports success. The first failure ends the chain; entries stored before it stay
// stored.
void CryptoEngine::storeSecrets(
    QList<std::pair<QString, QByteArray>> secrets, QString keyId, QByteArray key, Callback<VoidResult> done)
{
    if (secrets.isEmpty()) {
        wipe(key);
        return done(VoidResult {});
    }
    auto [name, value] = secrets.takeFirst();
    m_secretStorage->store(name, value, keyId, key,
        Callback<VoidResult>(this, [this, secrets, keyId, key, done](VoidResult r) mutable {
            if (!r.ok()) {
                wipe(key);
                // These entries will not be sent any more. The current value is not among them, as
                // takeFirst() removed it; it is wiped after the store call below.
                for (auto &s : secrets)
                    wipe(s.second);
                return done(r);
            }
            storeSecrets(std::move(secrets), keyId, key, done);
        }));
    wipe(value);
}

// Reads the names in order and appends the decoded bytes to `got`, so the result at an index
// belongs to the name at that index, and a success holds one entry per name. A failure wipes what
// was read so far and passes on only the error.
void CryptoEngine::readSecrets(QStringList names, QString keyId, QByteArray key, QList<QByteArray> got,
    Callback<matrix::Result<QList<QByteArray>>> done)
{
    if (names.isEmpty()) {
        wipe(key);
        return done(matrix::Result<QList<QByteArray>> { std::move(got), {} });
    }
    const QString name = names.takeFirst();
    m_secretStorage->read(name, keyId, key,
        Callback<matrix::Result<QByteArray>>(
            this, [this, names, keyId, key, got, done](matrix::Result<QByteArray> r) mutable {
                if (!r.ok()) {
                    wipe(key);
                    for (auto &g : got)
                        wipe(g);
                    return done(matrix::Result<QList<QByteArray>>::failure(*r.error));
                }
                got.append(secretBytes(r.value));
                wipe(r.value);
                readSecrets(std::move(names), keyId, key, std::move(got), done);
            }));
}

// The steps depend on each other: creating the key gives the id the secrets are stored under, the
// backup version must exist before its key is worth keeping, and the secrets are written last. If
// the version cannot be created, no secret is stored.
void CryptoEngine::bootstrapSecretStorage(const QByteArray &key, Callback<VoidResult> done)
{
    if (!m_secretStorage)
        return done(failure(u"Encryption is not ready on this device yet."_s));
    QByteArray ownKey = key;
    // Gives ownKey its own buffer, so that the wipes below cannot reach the bytes the caller still
    // holds.
    ownKey.detach();
    m_secretStorage->createDefaultKey(ownKey,
        Callback<matrix::Result<QString>>(this, [this, ownKey, done](matrix::Result<QString> r) mutable {
            if (!r.ok()) {
                wipe(ownKey);
                return done(VoidResult::failure(*r.error));
            }
            const QString keyId = r.value;
            auto backupKey = std::make_unique<BackupKey>();
            // Copied out now because backupKey is moved into createVersion(), while its bytes are
            // needed again once the version exists.
            QByteArray backupPrivate = backupKey->privateKey();
            backupPrivate.detach();
            m_backup->createVersion(
                std::move(backupKey),
                [this](const QJsonObject &o) { return m_crossSigning->signWithMaster(o); },
                Callback<matrix::Result<QString>>(
                    this, [this, keyId, ownKey, backupPrivate, done](matrix::Result<QString> v) mutable {
                        QList<std::pair<QString, QByteArray>> secrets;
                        if (v.ok())
                            secrets.append(
                                { QLatin1String(KeyBackup::kSecretName), secretText(backupPrivate) });
                        wipe(backupPrivate);
                        if (!v.ok()) {
                            wipe(ownKey);
                            return done(VoidResult::failure(*v.error));
                        }
                        for (const auto &[name, usage] : { std::pair { kMasterSecret, u"master"_s },
                                 std::pair { kSelfSigningSecret, u"self_signing"_s },
                                 std::pair { kUserSigningSecret, u"user_signing"_s } }) {
                            // An empty seed means there is nothing to store for that usage, so it
                            // is skipped and no empty secret is written. With all three seeds the
                            // list has four entries; with none it has just the backup key.
                            const QByteArray seed = m_crossSigning->privateSeed(usage);
                            if (!seed.isEmpty())
                                secrets.append({ name, secretText(seed) });
                        }
                        storeSecrets(std::move(secrets), keyId, ownKey, done);
                        wipe(ownKey);
                    }));
        }));
}

void CryptoEngine::crossSignFromSecretStorage(Callback<VoidResult> done)
{
    if (!m_secretStorage)
        return done(failure(u"Encryption is not ready on this device yet."_s));
    withSecretKey([this, done](matrix::Result<std::pair<QString, QByteArray>> key) {
        if (!key.ok())
            return done(VoidResult::failure(*key.error));
        // The account's published keys first: the private ones must match them.
        m_devices->markChanged({ m_self.userId });
        m_devices->refresh(Callback<bool>(this, [this, key, done](bool) mutable {
            readSecrets({ kMasterSecret, kSelfSigningSecret, kUserSigningSecret }, key.value.first,
                key.value.second, {},
                Callback<matrix::Result<QList<QByteArray>>>(
                    this, [this, done](matrix::Result<QList<QByteArray>> seeds) {
                        if (!seeds.ok())
                            return done(VoidResult::failure(*seeds.error));
                        // The indexes follow the order of the names given to readSecrets(): 0
                        // master, 1 self-signing, 2 user-signing. Keep both places in step.
                        m_crossSigning->importPrivateKeys(seeds.value.at(0), seeds.value.at(1),
                            seeds.value.at(2), Callback<VoidResult>(this, [this, done](VoidResult r) {
                                if (r.ok())
                                    emit selfTrustChanged();
                                done(r);
                            }));
                        for (QByteArray &seed : seeds.value)
                            wipe(seed);
                    }));
            wipe(key.value.second);
        }));
    });
}

void CryptoEngine::loadBackupKeyFromSecretStorage(Callback<VoidResult> done)
{
    if (!m_secretStorage)
        return done(failure(u"Encryption is not ready on this device yet."_s));
    withSecretKey([this, done](matrix::Result<std::pair<QString, QByteArray>> key) {
        if (!key.ok())
            return done(VoidResult::failure(*key.error));
        readSecrets({ QLatin1String(KeyBackup::kSecretName) }, key.value.first, key.value.second, {},
            Callback<matrix::Result<QList<QByteArray>>>(
                this, [this, done](matrix::Result<QList<QByteArray>> r) {
                    if (!r.ok())
                        return done(VoidResult::failure(*r.error));
                    // Text that was not base64 arrives here as an empty array, and setPrivateKey()
                    // judges the bytes. Its verdict is kept in `ok` because they are wiped before
                    // `done` runs.
                    const bool ok = m_backup->setPrivateKey(r.value.at(0));
                    wipe(r.value[0]);
                    done(ok ? VoidResult {} : failure(u"The stored backup key is malformed."_s));
                }));
        wipe(key.value.second);
    });
}

} // namespace quillo::matrix::crypto
