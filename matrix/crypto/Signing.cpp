/*
 * Signs JSON objects and checks ed25519 signatures on them, with both directions going through
 * signableBytes so that they cover identical bytes.
 */
#include "matrix/crypto/Signing.h"

#include "matrix/crypto/Account.h"
#include "matrix/crypto/CanonicalJson.h"
#include "matrix/crypto/OlmTypes.h"

namespace quillo::matrix::crypto {

QByteArray signableBytes(const QJsonObject &object)
{
    // Works on a copy, so the caller's object keeps both fields. With `signatures` left out,
    // adding a further signature does not invalidate those already present.
    QJsonObject copy = object;
    copy.remove(QLatin1String("signatures"));
    copy.remove(QLatin1String("unsigned"));
    return canonicalJson(copy);
}

QJsonObject signJson(const Account &account, const QJsonObject &object, const QString &userId,
                     const QString &deviceId)
{
    const QString signature = account.sign(signableBytes(object));
    // Existing entries are merged, not replaced: signatures by other users and by this user's
    // other keys survive, while an earlier one under the same device id is overwritten.
    QJsonObject signatures = object.value(QLatin1String("signatures")).toObject();
    QJsonObject mine = signatures.value(userId).toObject();
    mine.insert(QStringLiteral("ed25519:") + deviceId, signature);
    signatures.insert(userId, mine);
    QJsonObject out = object;
    out.insert(QStringLiteral("signatures"), signatures);
    return out;
}

bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature)
{
    if (publicKey.isEmpty() || signature.isEmpty())
        return false;
    UtilityHandle utility;
    const QByteArray key = publicKey.toLatin1();
    QByteArray sig = signature.toLatin1(); // decoded in place by libolm
    sig.detach();
    // libolm returns olm_error() for a malformed key or signature as well as for a mismatch, so
    // all of these answer false.
    return olm_ed25519_verify(utility.get(), key.constData(), size_t(key.size()),
                              message.constData(), size_t(message.size()), sig.data(),
                              size_t(sig.size()))
        != olm_error();
}

bool verifyJsonSignature(const QJsonObject &object, const QString &userId, const QString &keyId,
                         const QString &signingKey)
{
    // toObject() gives an empty object for a missing or wrongly typed level, so a gap anywhere
    // along the path ends in a value that is not a string and the check fails.
    const QJsonValue signature = object.value(QLatin1String("signatures"))
                                     .toObject()
                                     .value(userId)
                                     .toObject()
                                     .value(keyId);
    if (!signature.isString())
        return false;
    return verifyEd25519(signingKey, signableBytes(object), signature.toString());
}

} // namespace quillo::matrix::crypto
