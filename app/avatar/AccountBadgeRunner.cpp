#include "app/avatar/AccountBadgeRunner.h"

#include "app/auth/AuthStore.h"

namespace quillo::app {

AccountBadgeRunner::AccountBadgeRunner(AuthStore &auth, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_poller(m_badges)
{
    connect(&m_auth, &AuthStore::sessionsChanged, this, &AccountBadgeRunner::follow);
    connect(&m_auth, &AuthStore::sessionChanged, this, &AccountBadgeRunner::follow);
    connect(&m_auth, &AuthStore::readyChanged, this, &AccountBadgeRunner::follow);
    follow();
}

AccountBadgeRunner::~AccountBadgeRunner()
{
    m_poller.stop();
}

QList<client::BadgeSession> AccountBadgeRunner::inactiveSessions() const
{
    QList<client::BadgeSession> out;
    const SessionList &list = m_auth.list();
    for (const Session &s : list.sessions) {
        if (s.userId == list.activeUserId || s.accessToken.isEmpty())
            continue;
        out.append({ s.homeserver, s.userId, s.accessToken, s.refreshToken.value_or(QString()) });
    }
    return out;
}

void AccountBadgeRunner::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    follow();
}

void AccountBadgeRunner::follow()
{
    const SessionList &list = m_auth.list();
    // Badges of the active account and of accounts that are gone are dropped.
    const QStringList shown = m_badges.entries().keys();
    for (const QString &userId : shown)
        if (userId == list.activeUserId || list.indexOf(userId) < 0)
            m_poller.removeEntry(userId);

    QStringList inactive;
    for (const Session &s : list.sessions)
        if (s.userId != list.activeUserId)
            inactive << s.userId;
    if (!m_enabled || !m_auth.ready() || list.sessions.size() < 2 || inactive.isEmpty()) {
        m_poller.stop();
        m_polled.clear();
        return;
    }
    // The session list is read afresh at every round, so new tokens need no restart.
    if (m_poller.isRunning() && inactive == m_polled)
        return;
    m_polled = inactive;
    m_poller.start([this] { return inactiveSessions(); },
        [this](const QString &userId, const QString &access, const QString &refresh) {
            m_auth.updateTokens(access, refresh, userId);
        });
}

} // namespace quillo::app
