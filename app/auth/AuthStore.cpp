/*
 * Keeps the list of signed-in accounts and which one is active, with the list in local storage and
 * the tokens in a TokenVault. Changes to the list follow one pattern: remember the old active
 * account, edit m_list, write it back, then let emitListChanged work out which signals are due.
 * After restore, tokens may arrive later, and m_pendingReads holds the accounts still waiting.
 * Once an account leaves that set its late read counts as stale, which keeps an old stored token
 * from overwriting a newer one.
 */
#include "app/auth/AuthStore.h"

#include "app/auth/AuthRequests.h"
#include "app/auth/ServerAddress.h"
#include "core/LocalStorage.h"
#include "core/Logging.h"

namespace quillo::app {

AuthStore::AuthStore(core::LocalStorage &storage, core::CredentialStore &credentials, AuthRequests &requests,
    QString workspaceDomain, QObject *parent)
    : SignInState(parent)
    , m_storage(storage)
    , m_requests(requests)
    , m_vault(new TokenVault(credentials, this))
    , m_workspaceDomain(std::move(workspaceDomain))
{
}

AuthStore::~AuthStore() = default;

void AuthStore::restore()
{
    const QString previousActive = m_list.activeUserId;
    const QVariant previousSession = sessionVariant();
    const bool wasReady = ready();
    m_list = readSessionList(m_storage);
    m_pendingReads.clear();
    m_deferredAccess.clear();
    if (!m_list.sessions.isEmpty()) {
        // Written back at once: drops the older key and any tokens a record still carried,
        // which move to the credential store.
        saveList();
        // Accounts without a token are all marked pending before the first read starts, so a quick
        // read cannot announce readiness while others are still to come.
        for (const Session &s : std::as_const(m_list.sessions)) {
            if (!s.accessToken.isEmpty())
                saveTokens(s);
            else
                m_pendingReads.insert(s.userId);
        }
    }
    emitListChanged(previousActive, previousSession);
    if (ready() != wasReady)
        emit readyChanged();
    // Iterates over a copy, since a callback that runs at once would remove entries from
    // m_pendingReads.
    for (const QString &userId : QSet<QString>(m_pendingReads))
        m_vault->load(
            userId, [this, userId](std::optional<Tokens> tokens) { onTokensLoaded(userId, tokens); });
}

void AuthStore::onTokensLoaded(const QString &userId, const std::optional<Tokens> &tokens)
{
    // Sign-in, updateTokens or removal since the read started: the read is stale.
    if (!m_pendingReads.contains(userId))
        return;
    // There may be no stored tokens; the read still has to be finished then, or the account would
    // stay pending.
    const int i = m_list.indexOf(userId);
    if (tokens && i >= 0) {
        m_list.sessions[i].accessToken = tokens->accessToken;
        m_list.sessions[i].refreshToken = tokens->refreshToken;
    }
    // Order matters: finishRead drops the deferred token, so it is taken out first, and
    // updateTokens would defer again if the account were still pending. With A1 and R1 read and A2
    // deferred, the session ends up with A2 and R1, and both are saved.
    const QString deferred = m_deferredAccess.take(userId);
    finishRead(userId);
    if (!deferred.isEmpty())
        updateTokens(deferred, QString(), userId);
    else if (tokens && i >= 0)
        emit tokensChanged(userId);
}

void AuthStore::finishRead(const QString &userId)
{
    m_deferredAccess.remove(userId);
    // The first remove returns false for an account with no read under way, so callers need not
    // check. With two reads open, the first to finish is silent and the second emits.
    if (m_pendingReads.remove(userId) && m_pendingReads.isEmpty())
        emit readyChanged();
}

void AuthStore::login(const QString &server, const QString &username, const QString &password, Done done)
{
    const QString homeserver = resolveHomeserver(server, m_workspaceDomain);
    m_requests.login(homeserver, username, password, deviceDisplayName(),
        matrix::Callback<AuthResult>(this, [this, homeserver, password, done](AuthResult result) {
            onSignedIn(homeserver, password, result, done);
        }));
}

void AuthStore::registerAccount(
    const QString &server, const QString &username, const QString &password, Done done)
{
    const QString homeserver = resolveHomeserver(server, m_workspaceDomain);
    m_requests.registerAccount(homeserver, username, password,
        matrix::Callback<AuthResult>(this, [this, homeserver, password, done](AuthResult result) {
            // A refresh token is kept when the server issues one: the
            // access token that comes with it expires, and the session
            // would otherwise end within minutes.
            onSignedIn(homeserver, password, result, done);
        }));
}

void AuthStore::onSignedIn(
    const QString &homeserver, const QString &password, const AuthResult &result, const Done &done)
{
    if (!result.ok()) {
        qCInfo(lcApp).noquote() << "sign-in failed:" << result.error.message();
        done(result.error);
        return;
    }
    const AuthReply &reply = *result.reply;
    Session session;
    session.homeserver = homeserver;
    session.userId = reply.userId;
    session.deviceId = reply.deviceId;
    session.accessToken = reply.accessToken;
    // Kept for registrations too: we ask for one, and the access token that comes with it
    // expires, so dropping it would end the new session within minutes.
    session.refreshToken = reply.refreshToken;
    // The first account on the device uses the crypto store's default name; later ones get
    // their own so that accounts never share a store.
    if (!m_list.sessions.isEmpty())
        session.cryptoPrefix
            = QStringLiteral("quillo-crypto:%1:%2").arg(reply.userId, reply.deviceId.value_or(QString()));
    upsert(std::move(session));
    m_setupPassword = password;
    setExpiredNotice(false);
    done(std::nullopt);
}

void AuthStore::upsert(Session session)
{
    const QString previousActive = m_list.activeUserId;
    const QVariant previousSession = sessionVariant();
    const int i = m_list.indexOf(session.userId);
    if (i < 0) {
        m_list.sessions.append(session);
    } else {
        // Same place in the list; the new device replaces the old one with all its tokens.
        Session &existing = m_list.sessions[i];
        existing.homeserver = session.homeserver;
        existing.deviceId = session.deviceId;
        existing.accessToken = session.accessToken;
        existing.refreshToken = session.refreshToken;
        // Signing in again as @ann:example.org with device DEV2 brings the prefix
        // quillo-crypto:@ann:example.org:DEV2, so the new device does not open the old one's
        // store. A session without a prefix leaves the present one alone.
        if (session.cryptoPrefix)
            existing.cryptoPrefix = session.cryptoPrefix;
    }
    m_list.activeUserId = session.userId;
    saveList();
    saveTokens(session);
    // A read still under way would bring back the old tokens; this makes onTokensLoaded ignore it.
    finishRead(session.userId);
    emitListChanged(previousActive, previousSession);
    emit tokensChanged(session.userId);
}

void AuthStore::switchAccount(const QString &userId)
{
    if (m_list.indexOf(userId) < 0)
        return;
    const QString previousActive = m_list.activeUserId;
    const QVariant previousSession = sessionVariant();
    m_list.activeUserId = userId;
    saveList();
    setExpiredNotice(false);
    emitListChanged(previousActive, previousSession);
}

void AuthStore::updateTokens(const QString &accessToken, const QString &refreshToken, const QString &userId)
{
    // An empty userId means the active account, an empty access token changes nothing, and an
    // empty refresh token keeps the one already held.
    const int i = m_list.indexOf(userId.isEmpty() ? m_list.activeUserId : userId);
    if (i < 0 || accessToken.isEmpty())
        return;
    Session &s = m_list.sessions[i];
    // Saving writes both tokens together, so going on now would store an empty refresh token over
    // the real one.
    if (refreshToken.isEmpty() && m_pendingReads.contains(s.userId)) {
        // The refresh token to keep is still being read: apply this once it is there.
        m_deferredAccess.insert(s.userId, accessToken);
        return;
    }
    s.accessToken = accessToken;
    if (!refreshToken.isEmpty())
        s.refreshToken = refreshToken;
    saveTokens(s);
    // Copied because s refers into the list, which a listener to the signals below may change.
    const QString id = s.userId;
    finishRead(id);
    emit tokensChanged(id);
}

QString AuthStore::consumeSetupPassword()
{
    // Hands the password out once; a second call gets an empty string.
    return std::exchange(m_setupPassword, QString());
}

void AuthStore::removeAccount(const QString &userIdRef, bool expired)
{
    // A copy: the caller may pass our own activeUserId, which changes below.
    const QString userId = userIdRef;
    const int i = m_list.indexOf(userId);
    if (i >= 0) {
        const QString previousActive = m_list.activeUserId;
        const QVariant previousSession = sessionVariant();
        m_list.sessions.removeAt(i);
        // The first account left takes over only when the active one goes: from A, B, C with A
        // active, removing A activates B, while removing C leaves A active.
        if (m_list.activeUserId == userId)
            m_list.activeUserId = m_list.sessions.isEmpty() ? QString() : m_list.sessions.first().userId;
        saveList();
        m_vault->forget(userId);
        finishRead(userId);
        setExpiredNotice(expired);
        emitListChanged(previousActive, previousSession);
        return;
    }
    setExpiredNotice(expired);
}

// Drops the active account on this device and sends no sign-out to the server;
// AccountActions::signOut tries that before it removes an account.
void AuthStore::logout(bool expired)
{
    if (m_list.active())
        removeAccount(m_list.activeUserId, expired);
    else
        setExpiredNotice(expired);
}

std::optional<Session> AuthStore::activeSession() const
{
    const Session *s = m_list.active();
    return s ? std::optional<Session>(*s) : std::nullopt;
}

std::optional<Session> AuthStore::sessionFor(const QString &userId) const
{
    // The result is a copy, so AccountActions::signOut can still use it after the account is
    // removed.
    const int i = m_list.indexOf(userId);
    return i < 0 ? std::nullopt : std::optional<Session>(m_list.sessions[i]);
}

QVariant AuthStore::sessionVariant() const
{
    const Session *s = m_list.active();
    return s ? QVariant(s->toVariant()) : QVariant();
}

QVariantList AuthStore::sessionsVariant() const
{
    QVariantList out;
    out.reserve(m_list.sessions.size());
    for (const Session &s : m_list.sessions)
        out.append(s.toVariant());
    return out;
}

QString AuthStore::displayServer(const QString &server) const
{
    // The app:: is needed: inside this method the plain name finds the member itself and hides the
    // free function.
    return app::displayServer(server.trimmed(), m_workspaceDomain);
}

void AuthStore::setExpiredNotice(bool value)
{
    if (m_expiredNotice == value)
        return;
    m_expiredNotice = value;
    emit expiredNoticeChanged();
}

void AuthStore::saveList()
{
    writeSessionList(m_storage, m_list);
}

void AuthStore::saveTokens(const Session &session)
{
    m_vault->save(session.userId, Tokens { session.accessToken, session.refreshToken });
}

// Call after the change, with values taken before it. Switching from A to B emits sessionsChanged
// and sessionChanged; removing the last account emits signedInChanged as well; switching to the
// account already active emits just sessionsChanged.
void AuthStore::emitListChanged(const QString &previousActive, const QVariant &previousSession)
{
    emit sessionsChanged();
    if (previousActive != m_list.activeUserId || previousSession != sessionVariant())
        emit sessionChanged();
    if (previousActive.isEmpty() != m_list.activeUserId.isEmpty())
        emit signedInChanged();
}

} // namespace quillo::app
