/*
 * Builds the function that sets up encryption for a client, and supplies keys for the crypto
 * store. Nothing is opened until that function is called; it then opens the store, starts the
 * engine on it, attaches the engine to the client and fills in the result, leaving early if a step
 * fails. The result's trust callbacks are what ChatClient later uses to hear of identity changes
 * and accept them. The pickleKey function must answer at once while storeKeyFromCredentials
 * answers through a callback, so a caller joining the two needs the key before the start.
 */
#include "client/CryptoStart.h"

#include "core/CredentialStore.h"
#include "core/Logging.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/StoreBootstrap.h"
#include "matrix/crypto/engine/CryptoEngine.h"

namespace quillo::client {

std::function<EncryptionStart(matrix::Client &, const SessionInfo &)> makeEncryptionStarter(
    const ChatClientEnv &env, std::function<QByteArray(const SessionInfo &)> pickleKey)
{
    // These fields are copied, so env may go away, but both storage objects are held by plain
    // pointer and must outlive the returned function.
    const QString folder = env.databaseFolder;
    core::LocalStorage *local = env.localStorage;
    QHash<QString, QString> *session = env.sessionStorage;
    return [=](matrix::Client &client, const SessionInfo &s) {
        EncryptionStart out;
        matrix::crypto::StoreBootstrap::Environment benv;
        benv.localStorage = local;
        benv.sessionStorage = session;
        benv.directory = folder;
        benv.deleteSyncCache = [folder](const QString &owner) {
            matrix::SyncStore::remove(folder, QStringLiteral("quillo-sync:") + owner);
        };
        matrix::crypto::StoreBootstrap bootstrap(benv);
        auto opened = bootstrap.open(s.userId, s.deviceId.value_or(QString()),
            s.cryptoPrefix.value_or(QString()), pickleKey ? pickleKey(s) : QByteArray());
        if (opened.kind == matrix::crypto::StoreBootstrap::Outcome::ReloadRequested) {
            out.kind = EncryptionStart::ReloadRequested;
            return out;
        }
        // Both conditions matter, since the store is moved into the engine below.
        if (opened.kind != matrix::crypto::StoreBootstrap::Outcome::Started || !opened.store) {
            out.error = opened.error; // already logged by the bootstrap
            return out;
        }
        auto *engine = new matrix::crypto::CryptoEngine(&client.http(), std::move(opened.store), &client);
        const auto started = engine->start();
        if (!started.ok()) {
            qCWarning(lcChat) << "Failed to initialize encryption:" << started.error();
            delete engine;
            return out;
        }
        engine->attachClient(&client);
        out.kind = EncryptionStart::Started;
        out.seam = engine;
        out.engine = engine;
        // The trust callbacks can outlive the engine. Once it is gone, listen does nothing and
        // acceptChangedIdentity answers false.
        const QPointer<matrix::crypto::CryptoEngine> reports(engine);
        out.trust.listen = [reports](QObject *context, std::function<void()> selfTrust,
                                     std::function<void(const QStringList &)> changed) {
            if (!reports)
                return;
            QObject::connect(reports, &matrix::crypto::CryptoEngine::selfTrustChanged, context, selfTrust);
            // This signal names one user, so the id is wrapped in a list and shares the callback
            // with devicesChanged.
            QObject::connect(reports, &matrix::crypto::CryptoEngine::identityNeedsApprovalChanged, context,
                             [changed](const QString &userId) { changed({userId}); });
            QObject::connect(reports, &matrix::EncryptionSeam::devicesChanged, context, changed);
        };
        out.trust.acceptChangedIdentity = [reports](const QString &userId,
                                                    const std::function<void(const QString &)> &onChanged) {
            return reports && reports->acceptChangedIdentity(userId, onChanged);
        };
        return out;
    };
}

QStringList wipeCryptoStore(const QString &databaseFolder, const QString &cryptoPrefix)
{
    return matrix::crypto::StoreBootstrap::wipe(databaseFolder, cryptoPrefix);
}

namespace {
using namespace Qt::StringLiterals;
constexpr int kStoreKeyBytes = 32;
} // namespace

void storeKeyFromCredentials(
    core::CredentialStore &store, const QString &entry, QObject *context, StoreKeyDone done)
{
    store.read(entry, context, [&store, entry, context, done](const core::CredentialResult &r) {
        if (r.status == core::CredentialResult::Ok) {
            // A key of 31 bytes is refused with an error, not replaced; one of 32 or more is
            // handed on whole.
            if (r.data.size() < kStoreKeyBytes)
                return done({}, u"the credential store holds an invalid crypto store key"_s);
            return done(r.data, {});
        }
        // Must come before the key is created: a failed read does not mean that no key exists, and
        // writing a new one could replace the key of an existing store.
        if (r.status == core::CredentialResult::Failed)
            return done({}, r.errorString);
        const QByteArray key = matrix::crypto::randomBytes(kStoreKeyBytes);
        store.write(entry, key, context, [key, done](const core::CredentialResult &w) {
            if (w.status != core::CredentialResult::Ok)
                return done({}, w.errorString);
            done(key, {});
        });
    });
}

} // namespace quillo::client
