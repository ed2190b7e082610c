#pragma once

#include "matrix/crypto/OlmHandle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <olm/pk.h>

namespace quillo::matrix::crypto {

using PkSigningHandle = OlmHandle<OlmPkSigning, olm_pk_signing_size, olm_pk_signing, olm_clear_pk_signing>;

// An ed25519 signing key made from a seed: the cross-signing keys (master, self-signing,
// user-signing) are of this kind.
class PkSigning {
public:
    // From a 32-byte seed; a fresh random one when `seed` is empty.
    explicit PkSigning(const QByteArray &seed = {});
    ~PkSigning();
    PkSigning(const PkSigning &) = delete;
    PkSigning &operator=(const PkSigning &) = delete;

    // Unpadded base64 public key.
    QString publicKey() const { return m_publicKey; }
    QString sign(const QByteArray &message) const;
    // The private seed, for the sealed store only.
    const QByteArray &seed() const { return m_seed; }
    // Adds the signature under signatures.{userId}.ed25519:{publicKey}.
    QJsonObject signJson(const QJsonObject &object, const QString &userId) const;

private:
    PkSigningHandle m_handle;
    QByteArray m_seed;
    QString m_publicKey;
};

} // namespace quillo::matrix::crypto
