#pragma once

#include "app/auth/Session.h"
#include "app/auth/TokenVault.h"
#include "app/router/SignInState.h"
#include "matrix/Async.h"
#include "matrix/http/MatrixError.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <optional>

namespace quillo::core {
class CredentialStore;
class LocalStorage;
} // namespace quillo::core

namespace quillo::app {

class AuthRequests;
struct AuthResult;

// The store "auth": the signed-in sessions, one of them active.
//
// restore() reads the list from the device at once, so the route guard and the first frame
// know who is signed in without waiting; the tokens follow from the credential store and
// `ready` turns true when every read has answered. Whoever starts a client for a session
// waits for `ready` (a token set by sign-in or updateTokens meanwhile wins over a late read).
class AuthStore : public SignInState {
    Q_OBJECT
    // The active session without its tokens (homeserver, server, userId, localPart, deviceId,
    // cryptoPrefix), or null.
    Q_PROPERTY(QVariant session READ sessionVariant NOTIFY sessionChanged)
    Q_PROPERTY(QVariantList sessions READ sessionsVariant NOTIFY sessionsChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY sessionChanged)
    Q_PROPERTY(QString activeUserId READ activeUserId NOTIFY sessionChanged)
    Q_PROPERTY(bool expiredNotice READ expiredNotice NOTIFY expiredNoticeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    // Nothing on success, else the request's failure (with its Matrix error code).
    using Done = matrix::Callback<std::optional<matrix::MatrixError>>;

    AuthStore(core::LocalStorage &storage, core::CredentialStore &credentials, AuthRequests &requests,
        QString workspaceDomain, QObject *parent = nullptr);
    ~AuthStore() override;

    void restore();

    bool isSignedIn() const override { return isAuthenticated(); }

    void login(const QString &server, const QString &username, const QString &password, Done done);
    void registerAccount(const QString &server, const QString &username, const QString &password, Done done);

    Q_INVOKABLE void switchAccount(const QString &userId);
    // An empty user id means the active session. An empty refresh token keeps the one held.
    void updateTokens(const QString &accessToken, const QString &refreshToken, const QString &userId = {});
    QString consumeSetupPassword();
    Q_INVOKABLE void removeAccount(const QString &userId, bool expired = false);
    Q_INVOKABLE void logout(bool expired = false);

    const SessionList &list() const { return m_list; }
    std::optional<Session> activeSession() const;
    std::optional<Session> sessionFor(const QString &userId) const;

    QVariant sessionVariant() const;
    QVariantList sessionsVariant() const;
    bool isAuthenticated() const { return m_list.active() != nullptr; }
    QString activeUserId() const { return m_list.activeUserId; }
    bool expiredNotice() const { return m_expiredNotice; }
    bool ready() const { return m_pendingReads.isEmpty(); }
    QString workspaceDomain() const { return m_workspaceDomain; }

    // How a server is shown in a form (a hosted workspace shows its shortname).
    Q_INVOKABLE QString displayServer(const QString &server) const;

signals:
    void sessionChanged();
    void sessionsChanged();
    void expiredNoticeChanged();
    void readyChanged();
    // New tokens for this account (sign-in, refresh, or read from the credential store).
    void tokensChanged(const QString &userId);

private:
    void onSignedIn(
        const QString &homeserver, const QString &password, const AuthResult &result, const Done &done);
    void upsert(Session session);
    void setExpiredNotice(bool value);
    void onTokensLoaded(const QString &userId, const std::optional<Tokens> &tokens);
    void saveList();
    void saveTokens(const Session &session);
    void finishRead(const QString &userId);
    void emitListChanged(const QString &previousActive, const QVariant &previousSession);

    core::LocalStorage &m_storage;
    AuthRequests &m_requests;
    TokenVault *m_vault;
    QString m_workspaceDomain;
    SessionList m_list;
    QSet<QString> m_pendingReads;
    QHash<QString, QString> m_deferredAccess; // access tokens waiting for a pending read
    QString m_setupPassword;
    bool m_expiredNotice = false;
};

} // namespace quillo::app
