/*
 * Stores each account's tokens in the credential store as a small JSON object under the user id.
 * Every operation is asynchronous: load() answers through its callback, while save() and forget()
 * report nothing to the caller. Failures of all three meet in noteFailure(), which sets the flag
 * that storeFailed() returns.
 */
#include "app/auth/TokenVault.h"

#include "core/CredentialStore.h"
#include "core/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillo::app {

using core::CredentialResult;

TokenVault::TokenVault(core::CredentialStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

void TokenVault::load(const QString &userId, std::function<void(std::optional<Tokens>)> done)
{
    // Each path through this handler calls done once, so a caller that counts pending reads gets
    // an answer for failures too.
    m_store.read(userId, this, [this, userId, done = std::move(done)](const CredentialResult &result) {
        if (result.status == CredentialResult::Failed) {
            noteFailure("read", result.errorString);
            return done(std::nullopt);
        }
        // A missing entry is logged each time but does not mark the store as failed, because the
        // store did answer.
        if (result.status == CredentialResult::NotFound) {
            qCWarning(lcApp) << "no stored tokens for" << userId;
            return done(std::nullopt);
        }
        // Data that is not a JSON object becomes an empty object here and is then caught by the
        // access token check.
        const QJsonObject json = QJsonDocument::fromJson(result.data).object();
        const QJsonValue access = json.value(QLatin1String("accessToken"));
        const QJsonValue refresh = json.value(QLatin1String("refreshToken"));
        // The access token is required; a missing or non-string refresh token only leaves that
        // field unset.
        if (!access.isString()) {
            qCWarning(lcApp) << "stored tokens unreadable for" << userId;
            return done(std::nullopt);
        }
        done(Tokens { access.toString(),
            refresh.isString() ? std::optional<QString>(refresh.toString()) : std::nullopt });
    });
}

void TokenVault::save(const QString &userId, const Tokens &tokens)
{
    QJsonObject json { { QLatin1String("accessToken"), tokens.accessToken } };
    // Without a refresh token the key is left out, so load() gives back nullopt rather than an
    // empty string.
    if (tokens.refreshToken)
        json.insert(QLatin1String("refreshToken"), *tokens.refreshToken);
    m_store.write(userId, QJsonDocument(json).toJson(QJsonDocument::Compact), this,
        [this](const CredentialResult &result) {
            if (result.status != CredentialResult::Ok)
                noteFailure("write", result.errorString);
        });
}

void TokenVault::forget(const QString &userId)
{
    m_store.remove(userId, this, [this](const CredentialResult &result) {
        if (result.status != CredentialResult::Ok)
            noteFailure("remove", result.errorString);
    });
}

void TokenVault::noteFailure(const char *what, const QString &why)
{
    // One flag serves read, write and remove: after a failed read, a failed write logs nothing
    // more. It is not reset, so storeFailed() stays true for the life of this object.
    if (m_warned)
        return;
    m_warned = true;
    qCWarning(lcApp).noquote() << "credential store" << what
                               << "failed (" + why + "); session tokens are kept for this run only";
}

} // namespace quillo::app
