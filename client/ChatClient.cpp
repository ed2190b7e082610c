/*
 * Runs at most one Matrix client at a time, from the start of a session through token refresh to
 * sign-out and the wiping of local data. startChat settles the device id and hands over to
 * continueStart, which opens the store, builds the client, tries encryption and starts the sync.
 * Whatever ends or replaces a client passes through dropClient, which raises m_generation; the
 * asynchronous steps of a start compare the number they captured with it and stop when it differs.
 * Reports leave through m_hooks, so they are swapped or emptied when the session changes.
 */
#include "client/ChatClient.h"

#include "client/presence/PresenceWrites.h"
#include "client/security/VerificationTracker.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"

#include <QDir>
#include <QTimer>

namespace quillo::client {

using namespace Qt::StringLiterals;
using matrix::Callback;
using matrix::MatrixError;
using matrix::VoidResult;

ChatClient::ChatClient(ChatClientEnv env, QObject *parent)
    : QObject(parent)
    , m_env(std::move(env))
    , m_verification(new VerificationTracker(this))
{
}

ChatClient::~ChatClient()
{
    // The client is a child of this object, and QObject deletes children only after the members
    // here are gone. Dropping it now disconnects and stops it while the hooks still exist.
    dropClient();
}

std::optional<SyncFailure> ChatClient::syncFailure() const
{
    if (!m_client || !m_client->syncFailure())
        return std::nullopt;
    return SyncFailure::from(*m_client->syncFailure());
}

void ChatClient::retrySync()
{
    if (m_client && m_client->syncFailure())
        m_client->startSync();
}

std::optional<QString> ChatClient::getMyUserId() const
{
    if (!m_client || m_client->userId().isEmpty())
        return std::nullopt;
    return m_client->userId();
}

std::optional<QString> ChatClient::getMyDeviceId() const
{
    if (!m_client || m_client->deviceId().isEmpty())
        return std::nullopt;
    return m_client->deviceId();
}

// An empty `keyId` means the id is not known yet: secretStorageKey then hands the key out for
// whichever id is asked. With the id "a" stored, a request for "b" gets nothing.
void ChatClient::setCachedSecretStorageKey(const QString &keyId, const QByteArray &key)
{
    m_secretKeyId = keyId;
    m_secretKey = key;
}

std::optional<QByteArray> ChatClient::secretStorageKey(const QString &keyId) const
{
    // Answers only for the key it holds; the first key the library asks about.
    if (m_secretKey.isEmpty() || (!m_secretKeyId.isEmpty() && keyId != m_secretKeyId))
        return std::nullopt;
    return m_secretKey;
}

// Returns to the state without a client. A call when there is none still raises m_generation,
// which is how a stop voids a start that waits for whoami. The hooks and the cached secret-storage
// key are left to the callers.
void ChatClient::dropClient()
{
    ++m_generation; // answers for an earlier start are void from here on
    m_ready = false;
    m_trust = {};
    m_verification->detach();
    m_engine = nullptr;
    if (!m_client)
        return;
    // m_client is emptied before the old client stops, so code run by stop() that looks there
    // finds none. deleteLater keeps the object valid until control returns to the event loop, even
    // if this call came from one of its own callbacks.
    matrix::Client *old = m_client;
    m_client = nullptr;
    // Listeners first, so nothing of the old client reaches the next hooks.
    old->disconnect(this);
    old->stop();
    old->deleteLater();
}

void ChatClient::startChat(const SessionInfo &session, EventHooks hooks, Callback<VoidResult> done)
{
    // Step 1, before anything waits: the previous client is gone and the hooks replaced.
    if (m_checks.stopPresenceTracker && m_client)
        m_checks.stopPresenceTracker();
    dropClient();
    m_hooks = std::move(hooks);
    // Read after dropClient raised it, so it names this start. If it is 5 here and a second
    // startChat makes it 6, the late whoami answer of the first still carries 5 and ends as
    // cancelled.
    const quint64 generation = m_generation;

    if (session.deviceId && !session.deviceId->isEmpty()) {
        continueStart(generation, session, *session.deviceId, std::move(done));
        return;
    }
    // Step 2: a session without device id asks whom its token belongs to.
    auto *http = new matrix::HttpClient(QUrl(session.homeserver), this);
    http->setAccessToken(session.accessToken);
    matrix::api::whoami(*http, Callback<matrix::Result<QJsonObject>>(this, [=, this](matrix::Result<QJsonObject> r) {
        http->deleteLater();
        if (generation != m_generation) {
            // Replaced or stopped meanwhile: this start ends here, and its caller hears so.
            MatrixError cancelled;
            cancelled.kind = MatrixError::Kind::Cancelled;
            cancelled.error = u"start replaced"_s;
            done(VoidResult::failure(cancelled));
            return;
        }
        // A failed request and a reply without device_id both leave this empty. The start goes on
        // either way; continueStart then skips encryption but still syncs.
        QString deviceId;
        if (r.ok())
            deviceId = matrix::json::str(r.value, "device_id"_L1);
        if (!deviceId.isEmpty())
            qCInfo(lcChat) << "session was missing deviceId; recovered" << deviceId;
        else
            qCWarning(lcChat) << "could not recover deviceId; encryption will be unavailable";
        continueStart(generation, session, deviceId, done);
    }));
}

// Runs without waiting up to the presence request, so `generation` is first compared in the
// callbacks after it.
void ChatClient::continueStart(quint64 generation, SessionInfo session, QString deviceId, Callback<VoidResult> done)
{
    // Step 3: the sync cache, or memory when it cannot be used.
    const QString cacheName = syncCacheName(session.userId, deviceId);
    QString error;
    std::unique_ptr<matrix::SyncStore> store;
    if (!m_env.databaseFolder.isEmpty())
        store = matrix::SyncStore::open(m_env.databaseFolder, cacheName, &error);
    if (!store) {
        qCWarning(lcChat) << "IndexedDB sync store unavailable; using in-memory store";
        store = matrix::SyncStore::openInMemory();
    }

    // Step 4.
    matrix::ClientConfig config;
    config.homeserver = QUrl(session.homeserver);
    config.userId = session.userId;
    config.deviceId = deviceId;
    config.accessToken = session.accessToken;
    auto *client = new matrix::Client(config, std::move(store), this);
    // Installed before encryption starts, because dropClient must find it here when the outcome is
    // ReloadRequested.
    m_client = client;
    m_refreshToken = session.refreshToken.value_or(QString());
    // Kept for ensureCrypto, which puts a SessionInfo together again when it retries encryption.
    m_cryptoPrefix = session.cryptoPrefix;
    installTokenRefresh(*client, session);

    // Steps 5 to 7: the crypto engine settles its store and starts, or tells why it cannot.
    if (m_env.startEncryption && !deviceId.isEmpty()) {
        // The id may have come from whoami, so the engine gets a copy holding the one in use, not
        // the session as passed in.
        SessionInfo withDevice = session;
        withDevice.deviceId = deviceId;
        const EncryptionStart enc = m_env.startEncryption(*client, withDevice);
        if (enc.kind == EncryptionStart::ReloadRequested) {
            // The start ends here: no half-built client may stay installed to take requests.
            dropClient();
            if (m_env.requestReload)
                m_env.requestReload();
            done(VoidResult{});
            return;
        }
        if (enc.kind == EncryptionStart::Started && enc.seam)
            attachEncryption(*client, enc);
        else if (!enc.error.isEmpty())
            qCWarning(lcChat) << "Failed to initialize encryption:" << enc.error;
    }

    // Steps 8 and 9: listeners, the cached rooms at once, then the sync loop.
    listen(*client);
    listenTrust(*client);
    client->restoreFromCache();
    client->startSync();
    // An empty cache is not reported, so the hooks hear of no empty room list before the sync has
    // answered.
    if (m_hooks.onRoomsChanged && !client->rooms().isEmpty())
        m_hooks.onRoomsChanged();

    // Step 10: presence "online", failures ignored; then the presence tracker. Setting a presence
    // without a status message clears it, so the one the server holds is read first and kept
    // (unless one was set here meanwhile, which the write then carries instead).
    const QString userId = session.userId;
    matrix::api::getPresence(client->http(), userId,
        Callback<matrix::Result<QJsonObject>>(this, [this, generation, userId, done](matrix::Result<QJsonObject> r) {
            // A start overtaken here already had its client, so it ends as a success with nothing
            // written; only the whoami stage answers Cancelled.
            if (generation != m_generation || !m_client) {
                done(VoidResult{});
                return;
            }
            if (r.ok())
                m_client->notePresence(userId, r.value);
            PresenceWrites::of(m_client)->write(u"online"_s,
                Callback<matrix::Result<QJsonObject>>(this, [this, generation, done](matrix::Result<QJsonObject>) {
                    // The result of the write is not looked at, so the tracker starts even when
                    // the server refused it. The generation is compared again because a stop may
                    // have come between the two requests.
                    if (generation == m_generation && m_client && m_checks.startPresenceTracker)
                        m_checks.startPresenceTracker(*m_client);
                    done(VoidResult{});
                }));
        }));
}

// Shared by the normal start and the retry in ensureCrypto; both call it only for a Started
// outcome with a seam. afterCryptoStart comes last because it works on the engine and the
// verification tracker set up here.
void ChatClient::attachEncryption(matrix::Client &client, const EncryptionStart &enc)
{
    client.setEncryption(enc.seam);
    m_trust = enc.trust;
    m_engine = enc.engine;
    // Both lambdas read the members when called, so the tracker sees replaced hooks and the
    // current value of m_ready.
    m_verification->attach(
        &client, enc.engine,
        [this](const QVariant &record) {
            if (m_hooks.onVerification)
                m_hooks.onVerification(record);
        },
        [this] { return m_ready; });
    afterCryptoStart();
}

// Lets the HTTP layer trade the refresh token for a new access token. The refresher answers with
// that token, or with an empty string on failure.
void ChatClient::installTokenRefresh(matrix::Client &client, const SessionInfo &session)
{
    if (!session.refreshToken || session.refreshToken->isEmpty())
        return;
    QPointer<matrix::Client> guard(&client);
    // m_refreshToken is read at each call, since a reply may have replaced the token the session
    // began with.
    client.http().setTokenRefresher([this, guard](Callback<QString> done) {
        if (!guard) {
            done(QString());
            return;
        }
        matrix::api::refresh(guard->http(), m_refreshToken, guard->serverSupport().refreshPath(),
            Callback<matrix::Result<QJsonObject>>(
                guard.data(), [this, guard, done](matrix::Result<QJsonObject> r) {
                    const QString access = r.ok() ? matrix::json::str(r.value, "access_token"_L1) : QString();
                    if (access.isEmpty()) {
                        // A successful reply that lacks access_token has no error to take a status
                        // from, so it is logged as HTTP 200.
                        const int status = r.error ? r.error->httpStatus : 200;
                        qCWarning(lcChat) << u"token refresh failed: HTTP %1"_s.arg(status);
                        done(QString()); // the library then reports the session as ended
                        return;
                    }
                    // A reply without a new refresh token keeps the old one.
                    const QString refresh = matrix::json::str(r.value, "refresh_token"_L1);
                    if (!refresh.isEmpty())
                        m_refreshToken = refresh;
                    // If another client has been installed meanwhile, its hooks must not receive
                    // these tokens; the request waiting on the old client is still answered.
                    if (guard == m_client && m_hooks.onTokensRefreshed)
                        m_hooks.onTokensRefreshed(access, m_refreshToken);
                    done(access);
                }));
    });
}

void ChatClient::stopChat()
{
    // The null record says that nothing is tracked any more, and has to go out before the hooks
    // are emptied below.
    if (m_hooks.onVerification)
        m_hooks.onVerification(QVariant());
    if (m_checks.stopPresenceTracker)
        m_checks.stopPresenceTracker();
    m_hooks = {};
    dropClient();
    m_secretKey.clear();
    m_secretKeyId.clear();
}

// Cuts the session off locally before the server is told, so a failed request is reported through
// `done` but does not bring the client back.
void ChatClient::logoutDevice(Callback<VoidResult> done)
{
    if (m_checks.stopPresenceTracker)
        m_checks.stopPresenceTracker();
    QPointer<matrix::Client> client = m_client.data();
    m_hooks = {};
    // Taking the client out of m_client first makes dropClient reset the shared state without
    // deleting it, as it still has to send the logout.
    if (client) {
        client->disconnect(this);
        m_client = nullptr;
    }
    dropClient();
    m_secretKey.clear();
    m_secretKeyId.clear();
    if (!client) {
        done(VoidResult{});
        return;
    }
    // dropClient scheduled its deletion; it lives until this event loop turn ends, long
    // enough to hand the request to the network layer, which the client keeps alive below.
    client->stop();
    // Without a parent the client survives the end of this object; the callback below deletes it
    // once the request has succeeded or failed.
    client->setParent(nullptr);
    matrix::HttpRequest req = matrix::HttpRequest::json("POST", matrix::api::v3({u"logout"_s}), {});
    req.timeoutMs = 4000;
    client->http().send(req, Callback<matrix::HttpResponse>(client.data(), [client, done](matrix::HttpResponse r) {
        if (client)
            client->deleteLater();
        if (r.ok())
            done(VoidResult{});
        else
            done(VoidResult::failure(*r.error));
    }));
}

void ChatClient::logoutAccountRemote(const QString &homeserver, const QString &accessToken)
{
    // Has no parent, so the request depends on no ChatClient; its callback deletes it after either
    // outcome.
    auto *http = new matrix::HttpClient(QUrl(homeserver));
    http->setAccessToken(accessToken);
    matrix::HttpRequest req = matrix::HttpRequest::json("POST", matrix::api::v3({u"logout"_s}), {});
    req.timeoutMs = 10000;
    http->send(req, Callback<matrix::HttpResponse>(http, [http](matrix::HttpResponse) { http->deleteLater(); }));
}

// Only asks the server. The client keeps running and the local data stays, so stopping and wiping
// are left to the caller.
void ChatClient::deactivateAccount(const QString &password, Callback<VoidResult> done)
{
    if (!m_client) {
        done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
        return;
    }
    matrix::api::deactivate(m_client->http(), m_client->userId(), password, true,
                            Callback<matrix::Result<QJsonObject>>(this, [done](matrix::Result<QJsonObject> r) {
                                done(r.ok() ? VoidResult{} : VoidResult::failure(*r.error));
                            }));
}

void ChatClient::changePassword(const QString &currentPassword, const QString &newPassword, Callback<VoidResult> done)
{
    if (!m_client) {
        done(VoidResult::failure(MatrixError::local(u"Not connected"_s)));
        return;
    }
    // Other devices stay signed in.
    matrix::api::changePassword(m_client->http(), m_client->userId(), currentPassword, newPassword, false,
                                Callback<matrix::Result<QJsonObject>>(this, [done](matrix::Result<QJsonObject> r) {
                                    done(r.ok() ? VoidResult{} : VoidResult::failure(*r.error));
                                }));
}

// Answers true only when the server says there is no default secret-storage key. A 404 gives true;
// a 500 or a lost connection gives false, so a passing fault is not taken for an account without
// recovery.
void ChatClient::isAccountUnencrypted(Callback<bool> done)
{
    if (!m_client || m_client->userId().isEmpty()) {
        done(false);
        return;
    }
    matrix::api::getAccountData(m_client->http(), m_client->userId(), u"m.secret_storage.default_key"_s,
                                Callback<matrix::Result<QJsonObject>>(this, [done](matrix::Result<QJsonObject> r) {
                                    if (r.ok())
                                        done(false);
                                    else
                                        done(r.error->errcode == "M_NOT_FOUND"_L1 || r.error->httpStatus == 404);
                                }));
}

void ChatClient::wipeAccountStores(const QString &userId, const std::optional<QString> &deviceId,
                                   const std::optional<QString> &cryptoPrefix)
{
    if (m_env.databaseFolder.isEmpty())
        return;
    // The name is built from user and device as in continueStart, so the ids must be the ones that
    // start used.
    matrix::SyncStore::remove(m_env.databaseFolder, syncCacheName(userId, deviceId.value_or(QString())));
    if (m_env.wipeCryptoStore)
        m_env.wipeCryptoStore(cryptoPrefix.value_or(QString()));
}

void ChatClient::resetAllLocalData(Callback<VoidResult> done)
{
    auto finish = [this, done] {
        stopChat();
        // Every local database of the application lives in the one folder.
        if (!m_env.databaseFolder.isEmpty()) {
            QDir dir(m_env.databaseFolder);
            // entryList returns a finished list, so removing files while looping is fine. It names
            // files only; subfolders stay.
            for (const QString &f : dir.entryList(QDir::Files | QDir::Hidden))
                dir.remove(f);
        }
        if (m_env.localStorage)
            for (const QString &key : m_env.localStorage->keys())
                m_env.localStorage->removeItem(key);
        done(VoidResult{});
    };
    if (!m_client) {
        finish();
        return;
    }
    // Sign out first, waiting at most 3 s; a failure does not stop the reset.
    auto settled = std::make_shared<bool>(false);
    // The timer and the logout answer race, and the first one runs `finish`. An answer after 1 s
    // wins and the timer then finds `settled` true; a logout still waiting at 3 s, within its own
    // 4 s limit, loses to the timer.
    auto once = [settled, finish] {
        if (*settled)
            return;
        *settled = true;
        finish();
    };
    QTimer::singleShot(3000, this, once);
    logoutDevice(Callback<VoidResult>(this, [once](VoidResult) { once(); }));
}

} // namespace quillo::client
