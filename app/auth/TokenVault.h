#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace quillo::core {
class CredentialStore;
}

namespace quillo::app {

struct Tokens {
    QString accessToken;
    std::optional<QString> refreshToken;
};

// The session tokens in the credential store: one entry per user id. When the store cannot
// be reached the tokens simply stay in memory for this run; that is logged once and never
// worked around by writing them anywhere else.
class TokenVault : public QObject {
    Q_OBJECT
public:
    explicit TokenVault(core::CredentialStore &store, QObject *parent = nullptr);

    // Answers the stored tokens, or nothing when there is no entry or the store failed.
    void load(const QString &userId, std::function<void(std::optional<Tokens>)> done);
    void save(const QString &userId, const Tokens &tokens);
    void forget(const QString &userId);

    bool storeFailed() const { return m_warned; }

private:
    void noteFailure(const char *what, const QString &why);

    core::CredentialStore &m_store;
    bool m_warned = false;
};

} // namespace quillo::app
