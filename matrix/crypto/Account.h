#pragma once

#include "matrix/crypto/OlmTypes.h"
#include "matrix/crypto/Result.h"

#include <QJsonObject>
#include <QString>

namespace quillo::matrix::crypto {

class Session;

struct IdentityKeys
{
    QString curve25519;
    QString ed25519;
};

// This device's long-term Olm identity: identity keys, one-time keys and the fallback key.
class Account
{
public:
    static Account create();
    static Result<Account> unpickle(const QByteArray &pickle, const QByteArray &key);
    QByteArray pickle(const QByteArray &key) const;

    const IdentityKeys &identityKeys() const { return m_keys; }
    // Unpadded base64 ed25519 signature over the message.
    QString sign(const QByteArray &message) const;

    // The signed device keys object for /keys/upload.
    QJsonObject deviceKeys(const QString &userId, const QString &deviceId) const;

    size_t maxOneTimeKeys() const;
    void generateOneTimeKeys(size_t count);
    // Generated but not yet marked as published.
    int unpublishedOneTimeKeyCount() const;
    bool hasUnpublishedFallbackKey() const;
    // Not yet published one-time keys as "signed_curve25519:{id}" entries, each signed.
    QJsonObject signedOneTimeKeys(const QString &userId, const QString &deviceId) const;
    void generateFallbackKey();
    // The fallback key not yet published, as a "signed_curve25519:{id}" entry with
    // `fallback: true`; empty when there is none.
    QJsonObject signedUnpublishedFallbackKey(const QString &userId, const QString &deviceId) const;
    void markKeysAsPublished();
    void forgetOldFallbackKey();
    // Drops the one-time key an inbound session was built from, so it is never reused.
    bool removeOneTimeKeys(Session &session);

    OlmAccount *raw() const { return m_handle.get(); }

private:
    Account() = default;
    void loadIdentityKeys();
    QJsonObject signedKeyMap(const QJsonObject &keys, bool fallback, const QString &userId,
                             const QString &deviceId) const;

    AccountHandle m_handle;
    IdentityKeys m_keys;
};

} // namespace quillo::matrix::crypto
