/*
 * Keeps encrypted secrets in the user's account data on the server and manages the key that
 * encrypts them. The usual path is to fetch the default key's id and description, check the
 * caller's key against that description, then read or store secrets under that id. Results come
 * back through callbacks, and a server error is passed on to the caller as it came. Between calls
 * only the HTTP client and the user id are kept.
 */
#include "matrix/crypto/engine/SecretStorage.h"

#include "matrix/api/Endpoints.h"
#include "matrix/crypto/RecoveryKey.h"
#include "matrix/crypto/Secure.h"
#include "matrix/http/Json.h"

namespace quillo::matrix::crypto {

using namespace Qt::StringLiterals;

namespace {

const QString kDefaultKey = u"m.secret_storage.default_key"_s;
const QString kKeyPrefix = u"m.secret_storage.key."_s;

MatrixError local(const QString &text)
{
    return MatrixError::local(text);
}

} // namespace

SecretStorage::SecretStorage(HttpClient *http, QString userId, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_userId(std::move(userId))
{
}

void SecretStorage::defaultKey(Callback<matrix::Result<SecretStorageKeyInfo>> done)
{
    using R = matrix::Result<SecretStorageKeyInfo>;
    // Two requests in a row: the first yields only the key's id, and the second needs that id for
    // its name. An id of "abc" leads to "m.secret_storage.key.abc".
    api::getAccountData(
        *m_http, m_userId, kDefaultKey, api::JsonDone(this, [this, done](matrix::Result<QJsonObject> r) {
            if (!r.ok())
                return done(R::failure(*r.error));
            // An empty id would ask for the bare prefix, so it ends here with a local error.
            const QString keyId = json::str(r.value, "key"_L1);
            if (keyId.isEmpty())
                return done(R::failure(local(u"The account's default secret-storage key is malformed."_s)));
            api::getAccountData(*m_http, m_userId, kKeyPrefix + keyId,
                api::JsonDone(this, [keyId, done](matrix::Result<QJsonObject> d) {
                    if (!d.ok())
                        return done(R::failure(*d.error));
                    done(R { SecretStorageKeyInfo { keyId, d.value }, {} });
                }));
        }));
}

void SecretStorage::keyMatches(const QByteArray &key, const SecretStorageKeyInfo &info, Callback<bool> done)
{
    // A description for another algorithm counts as a mismatch without trying the key.
    if (json::str(info.description, "algorithm"_L1) != QLatin1String(kAlgorithm))
        return done(false);
    // This check needs no request, so done is called before keyMatches returns.
    if (info.description.contains("mac"_L1))
        return done(SecretCipher::checkKey(key, info.description));
    // Descriptions written before key checks existed: a secret that decrypts proves the key.
    read(u"m.cross_signing.master"_s, info.keyId, key,
        Callback<matrix::Result<QByteArray>>(this, [done](matrix::Result<QByteArray> r) {
            // The plaintext served only as proof and is wiped before the answer. False can also
            // mean that the request failed or that the account has no such secret.
            wipe(r.value);
            done(r.ok());
        }));
}

void SecretStorage::createDefaultKey(const QByteArray &key, Callback<matrix::Result<QString>> done)
{
    using R = matrix::Result<QString>;
    const QString keyId = toBase64Url(randomBytes(24));
    const EncryptedSecret check = SecretCipher::keyCheck(key);
    const QJsonObject description { { u"algorithm"_s, QLatin1String(kAlgorithm) }, { u"iv"_s, check.iv },
        { u"mac"_s, check.mac } };
    // The description goes up before the default points to it. If this write fails, the old
    // default stays; if the second fails, the new description exists but is not the default.
    api::putAccountData(*m_http, m_userId, kKeyPrefix + keyId, description,
        api::JsonDone(this, [this, keyId, done](matrix::Result<QJsonObject> r) {
            if (!r.ok())
                return done(R::failure(*r.error));
            api::putAccountData(*m_http, m_userId, kDefaultKey, QJsonObject { { u"key"_s, keyId } },
                api::JsonDone(this, [keyId, done](matrix::Result<QJsonObject> d) {
                    done(d.ok() ? R { keyId, {} } : R::failure(*d.error));
                }));
        }));
}

void SecretStorage::store(const QString &name, const QByteArray &plain, const QString &keyId,
    const QByteArray &key, Callback<VoidResult> done)
{
    // The name takes part in the encryption along with the key, so read must decrypt under the
    // same name.
    const EncryptedSecret secret = SecretCipher::encrypt(key, name, plain);
    const QJsonObject content { { u"encrypted"_s, QJsonObject { { keyId, secret.toJson() } } } };
    api::putAccountData(
        *m_http, m_userId, name, content, api::JsonDone(this, [done](matrix::Result<QJsonObject> r) {
            done(r.ok() ? VoidResult {} : VoidResult::failure(*r.error));
        }));
}

void SecretStorage::read(const QString &name, const QString &keyId, const QByteArray &key,
    Callback<matrix::Result<QByteArray>> done)
{
    using R = matrix::Result<QByteArray>;
    // QByteArray copies share one buffer. Detaching gives the request key bytes of its own, apart
    // from the caller's, to hold until the reply arrives.
    QByteArray ownKey = key;
    ownKey.detach();
    api::getAccountData(*m_http, m_userId, name,
        api::JsonDone(this, [name, keyId, ownKey, done](matrix::Result<QJsonObject> r) mutable {
            // Declared first so that each return below, errors included, passes through the wipe.
            WipeOnExit wipeKey(ownKey);
            if (!r.ok())
                return done(R::failure(*r.error));
            // A missing or wrongly typed entry becomes an empty object here, so fromJson is the
            // one place that judges it.
            const auto secret
                = EncryptedSecret::fromJson(json::obj(r.value, "encrypted"_L1).value(keyId).toObject());
            if (!secret)
                return done(R::failure(local(u"The secret %1 is not stored with this key."_s.arg(name))));
            auto plain = SecretCipher::decrypt(ownKey, name, *secret);
            if (!plain.ok())
                return done(R::failure(local(plain.error())));
            done(R { std::move(*plain), {} });
        }));
}

} // namespace quillo::matrix::crypto
