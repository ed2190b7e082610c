#pragma once

#include <QObject>
#include <QString>

namespace quillo::app {

class AuthStore;
class Router;

// Signs in once at start with credentials handed to the program (the demo workspace,
// scripted runs) through the same operation as the sign-in view, then opens `route`.
// A failure leaves the sign-in view open with the server and user name filled in.
class LaunchSignIn : public QObject {
    Q_OBJECT
public:
    LaunchSignIn(AuthStore &auth, Router &router, QObject *parent = nullptr);

    // A throwaway session (its tokens die with the process) skips the automatic key-backup
    // set-up, whose recovery code would otherwise greet every run; the security strip still
    // offers it.
    void setSetUpBackup(bool setUp) { m_setUpBackup = setUp; }

    // `finished` follows exactly once. The password is not kept.
    void start(const QString &server, const QString &user, const QString &password,
        const QString &route = QStringLiteral("/"));

signals:
    // `error` is readable and never contains the password.
    void finished(bool ok, const QString &error);

private:
    AuthStore &m_auth;
    Router &m_router;
    bool m_started = false;
    bool m_setUpBackup = true;
};

} // namespace quillo::app
