/*
 * Wraps one libolm account and turns its raw buffers into Qt strings and JSON ready for upload. An
 * account comes from create or unpickle, and both cache the public identity keys that deviceKeys
 * later reads. One-time and fallback keys follow a cycle: generate, export signed, upload, then
 * markKeysAsPublished, after which the exports no longer return them. libolm works on
 * caller-supplied buffers, so the methods ask for a length first and then fill a buffer of that
 * size.
 */
#include "matrix/crypto/Account.h"

#include "matrix/crypto/OlmPickle.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Session.h"
#include "matrix/crypto/Signing.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quillo::matrix::crypto {
namespace {

// Text that is not a JSON object gives an empty object, so callers see missing values rather than
// an error.
QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

Account Account::create()
{
    Account account;
    QByteArray random = randomBytes(int(olm_create_account_random_length(account.raw())));
    // The random bytes determine the private keys, so the buffer is wiped once libolm has consumed
    // it.
    WipeOnExit guard(random);
    olm_create_account(account.raw(), random.data(), size_t(random.size()));
    // Needed after the handle is filled: m_keys is a separate copy, and without this deviceKeys
    // would publish empty keys.
    account.loadIdentityKeys();
    return account;
}

Result<Account> Account::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    Account account;
    // An empty error string means success; a wrong key or damaged pickle ends up in the failure
    // branch.
    const QString error = olmUnpickle(account.raw(), olm_unpickle_account, olm_account_last_error,
                                      pickle, key);
    if (!error.isEmpty())
        return Result<Account>::failure(error);
    account.loadIdentityKeys();
    return account;
}

QByteArray Account::pickle(const QByteArray &key) const
{
    return olmPickle(raw(), olm_pickle_account_length, olm_pickle_account, key);
}

void Account::loadIdentityKeys()
{
    QByteArray out(int(olm_account_identity_keys_length(raw())), Qt::Uninitialized);
    olm_account_identity_keys(raw(), out.data(), size_t(out.size()));
    const QJsonObject keys = parseObject(out);
    m_keys.curve25519 = keys.value(QLatin1String("curve25519")).toString();
    m_keys.ed25519 = keys.value(QLatin1String("ed25519")).toString();
}

// The signature is base64 text, so Latin-1 decoding maps each byte to one character.
QString Account::sign(const QByteArray &message) const
{
    QByteArray out(int(olm_account_signature_length(raw())), Qt::Uninitialized);
    olm_account_sign(raw(), message.constData(), size_t(message.size()), out.data(),
                     size_t(out.size()));
    return QString::fromLatin1(out);
}

// The key names carry the device id, so for device ABC the entries are "curve25519:ABC" and
// "ed25519:ABC".
QJsonObject Account::deviceKeys(const QString &userId, const QString &deviceId) const
{
    QJsonObject keys{
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("algorithms"),
         QJsonArray{QStringLiteral("m.olm.v1.curve25519-aes-sha2"),
                    QStringLiteral("m.megolm.v1.aes-sha2")}},
        {QStringLiteral("keys"),
         QJsonObject{{QStringLiteral("curve25519:") + deviceId, m_keys.curve25519},
                     {QStringLiteral("ed25519:") + deviceId, m_keys.ed25519}}},
    };
    return signJson(*this, keys, userId, deviceId);
}

size_t Account::maxOneTimeKeys() const
{
    return olm_account_max_number_of_one_time_keys(raw());
}

// libolm discards the oldest keys once the total passes maxOneTimeKeys, so callers should count
// what is already held before choosing count.
void Account::generateOneTimeKeys(size_t count)
{
    if (count == 0)
        return;
    QByteArray random =
        randomBytes(int(olm_account_generate_one_time_keys_random_length(raw(), count)));
    WipeOnExit guard(random);
    olm_account_generate_one_time_keys(raw(), count, random.data(), size_t(random.size()));
}

// Turns libolm's {"curve25519": {"AAAAAQ": "<key>"}} into {"signed_curve25519:AAAAAQ": {"key":
// "<key>", ...}}, signing each entry on its own.
QJsonObject Account::signedKeyMap(const QJsonObject &keys, bool fallback, const QString &userId,
                                  const QString &deviceId) const
{
    QJsonObject out;
    const QJsonObject curve = keys.value(QLatin1String("curve25519")).toObject();
    for (auto it = curve.begin(); it != curve.end(); ++it) {
        QJsonObject key{{QStringLiteral("key"), it.value().toString()}};
        // Set before signJson runs so that the signature covers the flag as well.
        if (fallback)
            key.insert(QStringLiteral("fallback"), true);
        out.insert(QStringLiteral("signed_curve25519:") + it.key(),
                   signJson(*this, key, userId, deviceId));
    }
    return out;
}

// libolm lists only unpublished one-time keys here, so the count falls to 0 after
// markKeysAsPublished.
int Account::unpublishedOneTimeKeyCount() const
{
    QByteArray out(int(olm_account_one_time_keys_length(raw())), Qt::Uninitialized);
    olm_account_one_time_keys(raw(), out.data(), size_t(out.size()));
    return int(parseObject(out).value(QLatin1String("curve25519")).toObject().size());
}

bool Account::hasUnpublishedFallbackKey() const
{
    QByteArray out(int(olm_account_unpublished_fallback_key_length(raw())), Qt::Uninitialized);
    olm_account_unpublished_fallback_key(raw(), out.data(), size_t(out.size()));
    return !parseObject(out).value(QLatin1String("curve25519")).toObject().isEmpty();
}

QJsonObject Account::signedOneTimeKeys(const QString &userId, const QString &deviceId) const
{
    QByteArray out(int(olm_account_one_time_keys_length(raw())), Qt::Uninitialized);
    olm_account_one_time_keys(raw(), out.data(), size_t(out.size()));
    return signedKeyMap(parseObject(out), false, userId, deviceId);
}

// libolm keeps the previous fallback key beside the new one, so messages already under way can
// still be read until forgetOldFallbackKey.
void Account::generateFallbackKey()
{
    QByteArray random =
        randomBytes(int(olm_account_generate_fallback_key_random_length(raw())));
    WipeOnExit guard(random);
    olm_account_generate_fallback_key(raw(), random.data(), size_t(random.size()));
}

QJsonObject Account::signedUnpublishedFallbackKey(const QString &userId,
                                                  const QString &deviceId) const
{
    QByteArray out(int(olm_account_unpublished_fallback_key_length(raw())), Qt::Uninitialized);
    olm_account_unpublished_fallback_key(raw(), out.data(), size_t(out.size()));
    return signedKeyMap(parseObject(out), true, userId, deviceId);
}

// Covers the one-time keys and the fallback key together, so call it only after both exports have
// been uploaded. Keys generated between export and this call would be marked without having been
// sent.
void Account::markKeysAsPublished()
{
    olm_account_mark_keys_as_published(raw());
}

void Account::forgetOldFallbackKey()
{
    olm_account_forget_old_fallback_key(raw());
}

// Returns false when libolm reports an error, for instance when no held key matches the session.
bool Account::removeOneTimeKeys(Session &session)
{
    return olm_remove_one_time_keys(raw(), session.raw()) != olm_error();
}

} // namespace quillo::matrix::crypto
