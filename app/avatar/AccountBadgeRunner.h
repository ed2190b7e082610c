#pragma once

#include "client/media/AccountBadges.h"
#include "client/media/BadgePoller.h"

#include <QObject>
#include <QStringList>

namespace quillo::app {

class AuthStore;

// While enabled, runs the badge poller over the signed-in accounts other than the active one while more than
// one account is signed in, storing renewed tokens in the session store. The active account
// and accounts that are gone lose their badge.
class AccountBadgeRunner : public QObject {
    Q_OBJECT
public:
    AccountBadgeRunner(AuthStore &auth, QObject *parent = nullptr);
    ~AccountBadgeRunner() override;

    client::AccountBadges &badges() { return m_badges; }
    // Polling runs only while enabled (the signed-in layer turns it on while it is mounted).
    void setEnabled(bool enabled);
    client::BadgePoller &poller() { return m_poller; }

private:
    void follow();
    QList<client::BadgeSession> inactiveSessions() const;

    AuthStore &m_auth;
    client::AccountBadges m_badges;
    client::BadgePoller m_poller;
    QStringList m_polled;
    bool m_enabled = false; // the inactive accounts the running poller was started for
};

} // namespace quillo::app
