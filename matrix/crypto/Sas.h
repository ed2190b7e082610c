#pragma once

#include "matrix/crypto/OlmHandle.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <olm/sas.h>

namespace quillo::matrix::crypto {

using SasHandle = OlmHandle<OlmSAS, olm_sas_size, olm_sas, olm_clear_sas>;

// One side of a short-authentication-string key agreement (curve25519, "m.sas.v1").
class Sas {
public:
    Sas();
    Sas(const Sas &) = delete;
    Sas &operator=(const Sas &) = delete;

    // Unpadded base64 curve25519 public key of this side.
    QString publicKey() const { return m_publicKey; }
    // Fails on a key that is not valid base64 of the right length.
    bool setTheirKey(const QString &theirKey);
    bool hasTheirKey() const { return m_hasTheirKey; }
    // Bytes derived from the shared secret with HKDF and `info`; empty before setTheirKey.
    QByteArray generateBytes(const QByteArray &info, int count) const;
    // "hkdf-hmac-sha256.v2": unpadded base64 HMAC of `input` under a key derived with `info`.
    QString calculateMac(const QByteArray &input, const QByteArray &info) const;

private:
    SasHandle m_handle;
    QString m_publicKey;
    bool m_hasTheirKey = false;
};

struct SasEmoji {
    QString symbol;
    QString name;
};

// The 64 emoji of the SAS method, in table order.
const QList<SasEmoji> &sasEmojiTable();
// The seven emoji of six SAS bytes: the first 42 bits in groups of six.
QList<SasEmoji> sasEmoji(const QByteArray &sasBytes);

// The commitment an accepter sends: sha256 of its public key and the canonical start content.
QString sasCommitment(const QString &publicKey, const QByteArray &canonicalStart);

// The HKDF info of the SAS bytes ("curve25519-hkdf-sha256"): the party that sent the start
// comes first.
struct SasParty {
    QString userId;
    QString deviceId;
    QString publicKey;
};
QByteArray sasInfo(const SasParty &starter, const SasParty &accepter, const QString &transactionId);

// The HKDF info of one MAC: sender, receiver, transaction and the key id ("KEY_IDS" for the
// list of keys).
QByteArray sasMacInfo(const QString &senderUser, const QString &senderDevice, const QString &receiverUser,
    const QString &receiverDevice, const QString &transactionId, const QString &keyId);

} // namespace quillo::matrix::crypto
