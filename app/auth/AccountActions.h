#pragma once

#include "app/auth/Session.h"

#include <QObject>
#include <QString>
#include <functional>

namespace quillo::app {

class AuthStore;

// The parts of switching and signing out that belong to the signed-in layer (stopping the
// running client, wiping an account's local stores, its badge). The chat layer fills them in;
// until then only the remote sign-out and the session list are handled.
struct AccountHooks {
    std::function<void()> resetChat;
    // Signs the active account's device out through the running client; `done` once finished
    // or given up. Unset: a plain remote sign-out with the account's token.
    std::function<void(const Session &, std::function<void()> done)> logoutActiveDevice;
    std::function<void(const Session &)> wipeStores;
    std::function<void(const QString &userId)> dropBadge;
};

// Switching to and signing out of accounts from the account list.
class AccountActions : public QObject {
    Q_OBJECT
public:
    explicit AccountActions(AuthStore &auth, QObject *parent = nullptr);

    void setHooks(AccountHooks hooks) { m_hooks = std::move(hooks); }
    // The longest a remote sign-out is waited for.
    void setLogoutTimeoutMs(int ms) { m_logoutTimeoutMs = ms; }

    // Makes another account active (after stopping the running client).
    Q_INVOKABLE void switchTo(const QString &userId);
    // Signs the account's device out (waiting at most the timeout, failures ignored), wipes its
    // local stores and removes it. Asking first is the view's job.
    Q_INVOKABLE void signOut(const QString &userId);

signals:
    void signedOut(const QString &userId);
    // The last session is gone: the sign-in view is loaded afresh.
    void noSessionLeft();

private:
    void logoutRemote(const Session &session, std::function<void()> done);
    void finishSignOut(const Session &session);

    AuthStore &m_auth;
    AccountHooks m_hooks;
    int m_logoutTimeoutMs = 4000;
};

} // namespace quillo::app
