#include "app/chat/AuthSessionSource.h"

#include "app/auth/AuthStore.h"
#include "app/avatar/AccountBadgeRunner.h"
#include "core/CredentialStore.h"
#include "core/Logging.h"
#ifdef QUILLO_HAS_CRYPTO_ENGINE
#include "client/CryptoStart.h"
#endif

#include <QPointer>

namespace quillo::app {

using namespace Qt::StringLiterals;

AuthSessionSource::AuthSessionSource(
    AuthStore &auth, core::CredentialStore &credentials, AccountBadgeRunner &badges, QObject *parent)
    : state::SessionSource(parent)
    , m_auth(auth)
    , m_credentials(credentials)
    , m_badges(badges)
{
    connect(&m_auth, &AuthStore::sessionChanged, this, &SessionSource::changed);
    connect(&m_auth, &AuthStore::sessionsChanged, this, &SessionSource::changed);
    connect(&m_auth, &AuthStore::readyChanged, this, &SessionSource::changed);
    connect(&m_auth, &AuthStore::tokensChanged, this, [this](const QString &userId) {
        if (userId == m_auth.activeUserId())
            emit changed();
    });
}

std::optional<client::SessionInfo> AuthSessionSource::activeSession() const
{
    const std::optional<Session> s = m_auth.activeSession();
    if (!s)
        return std::nullopt;
    return client::SessionInfo { s->homeserver, s->userId, s->deviceId, s->accessToken, s->refreshToken,
        s->cryptoPrefix };
}

bool AuthSessionSource::ready() const
{
    return m_auth.ready();
}

int AuthSessionSource::sessionCount() const
{
    return int(m_auth.list().sessions.size());
}

QString AuthSessionSource::storeKeyEntry(const client::SessionInfo &session)
{
    return u"quillo.cryptoStoreKey:"_s + session.userId + u'|' + session.deviceId.value_or(QString());
}

QByteArray AuthSessionSource::storeKey(const client::SessionInfo &session) const
{
    return m_keys.value(storeKeyEntry(session));
}

void AuthSessionSource::prepare(const client::SessionInfo &session, std::function<void()> done)
{
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    const QString entry = storeKeyEntry(session);
    if (m_keys.contains(entry))
        return done();
    QPointer<AuthSessionSource> self(this);
    client::storeKeyFromCredentials(
        m_credentials, entry, this, [self, entry, done](const QByteArray &key, const QString &error) {
            if (!self)
                return;
            if (key.isEmpty())
                qCWarning(lcCrypto) << "encryption is off: no credential store for its key:" << error;
            else
                self->m_keys.insert(entry, key);
            done();
        });
#else
    Q_UNUSED(session);
    done();
#endif
}

void AuthSessionSource::expire()
{
    m_auth.logout(true);
}

void AuthSessionSource::updateTokens(const QString &accessToken, const QString &refreshToken)
{
    m_auth.updateTokens(accessToken, refreshToken);
}

QString AuthSessionSource::consumeSetupPassword()
{
    return m_auth.consumeSetupPassword();
}

void AuthSessionSource::setBadgePolling(bool on)
{
    m_badges.setEnabled(on);
}

} // namespace quillo::app
