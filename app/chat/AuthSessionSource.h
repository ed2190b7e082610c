#pragma once

#include "state/SessionSource.h"

#include <QHash>

namespace quillo::core {
class CredentialStore;
}

namespace quillo::app {

class AccountBadgeRunner;
class AuthStore;

// The session store as the signed-in layer sees it. Before a client starts, the key of its
// crypto store is read from (or created in) the credential store and kept for the start.
class AuthSessionSource : public state::SessionSource {
    Q_OBJECT
public:
    AuthSessionSource(AuthStore &auth, core::CredentialStore &credentials, AccountBadgeRunner &badges,
        QObject *parent = nullptr);

    std::optional<client::SessionInfo> activeSession() const override;
    bool ready() const override;
    int sessionCount() const override;
    void prepare(const client::SessionInfo &session, std::function<void()> done) override;
    void expire() override;
    void updateTokens(const QString &accessToken, const QString &refreshToken) override;
    void setBadgePolling(bool on) override;
    QString consumeSetupPassword() override;

    // The crypto store key read for a session (empty when none could be had).
    QByteArray storeKey(const client::SessionInfo &session) const;
    static QString storeKeyEntry(const client::SessionInfo &session);

private:
    AuthStore &m_auth;
    core::CredentialStore &m_credentials;
    AccountBadgeRunner &m_badges;
    QHash<QString, QByteArray> m_keys;
};

} // namespace quillo::app
