/*
 * Signs bytes and JSON objects with an ed25519 key that libolm derives from a seed. The
 * constructor does the derivation, and signing then uses the handle it filled; the seed is kept
 * for storage and wiped at destruction.
 */
#include "matrix/crypto/PkSigning.h"

#include "matrix/crypto/OlmTypes.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Signing.h"

namespace quillo::matrix::crypto {

PkSigning::PkSigning(const QByteArray &seed)
    : m_seed(seed.isEmpty() ? randomBytes(int(olm_pk_signing_seed_length())) : seed)
{
    // Gives the object its own buffer, so that wiping the seed later cannot touch the caller's
    // array.
    m_seed.detach();
    QByteArray key(int(olm_pk_signing_public_key_length()), Qt::Uninitialized);
    const size_t n = olm_pk_signing_key_from_seed(
        m_handle.get(), key.data(), size_t(key.size()), m_seed.constData(), size_t(m_seed.size()));
    // The public key stays empty if libolm refuses the seed.
    if (n != olm_error())
        m_publicKey = QString::fromLatin1(key);
}

PkSigning::~PkSigning()
{
    wipe(m_seed);
}

QString PkSigning::sign(const QByteArray &message) const
{
    QByteArray out(int(olm_pk_signature_length()), Qt::Uninitialized);
    const size_t n = olm_pk_sign(m_handle.get(), reinterpret_cast<const uint8_t *>(message.constData()),
        size_t(message.size()), reinterpret_cast<uint8_t *>(out.data()), size_t(out.size()));
    return n == olm_error() ? QString() : QString::fromLatin1(out);
}

QJsonObject PkSigning::signJson(const QJsonObject &object, const QString &userId) const
{
    // Signatures already present are carried over; only an entry under this same user and public
    // key is replaced.
    QJsonObject signatures = object.value(QLatin1String("signatures")).toObject();
    QJsonObject mine = signatures.value(userId).toObject();
    mine.insert(QStringLiteral("ed25519:") + m_publicKey, sign(signableBytes(object)));
    signatures.insert(userId, mine);
    QJsonObject out = object;
    out.insert(QStringLiteral("signatures"), signatures);
    return out;
}

} // namespace quillo::matrix::crypto
