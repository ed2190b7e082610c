/*
 * Runs one sign-in through AuthStore::login and turns its answer into a route change followed by
 * the finished signal.
 */
#include "app/auth/LaunchSignIn.h"

#include "app/auth/AuthStore.h"
#include "app/router/Router.h"

#include <QUrlQuery>

namespace quillo::app {

LaunchSignIn::LaunchSignIn(AuthStore &auth, Router &router, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_router(router)
{
}

void LaunchSignIn::start(
    const QString &server, const QString &user, const QString &password, const QString &route)
{
    // The flag stays set after success and failure alike, so a later call returns here without
    // emitting finished.
    if (m_started)
        return;
    m_started = true;
    AuthStore::Done done(this, [this, server, user, route](std::optional<matrix::MatrixError> error) {
        if (!error) {
            // Taken before navigate, so the setup password is already consumed when the route
            // opens.
            if (!m_setUpBackup)
                m_auth.consumeSetupPassword();
            m_router.navigate(route);
            emit finished(true, {});
            return;
        }
        // Only the server and user name go into the query; the lambda does not capture the
        // password.
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("homeserver"), server);
        query.addQueryItem(QStringLiteral("user"), user);
        m_router.navigate(QStringLiteral("/login?") + query.toString(QUrl::FullyEncoded));
        emit finished(
            false, QStringLiteral("signing in to %1 as %2 failed: %3").arg(server, user, error->message()));
    });
    m_auth.login(server, user, password, done);
}

} // namespace quillo::app
