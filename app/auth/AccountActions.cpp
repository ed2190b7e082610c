/*
 * Changes the active account and signs accounts out, calling hooks into the running chat layer
 * around each change to AuthStore. A sign-out first tries to end the device on the server, then
 * finishSignOut cleans up locally, whether the server answered, refused or ran out of time. Unset
 * hooks are skipped.
 */
#include "app/auth/AccountActions.h"

#include "app/auth/AuthStore.h"
#include "matrix/http/HttpClient.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace quillo::app {

AccountActions::AccountActions(AuthStore &auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
{
}

void AccountActions::switchTo(const QString &userId)
{
    if (userId == m_auth.activeUserId() || !m_auth.sessionFor(userId))
        return;
    // The chat is reset while the old account is still active, because switchAccount announces the
    // new one at once.
    if (m_hooks.resetChat)
        m_hooks.resetChat();
    if (m_hooks.dropBadge)
        m_hooks.dropBadge(userId);
    m_auth.switchAccount(userId);
}

void AccountActions::signOut(const QString &userId)
{
    const auto session = m_auth.sessionFor(userId);
    if (!session)
        return;
    // Whichever comes first, the answer or the deadline, finishes; the other is ignored.
    auto finished = std::make_shared<bool>(false);
    QPointer<AccountActions> self(this);
    // Holds the session by value and the object weakly, since an answer can arrive after the
    // deadline has removed the account or after this object is gone.
    auto finish = [self, finished, s = *session] {
        if (*finished || !self)
            return;
        *finished = true;
        self->finishSignOut(s);
    };
    QTimer::singleShot(m_logoutTimeoutMs, this, finish);
    // The running client signs its own device out (and stops); the chat state is reset when
    // the sign-out finishes, before the stores are wiped.
    if (userId == m_auth.activeUserId() && m_hooks.logoutActiveDevice) {
        m_hooks.logoutActiveDevice(*session, finish);
        return;
    }
    logoutRemote(*session, finish);
}

void AccountActions::logoutRemote(const Session &session, std::function<void()> done)
{
    const QUrl url(session.homeserver);
    // Without a usable address or token there is nothing to send, so the local clean-up runs at
    // once.
    if (!url.isValid() || session.accessToken.isEmpty())
        return done();
    auto *client = new matrix::HttpClient(url, this);
    client->setAccessToken(session.accessToken);
    matrix::HttpRequest request
        = matrix::HttpRequest::json("POST", QStringLiteral("/_matrix/client/v3/logout"), QJsonObject());
    request.timeoutMs = m_logoutTimeoutMs;
    request.max429Retries = 0;
    client->send(
        request, matrix::Callback<matrix::HttpResponse>(client, [client, done](const matrix::HttpResponse &) {
            done();
            client->deleteLater();
        }));
}

void AccountActions::finishSignOut(const Session &session)
{
    if (session.userId == m_auth.activeUserId() && m_hooks.resetChat)
        m_hooks.resetChat();
    if (m_hooks.wipeStores)
        m_hooks.wipeStores(session);
    if (m_hooks.dropBadge)
        m_hooks.dropBadge(session.userId);
    // Removed after the hooks, so they still find the account in the list.
    m_auth.removeAccount(session.userId);
    emit signedOut(session.userId);
    if (m_auth.list().sessions.isEmpty())
        emit noSessionLeft();
}

} // namespace quillo::app
